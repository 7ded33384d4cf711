#include "ai/runtime/AiModelFacts.h"

namespace Vantrel::AI {

bool AiModelInspection::succeeded() const
{
    return error.isEmpty();
}

} // namespace Vantrel::AI
