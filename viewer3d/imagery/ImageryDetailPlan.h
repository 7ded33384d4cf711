#pragma once

#include <QRect>
#include <QRectF>
#include <QSize>

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// One read of the imagery raster. The empty plan has default (null)
// rectangles and size, overview -2 and no rates.
struct ImageryDetailPlan {
    // Source pixels to read.
    QRect source;
    // Pixel size of the image made from them.
    QSize output;
    // Fractional source rectangle the output covers exactly; null for plans
    // of planDetailImagery.
    QRectF exactSource;
    // Overview level handed to the raster read; -2 chooses automatically.
    int overview = -2;
    // One sampling step per batch tile of this plan; empty: step 1 everywhere.
    std::vector<int> samplingRates;
};

// The read of one batch tile and where its output lands in the plan's output.
struct ImageryBatchTile : ImageryDetailPlan {
    QRect outputRect;
};

struct ImageryBatch {
    QSize output;
    // At most 64, row-major (top row first, left to right).
    std::vector<ImageryBatchTile> tiles;
    // Output bytes plus the transient bytes of one tile.
    std::uint64_t reservedBytes = 0;
};

} // namespace Vantrel3D
