#pragma once

#include "formats/gdal/vector/pmtiles/PmTilesSourceLayerInfo.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "vantrel.formats_export.h"

#include <QList>
#include <QString>

#include <functional>

namespace Vantrel::Formats::Vector::PMTiles {

// PMTiles archives of vector tiles, in Web Mercator. The extent comes from
// the archive's header, not from GDAL.
class VANTREL_FORMATS_EXPORT GisLayerPMTiles : public Common::Gdal::GisLayerGdalVector {
public:
    // Reads nothing: opening is the base's.
    explicit GisLayerPMTiles(const QString& path);
    ~GisLayerPMTiles() override;

    static QList<PmTilesSourceLayerInfo> sourceLayers(const QString& path);
    static QList<QString> sourceLayerNames(const QString& path);

    void saveAs(const QString& path) const;
    void saveAs(const QString& path, const std::function<void(int)>& progress) const;

    static void setLoadMetricsLogEnabled(bool enabled);
    static void setLoadMetricsLogPath(const QString& path);

protected:
    QString writebackDriverName() const override;
    QList<QString> writebackSidecars() const override;
};

} // namespace Vantrel::Formats::Vector::PMTiles
