#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/VertexRangeBounds.h"

#include <QMatrix4x4>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vantrel3D {

// Six planes of four floats (a, b, c, d); a point p is inside a plane when
// a*p.x + b*p.y + c*p.z + d >= 0.
using FrustumPlanes = std::array<float, 24>;

// Clip planes of a view-projection with clip depth 0..w. Every plane's y
// coefficient is multiplied by heightScale, so that boxes in unscaled heights
// are tested against the camera of the height-scaled scene.
VANTREL_VIEWER3D_EXPORT FrustumPlanes frustumPlanes(const QMatrix4x4& viewProjection, float heightScale);

// False only for a valid box wholly outside one plane (with a small relative
// tolerance, so rounding never drops a box reaching inside).
VANTREL_VIEWER3D_EXPORT bool frustumIntersectsBox(const FrustumPlanes& planes, const VertexRangeBounds& box);

// Output edges of read tiles of `tile` output pixels along one axis of a read of
// `length` source pixels from `offset` into `out` output pixels: 0, the tile
// edges, out. When the read is an integer reduction of the source, the edges
// fall on multiples of `tile` in the output grid of the whole source.
VANTREL_VIEWER3D_EXPORT std::vector<int> imageryTileEdges(int tile, int offset, int length, int out);

// 0..n-1 for an empty order, else the order itself once it is checked to be a
// permutation of 0..n-1. Throws std::runtime_error "Incomplete imagery work
// order" or "Invalid imagery work order".
VANTREL_VIEWER3D_EXPORT std::vector<std::uint64_t> imageryWorkOrder(std::size_t n,
                                                                    const std::vector<std::uint64_t>& order);

// Rectangle of mip level `level` in the mip atlas of a tile: level 0 at the
// origin, the others stacked in one column to its right, each with a
// one-pixel border.
VANTREL_VIEWER3D_EXPORT QRect mipAtlasRect(QSize tile, int level);

// Not empty, both sides at most 8192 and at most 16,777,216 pixels.
VANTREL_VIEWER3D_EXPORT bool isGpuImagerySize(QSize size);

// Corners and sizes equal up to relative rounding (1e-12), or up to 1e-12
// absolutely where one side is zero.
VANTREL_VIEWER3D_EXPORT bool sameImageryRect(const QRectF& a, const QRectF& b);

} // namespace Vantrel3D
