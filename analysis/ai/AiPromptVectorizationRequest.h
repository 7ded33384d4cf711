#pragma once

#include "ai/runtime/AiPromptSegmentationRequest.h"
#include "vantrel.analysis_export.h"

#include <QString>

namespace Vantrel::Analysis {

// Prompts on a raster (the segmentation request) and the layer their mask becomes.
struct VANTREL_ANALYSIS_EXPORT AiPromptVectorizationRequest : AI::AiPromptSegmentationRequest {
    QString layerName = QStringLiteral("prompt-segmentation");
    QString targetCrs; // empty keeps the raster's
};

} // namespace Vantrel::Analysis
