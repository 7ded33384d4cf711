#pragma once

#include "vantrel.viewer3d_export.h"

#include <QImage>
#include <QList>
#include <QPoint>

#include <cstddef>
#include <vector>

namespace Vantrel3D {

// Where the content atlases of a tile batch go in the batch atlas; the
// material data rows follow below `height`.
struct TileAtlasLayout {
    int width = 0;
    int height = 0;
    std::vector<QPoint> positions;
    bool ok = false;
};

// Stacked when that fits 4096 x 4096 and 32 MiB with the material rows, else
// the smallest shelf packing that does. Exported for the tests.
VANTREL_VIEWER3D_EXPORT TileAtlasLayout layoutTileAtlas(const QList<QImage>& images, std::size_t materialCount);

} // namespace Vantrel3D
