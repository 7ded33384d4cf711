#include "core/services/agent/GisOperationValidationDecision.h"

namespace Vantrel::Core::Agent {

bool GisOperationValidationDecision::allowed() const
{
    return decision == GisOperationVerdict::Allow;
}

} // namespace Vantrel::Core::Agent
