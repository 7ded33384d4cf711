#include "ai/runtime/AiSamRasterOptions.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiSamRasterOptions::AiSamRasterOptions() = default;
AiSamRasterOptions::AiSamRasterOptions(const AiSamRasterOptions&) = default;
AiSamRasterOptions::AiSamRasterOptions(AiSamRasterOptions&&) noexcept = default;
AiSamRasterOptions& AiSamRasterOptions::operator=(const AiSamRasterOptions&) = default;
AiSamRasterOptions& AiSamRasterOptions::operator=(AiSamRasterOptions&&) noexcept = default;
AiSamRasterOptions::~AiSamRasterOptions() = default;

} // namespace Vantrel::AI
