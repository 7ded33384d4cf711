#pragma once

#include "analysis/ai/AiDetectionLayerRequest.h"
#include "analysis/ai/AiDetectionLayerResult.h"
#include "vantrel.analysis_export.h"

namespace Vantrel::Analysis {

// Detections to an in-memory polygon layer: one closed five-point footprint per usable box,
// with "class_id", "label", "score" and the pixel box as attributes.
class VANTREL_ANALYSIS_EXPORT AiDetectionLayerMaterializer {
public:
    // Throws std::invalid_argument for a blank layer name or a geotransform that is not six
    // finite values; unusable boxes are counted and reported in one warning.
    static AiDetectionLayerResult materialize(const AiDetectionLayerRequest& request);
};

} // namespace Vantrel::Analysis
