#pragma once

#include <QString>

namespace Vantrel::Formats::Vector::Osm {

// A standard OSM layer (points, lines, multilinestrings, multipolygons) that holds features.
struct OsmSourceLayerInfo {
    int index = 0; // GDAL layer index; skipped layers keep theirs
    QString name;  // "Layer <index + 1>" when GDAL gives none
};

} // namespace Vantrel::Formats::Vector::Osm
