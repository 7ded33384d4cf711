#pragma once

#include "ai/runtime/AiExecutionProvider.h"

#include "vantrel.ai_export.h"

#include <QString>

namespace Vantrel::AI {

// The provider a request names: empty text is Auto; "auto", "cpu", "cuda", "directml" and
// "coreml" in any letter case, untrimmed. Anything else throws std::invalid_argument
// "Unknown AI execution provider: %1" with the text as given. Shared by every reader of
// AI requests (the AI and analysis C functions).
VANTREL_AI_EXPORT AiExecutionProvider parseExecutionProvider(const QString& text);

} // namespace Vantrel::AI
