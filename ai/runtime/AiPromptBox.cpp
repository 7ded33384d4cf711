#include "ai/runtime/AiPromptBox.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiPromptBox::AiPromptBox() = default;
AiPromptBox::AiPromptBox(const AiPromptBox&) = default;
AiPromptBox::AiPromptBox(AiPromptBox&&) noexcept = default;
AiPromptBox& AiPromptBox::operator=(const AiPromptBox&) = default;
AiPromptBox& AiPromptBox::operator=(AiPromptBox&&) noexcept = default;
AiPromptBox::~AiPromptBox() = default;

} // namespace Vantrel::AI
