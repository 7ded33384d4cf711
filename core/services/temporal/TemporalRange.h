#pragma once

#include "vantrel.core_export.h"

#include <QDateTime>

namespace Vantrel::Core::Temporal {

// A closed time range. Comparisons are between instants, so the time zones of
// the two ends do not matter.
struct VANTREL_CORE_EXPORT TemporalRange
{
    QDateTime start;
    QDateTime end;

    // Both ends valid and start not later than end.
    bool isValid() const;

    // Closed intersection: ranges that only touch intersect; false when either is invalid.
    bool intersects(const TemporalRange& other) const;
};

} // namespace Vantrel::Core::Temporal
