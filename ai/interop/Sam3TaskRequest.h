#pragma once

#include "vantrel.ai_export.h"

#include <QJsonObject>

namespace Vantrel::AI {

inline constexpr qsizetype kSam3MaximumTextLength = 4096;
inline constexpr int kSam3MaximumPromptTokens = 64;

// Checks the prompt keys of a "sam3-text" request, or of a tracker request for any
// other kind. Throws std::runtime_error with the first failing rule's message.
// Internal to the library; exported for its tests and fuzz target.
VANTREL_AI_EXPORT void validateSam3Request(const QJsonObject& request);

} // namespace Vantrel::AI
