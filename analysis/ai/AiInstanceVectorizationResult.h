#pragma once

#include "ai/runtime/AiInstanceSegmentationResult.h"
#include "analysis/raster/RasterPolygonizeResult.h"
#include "vantrel.analysis_export.h"

#include <QString>

namespace Vantrel::Analysis {

// What AiInstanceVectorizationAlgorithm::run wrote: the segmentation, the polygon file and
// where the label raster went.
struct VANTREL_ANALYSIS_EXPORT AiInstanceVectorizationResult {
    AI::AiInstanceSegmentationResult segmentation;
    RasterPolygonizeResult polygonize;
    QString labelRasterPath;
    bool labelRasterTemporary = false; // its folder is gone once the call has returned
};

} // namespace Vantrel::Analysis
