#pragma once

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "vantrel.formats_export.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace Vantrel::Formats::Vector::Shapefile {

// ESRI Shapefiles: the ".shp" with its companions. The coordinate system
// comes from the ".prj" beside it, and every write leaves a ".prj" behind.
class VANTREL_FORMATS_EXPORT GisLayerSHP : public Common::Gdal::GisLayerGdalVector {
public:
    // Reads only the ".prj" (EPSG:4326 when it gives no coordinate system).
    explicit GisLayerSHP(const QString& path);
    ~GisLayerSHP() override;

    void saveAs(const QString& path) const;
    void saveAs(const QString& path, const std::function<void(int)>& progress) const;

    // The suffixes (with the dot) of the files that make one shapefile.
    static QList<QString> sidecarSuffixes();

    static void setLoadMetricsLogEnabled(bool enabled);
    static void setLoadMetricsLogPath(const QString& path);

protected:
    int rowIndexForFeatureId(int featureId) const override;
    // The ".shp" and ".dbf" bytes.
    qint64 sourceByteSize() const override;
    QString writebackDriverName() const override;
    QList<QString> writebackSidecars() const override;
    // Writes the ".prj" of the layer's coordinate system beside `path`.
    void afterWriteback(const QString& path) const override;

private:
    QString dbfPath() const;
    static std::shared_ptr<Core::CoordinateSystems::CoordinateSystem> tryReadCoordinateSystemFromPrj(
        const QString& path);
    // The fixed WGS 84 longitude/latitude ".prj"; silent when it cannot be written.
    static void writePrjIfPossible(const QString& path);
};

} // namespace Vantrel::Formats::Vector::Shapefile
