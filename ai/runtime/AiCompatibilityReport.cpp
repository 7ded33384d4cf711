#include "ai/runtime/AiCompatibilityReport.h"

namespace Vantrel::AI {

bool AiCompatibilityReport::isCompatible() const
{
    return status == AiCompatibilityStatus::Compatible || status == AiCompatibilityStatus::CompatibleWithWarnings;
}

} // namespace Vantrel::AI
