#include "analysis/ai/AiDetectionLayerResult.h"

namespace Vantrel::Analysis {

AiDetectionLayerResult::AiDetectionLayerResult() = default;
AiDetectionLayerResult::AiDetectionLayerResult(AiDetectionLayerResult&& other) noexcept = default;
AiDetectionLayerResult& AiDetectionLayerResult::operator=(AiDetectionLayerResult&& other) noexcept = default;
AiDetectionLayerResult::~AiDetectionLayerResult() = default;

} // namespace Vantrel::Analysis
