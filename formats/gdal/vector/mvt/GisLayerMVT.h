#pragma once

#include "formats/gdal/vector/mvt/MvtSourceLayerInfo.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "vantrel.formats_export.h"

#include <QList>
#include <QString>

#include <functional>

namespace Vantrel::Formats::Vector::Mvt {

// Mapbox vector tiles: one tile file (".mvt", ".mvt.gz"), a tile set folder
// (a "metadata.json" beside zoom folders "0" to "30") or one zoom folder of
// it. A tile set is opened as one zoom level. Read-only.
class VANTREL_FORMATS_EXPORT GisLayerMVT : public Common::Gdal::GisLayerGdalVector {
public:
    // The layer's path() is resolveDatasetPath(path). Reads at most the
    // folder listing and "metadata.json".
    explicit GisLayerMVT(const QString& path);
    ~GisLayerMVT() override;

    static bool isMvtPath(const QString& path);
    static bool isMvtTilesetRoot(const QString& path);
    static bool isMvtZoomDirectory(const QString& path);
    // For a tile set root its chosen zoom folder ("maxzoom" when present,
    // else the highest); otherwise the cleaned absolute path.
    static QString resolveDatasetPath(const QString& path);

    static QList<MvtSourceLayerInfo> sourceLayers(const QString& path);
    static QList<QString> sourceLayerNames(const QString& path);

    // Always throw: tiles are not written here.
    void saveAs(const QString& path) const;
    void saveAs(const QString& path, const std::function<void(int)>& progress) const;

    static void setLoadMetricsLogEnabled(bool enabled);
    static void setLoadMetricsLogPath(const QString& path);

private:
    static QString layerNameFor(const QString& path);
};

} // namespace Vantrel::Formats::Vector::Mvt
