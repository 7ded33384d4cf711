#pragma once

#include "analysis/ai/AiPromptVectorizationRequest.h"
#include "analysis/ai/AiPromptVectorizationResult.h"
#include "analysis/engine/AnalysisProgress.h"
#include "core/foundation/operations/OperationCancellationToken.h"
#include "vantrel.analysis_export.h"

#include <functional>

namespace Vantrel::Analysis {

// Click, box and text prompts to editable polygons: the AI library's prompt mask is written
// as a temporary GeoTIFF and its foreground polygonised into an in-memory layer. Runs on the
// calling thread; progress is 0 segmentation, 60-100 polygonisation.
class VANTREL_ANALYSIS_EXPORT AiPromptVectorizationAlgorithm {
public:
    static AiPromptVectorizationResult runToMemory(const AiPromptVectorizationRequest& request,
                                                   const Core::Operations::OperationCancellationToken& cancellation,
                                                   std::function<void(const AnalysisProgress&)> progress);
};

} // namespace Vantrel::Analysis
