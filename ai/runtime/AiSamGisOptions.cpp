#include "ai/runtime/AiSamGisOptions.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiSamGisOptions::AiSamGisOptions() = default;
AiSamGisOptions::AiSamGisOptions(const AiSamGisOptions&) = default;
AiSamGisOptions::AiSamGisOptions(AiSamGisOptions&&) noexcept = default;
AiSamGisOptions& AiSamGisOptions::operator=(const AiSamGisOptions&) = default;
AiSamGisOptions& AiSamGisOptions::operator=(AiSamGisOptions&&) noexcept = default;
AiSamGisOptions::~AiSamGisOptions() = default;

} // namespace Vantrel::AI
