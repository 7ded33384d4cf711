#pragma once

#include "vantrel.viewer3d_export.h"

#include <QSize>

#include <cstdint>

namespace Vantrel3D {

// Number of 8 x 8-cell tiles over the (width - 1) x (height - 1) cells of a
// lattice, 0 below 2 x 2. Throws std::runtime_error "Terrain hierarchy index
// limit exceeded." above 2^31 - 1 tiles.
VANTREL_VIEWER3D_EXPORT std::int64_t terrainHierarchyTileCount(int width, int height);

// Scratch bytes scene loading needs for a lattice: 48 bytes per point with
// imagery and 32 without, at least 8 bytes per point plus a 132 x 132 window.
// Throws std::runtime_error "Invalid terrain scratch dimensions" below 2 x 2
// and "Terrain scratch size overflow" when the bytes pass 64 bits.
VANTREL_VIEWER3D_EXPORT std::uint64_t terrainScratchBytes(QSize lattice, bool withImagery);

} // namespace Vantrel3D
