#pragma once

#include <QString>

namespace Vantrel::Formats::Vector::Mvt {

// A layer of a tile or tile set that can be chosen as the source layer.
struct MvtSourceLayerInfo {
    int index = 0; // GDAL layer index; skipped layers keep theirs
    QString name;  // "Layer <index + 1>" when GDAL gives none
};

} // namespace Vantrel::Formats::Vector::Mvt
