#pragma once

#include <QString>

namespace Vantrel::Formats::Vector::MapML {

// A layer of a dataset that can be chosen as the source layer.
struct MapMLSourceLayerInfo {
    int index = 0; // GDAL layer index; skipped layers keep theirs
    QString name;  // "Layer <index + 1>" when GDAL gives none
};

} // namespace Vantrel::Formats::Vector::MapML
