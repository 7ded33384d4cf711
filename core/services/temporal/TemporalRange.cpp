#include "core/services/temporal/TemporalRange.h"

namespace Vantrel::Core::Temporal {

bool TemporalRange::isValid() const
{
    return start.isValid() && end.isValid() && start <= end;
}

bool TemporalRange::intersects(const TemporalRange& other) const
{
    return isValid() && other.isValid() && start <= other.end && other.start <= end;
}

} // namespace Vantrel::Core::Temporal
