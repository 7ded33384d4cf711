#include "ai/runtime/AiModelInspection.h"

namespace Vantrel::AI {

bool AiModelInspection::succeeded() const
{
    return error.isEmpty();
}

} // namespace Vantrel::AI
