#pragma once

#include "formats/gdal/vector/osm/OsmSourceLayerInfo.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "vantrel.formats_export.h"

#include <QList>
#include <QString>

#include <functional>

namespace Vantrel::Formats::Vector::Osm {

// OpenStreetMap XML and PBF files through GDAL's OSM driver; read-only.
class VANTREL_FORMATS_EXPORT GisLayerOSM : public Common::Gdal::GisLayerGdalVector {
public:
    // Points GDAL at an "osmconf.ini" beside the application when the host
    // has not; reads nothing of the file.
    explicit GisLayerOSM(const QString& path);
    ~GisLayerOSM() override;

    // Only "points", "lines", "multilinestrings" and "multipolygons" (any
    // case), and only those holding a feature with geometry.
    static QList<OsmSourceLayerInfo> sourceLayers(const QString& path);
    static QList<QString> sourceLayerNames(const QString& path);

    // Always throw: GDAL cannot write OSM.
    void saveAs(const QString& path) const;
    void saveAs(const QString& path, const std::function<void(int)>& progress) const;

    static void setLoadMetricsLogEnabled(bool enabled);
    static void setLoadMetricsLogPath(const QString& path);
};

} // namespace Vantrel::Formats::Vector::Osm
