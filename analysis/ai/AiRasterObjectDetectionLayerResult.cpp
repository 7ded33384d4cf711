#include "analysis/ai/AiRasterObjectDetectionLayerResult.h"

namespace Vantrel::Analysis {

AiRasterObjectDetectionLayerResult::AiRasterObjectDetectionLayerResult() = default;
AiRasterObjectDetectionLayerResult::AiRasterObjectDetectionLayerResult(
    AiRasterObjectDetectionLayerResult&& other) noexcept = default;
AiRasterObjectDetectionLayerResult&
AiRasterObjectDetectionLayerResult::operator=(AiRasterObjectDetectionLayerResult&& other) noexcept = default;
AiRasterObjectDetectionLayerResult::~AiRasterObjectDetectionLayerResult() = default;

} // namespace Vantrel::Analysis
