#pragma once

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "vantrel.formats_export.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace Vantrel::Formats::Vector::Mif {

// MapInfo interchange files (".mif" with its ".mid"); read and written through the GDAL vector layer.
class VANTREL_FORMATS_EXPORT GisLayerMIF : public Common::Gdal::GisLayerGdalVector {
public:
    // Reads nothing: opening is the base's.
    explicit GisLayerMIF(const QString& path);
    ~GisLayerMIF() override;

    void saveAs(const QString& path) const;
    void saveAs(const QString& path, const std::function<void(int)>& progress) const;

    static void setLoadMetricsLogEnabled(bool enabled);
    static void setLoadMetricsLogPath(const QString& path);

    // The ".mid" beside the ".mif".
    QString midPath() const;

protected:
    QString writebackDriverName() const override;
    QList<QString> writebackSidecars() const override;

private:
    static QString defaultMidPath(const QString& path);
    static std::shared_ptr<Core::CoordinateSystems::CoordinateSystem> defaultCoordinateSystem();
    QList<QString> mifSidecars() const;
};

} // namespace Vantrel::Formats::Vector::Mif
