#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/imagery/ImageryDetailPlan.h"
#include "viewer3d/imagery/ImageryGpuTile.h"

#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

// 1 below two pixels, else 1 plus the halvings (rounding up) of the longer side down to 1.
VANTREL_VIEWER3D_EXPORT int imageryMipLevelCount(QSize size);

// Bytes of the mip atlas of a tile of this size with its own level count.
VANTREL_VIEWER3D_EXPORT std::int64_t imageryMipAtlasBytes(QSize size);

// Upper bound of the bytes prepareImageryStrip holds for an output of this
// size: 20 MiB, one strip, the whole-image mip levels and every tile atlas.
// Throws std::runtime_error "Invalid imagery preparation size".
VANTREL_VIEWER3D_EXPORT std::uint64_t gpuImageryPreparationBytes(QSize output);

// 32 MiB plus the mip atlas bytes of every plan's output.
VANTREL_VIEWER3D_EXPORT std::int64_t adaptiveImageryAtlasBytes(const std::vector<ImageryDetailPlan>& plans);

// Tiles of a detail image read in strips of 128 rows, with the mip chain of
// the whole image, finished (digest, tileReady) in the request's tile order.
// Empty when cancelled or when the size or the plan's source is empty; what
// the reader or the callbacks throw passes through.
VANTREL_VIEWER3D_EXPORT std::vector<ImageryGpuTile> prepareImageryStrip(const ImageryStripRequest& request);

// One tile of plan.output read straight from the source region plan.source,
// every mip level read and resampled on its own. The empty tile when cancelled.
VANTREL_VIEWER3D_EXPORT ImageryGpuTile prepareSourceLodPacket(
    const ImageryDetailPlan& plan, const QRect& sourceBounds,
    const std::function<QImage(const ImageryDetailPlan&)>& reader, const std::function<bool()>& cancelled);

} // namespace Vantrel3D
