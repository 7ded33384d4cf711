#pragma once

#include "vantrel.viewer3d_export.h"

#include <QRect>
#include <QRectF>

#include <cstdint>
#include <vector>

namespace Vantrel3D {

class VisibilityIndex;

// Every tile index once, tiles under the visible terrain nearest the centre
// of the view first; the others keep their order at the end. 0..n-1 without
// an index, with an empty imagery rectangle or when the index's terrain
// boxes and rectangles differ in number.
VANTREL_VIEWER3D_EXPORT std::vector<std::uint64_t> imageryTileUploadOrder(const std::vector<QRectF>& tileRects,
                                                                          const VisibilityIndex* index,
                                                                          QRect imageryRect,
                                                                          const float viewProjection[16],
                                                                          float heightScale);

} // namespace Vantrel3D
