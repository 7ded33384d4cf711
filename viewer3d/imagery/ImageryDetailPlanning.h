#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/imagery/ImageryDetailPlan.h"
#include "viewer3d/scene/VertexRangeBounds.h"

#include <QImage>
#include <QMatrix4x4>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

class VisibilityIndex;

// The part of the base source rectangle the camera sees, snapped outward to a
// 128-pixel grid after a 32-pixel margin, and the power-of-two resolution it
// needs (or the cap alone in CPU detail, where swapChain is empty). Empty when
// the base image already suffices, within a 10 % margin.
VANTREL_VIEWER3D_EXPORT ImageryDetailPlan planDetailImagery(const VisibilityIndex* index, QRect baseSource,
                                                            QSize baseImageSize, const QMatrix4x4& viewProjection,
                                                            float heightScale, int maximumSide, QSize swapChain,
                                                            bool capPixels);

// Output pixels needed per source pixel of one cell: its projected screen
// diagonal over its source size, times 1.5. 1.0 when it cannot be projected.
VANTREL_VIEWER3D_EXPORT double imagerySamplingDemand(const VertexRangeBounds& box, const QRectF& cellRect,
                                                     QRect baseSource, const QMatrix4x4& viewProjection,
                                                     float heightScale, QSize swapChain);

// Splits region into at most maximumTiles plans whose steps follow demand;
// previous plans are kept while the demand stays within 0.4..1 of their scale.
VANTREL_VIEWER3D_EXPORT std::vector<ImageryDetailPlan> planAdaptiveImagery(
    QRect region, const std::function<double(const QRect&)>& demand, int maximumTiles,
    const std::vector<ImageryDetailPlan>& previous);

// Read tiles of one plan on the global output grid, within budget. Throws
// std::runtime_error "Unsupported imagery tile dimensions", "Too many imagery
// tiles in one batch" or "Imagery read budget exceeded".
VANTREL_VIEWER3D_EXPORT ImageryBatch planImageryBatch(const ImageryDetailPlan& plan, std::uint64_t readBudget,
                                                      int tileSize);

// The read of a batch tile at a coarser sampling step, widened by one step on
// every side within sourceBounds so that it can be upsampled into place.
VANTREL_VIEWER3D_EXPORT ImageryDetailPlan imageryReadPlanForRate(const ImageryDetailPlan& tile, QRect sourceBounds,
                                                                 int step);

// Reads the tiles of plan (rows firstRow.. firstRow + rowCount, a negative
// count meaning to the end) in tileOrder through reader and assembles them
// into one RGBA8888 image. Null when cancelled or when the plan is empty.
// Throws std::runtime_error for bad rates, orders, row ranges and reads;
// what reader throws passes through.
VANTREL_VIEWER3D_EXPORT QImage readImageryAtlas(const ImageryDetailPlan& plan,
                                                const std::function<QImage(const ImageryDetailPlan&)>& reader,
                                                const std::function<bool()>& cancelled, std::uint64_t readBudget,
                                                int tileSize, int firstRow, int rowCount,
                                                const std::vector<std::uint64_t>& tileOrder);

// Source x, y, width, height, output width, height of every plan in order.
VANTREL_VIEWER3D_EXPORT std::vector<int> imageryPlanSignature(const std::vector<ImageryDetailPlan>& plans);

} // namespace Vantrel3D
