#pragma once

#include "formats/gdal/vector/gtfs/GtfsSourceLayerInfo.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "vantrel.formats_export.h"

#include <QList>
#include <QString>

#include <functional>

namespace Vantrel::Formats::Vector::Gtfs {

// GTFS transit feeds, zipped or as a folder; read through the GDAL vector layer, never written.
class VANTREL_FORMATS_EXPORT GisLayerGTFS : public Common::Gdal::GisLayerGdalVector {
public:
    // Reads nothing: opening is the base's.
    explicit GisLayerGTFS(const QString& path);
    ~GisLayerGTFS() override;

    void saveAs(const QString& path) const;
    void saveAs(const QString& path, const std::function<void(int)>& progress) const;

    static void setLoadMetricsLogEnabled(bool enabled);
    static void setLoadMetricsLogPath(const QString& path);

    static QList<GtfsSourceLayerInfo> sourceLayers(const QString& path);
    static QList<QString> sourceLayerNames(const QString& path);

    // See GtfsFeedPaths.
    static bool isGtfsPath(const QString& path);
    static QString gdalDatasetPath(const QString& path);
};

} // namespace Vantrel::Formats::Vector::Gtfs
