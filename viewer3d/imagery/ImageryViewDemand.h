#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/imagery/ImageryDetailPlan.h"

#include <QMatrix4x4>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <cstdint>
#include <vector>

namespace Vantrel3D {

class VisibilityIndex;

// Work orders of one detail plan, nearest to the screen centre first.
struct ImageryWorkOrders {
    // 128-row bands of the output.
    std::vector<std::uint64_t> rowOrder;
    // Read tiles of planImageryBatch at 96 MiB and 1024-pixel tiles.
    std::vector<std::uint64_t> readOrder;
    // 1024 x 1024 tiles of the output, row-major numbering.
    std::vector<std::uint64_t> tileOrder;
};

// Screen pixels needed per source pixel of region (source pixels): the
// largest demand of the visible cells it touches, 0 when it touches none;
// 1.0 without an index or in CPU detail (empty swap chain).
VANTREL_VIEWER3D_EXPORT double imageryRegionDemand(const VisibilityIndex* index, QRect baseSource, const QRectF& region,
                                                   const QMatrix4x4& viewProjection, float heightScale, QSize swapChain);

// Indices of rects (source pixels) sorted stably by the screen distance of the
// nearest visible cell they touch; untouched rects keep their order at the end.
VANTREL_VIEWER3D_EXPORT std::vector<std::uint64_t> orderByScreenDistance(const std::vector<QRectF>& rects,
                                                                         const VisibilityIndex* index,
                                                                         QRect baseSource,
                                                                         const QMatrix4x4& viewProjection,
                                                                         float heightScale);

// Row band, read tile and GPU tile orders of a plan. Throws what
// planImageryBatch throws.
VANTREL_VIEWER3D_EXPORT ImageryWorkOrders imageryWorkOrders(const ImageryDetailPlan& plan,
                                                            const VisibilityIndex* index, QRect baseSource,
                                                            const QMatrix4x4& viewProjection, float heightScale);

// The plan with one sampling step (power of two, 1..64) per read tile: as
// coarse as the on-screen demand, and the base image, allow.
VANTREL_VIEWER3D_EXPORT ImageryDetailPlan assignImagerySamplingRates(ImageryDetailPlan plan,
                                                                     const VisibilityIndex* index, QRect baseSource,
                                                                     const QMatrix4x4& viewProjection,
                                                                     float heightScale, QSize swapChain,
                                                                     QSize baseImageSize);

} // namespace Vantrel3D
