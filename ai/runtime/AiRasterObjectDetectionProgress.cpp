#include "ai/runtime/AiRasterObjectDetectionProgress.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiRasterObjectDetectionProgress::AiRasterObjectDetectionProgress() = default;
AiRasterObjectDetectionProgress::AiRasterObjectDetectionProgress(const AiRasterObjectDetectionProgress&) = default;
AiRasterObjectDetectionProgress::AiRasterObjectDetectionProgress(AiRasterObjectDetectionProgress&&) noexcept = default;
AiRasterObjectDetectionProgress& AiRasterObjectDetectionProgress::operator=(const AiRasterObjectDetectionProgress&) = default;
AiRasterObjectDetectionProgress& AiRasterObjectDetectionProgress::operator=(AiRasterObjectDetectionProgress&&) noexcept = default;
AiRasterObjectDetectionProgress::~AiRasterObjectDetectionProgress() = default;

} // namespace Vantrel::AI
