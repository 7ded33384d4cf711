#include "core/services/temporal/TemporalPlaybackOptions.h"

namespace Vantrel::Core::Temporal {

bool TemporalPlaybackOptions::isValid() const
{
    return extent.isValid() && frameStepMilliseconds > 0 && windowMilliseconds > 0 && frameBudgetMilliseconds > 0;
}

} // namespace Vantrel::Core::Temporal
