#pragma once

#include "formats/gdal/vector/mbtiles/MBTilesSourceLayerInfo.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "vantrel.formats_export.h"

#include <QList>
#include <QString>

#include <functional>

namespace Vantrel::Formats::Vector::MBTiles {

// MBTiles tile databases; read and written through the GDAL vector layer.
class VANTREL_FORMATS_EXPORT GisLayerMBTiles : public Common::Gdal::GisLayerGdalVector {
public:
    // Reads nothing: opening is the base's.
    explicit GisLayerMBTiles(const QString& path);
    ~GisLayerMBTiles() override;

    void saveAs(const QString& path) const;
    void saveAs(const QString& path, const std::function<void(int)>& progress) const;

    static void setLoadMetricsLogEnabled(bool enabled);
    static void setLoadMetricsLogPath(const QString& path);

    static QList<MBTilesSourceLayerInfo> sourceLayers(const QString& path);
    static QList<QString> sourceLayerNames(const QString& path);

protected:
    QString writebackDriverName() const override;
    QList<QString> writebackSidecars() const override;
};

} // namespace Vantrel::Formats::Vector::MBTiles
