#pragma once

#include "ai/runtime/AiDetection.h"
#include "ai/runtime/AiRasterObjectDetectionProgress.h"
#include "analysis/ai/AiRasterObjectDetectionLayerRequest.h"
#include "analysis/ai/AiRasterObjectDetectionLayerResult.h"
#include "vantrel.analysis_export.h"

#include <QList>

#include <cstdint>
#include <functional>

namespace Vantrel::Analysis {

// Object detection over an image into a footprint layer. Without a window size the model
// runs once over the raster; with one, a square window moves over the decoded image, each
// window goes through the model as a temporary PNG, and the boxes of all windows are merged
// by class-aware non-maximum suppression. Runs on the calling thread.
class VANTREL_ANALYSIS_EXPORT AiRasterObjectDetectionLayerAlgorithm {
public:
    using ProgressFunction = std::function<void(const AI::AiRasterObjectDetectionProgress&)>;

    // Failures are exceptions; cancellation is a result with the flag set and no layer.
    static AiRasterObjectDetectionLayerResult run(const AiRasterObjectDetectionLayerRequest& request,
                                                  ProgressFunction progress);

    // Windows along one image edge of `extent` pixels: ceil((extent - windowSize) / stride) + 1,
    // at least 1, in 64 bits (a 1-pixel window on a large image passes 2^31). Throws
    // std::runtime_error unless 0 <= overlap < windowSize.
    static std::int64_t windowCount(std::int64_t extent, std::int32_t windowSize, std::int32_t overlap);

    // Highest score first; a box goes when a kept box of its class overlaps it with an
    // intersection-over-union above the threshold.
    static QList<AI::AiDetection> mergeDetections(QList<AI::AiDetection> detections, double nmsThreshold);
};

} // namespace Vantrel::Analysis
