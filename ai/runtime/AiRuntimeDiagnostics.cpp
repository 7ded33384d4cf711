#include "ai/runtime/AiRuntimeDiagnostics.h"

namespace Vantrel::AI {

bool AiRuntimeDiagnostics::ready() const
{
    return errors.isEmpty();
}

} // namespace Vantrel::AI
