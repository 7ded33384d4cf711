#pragma once

#include "vantrel.core_export.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace Vantrel::Core::Operations {

// Limits of one operation. 0 (for the area: anything not above 0) means no limit;
// a negative limit makes the budget invalid.
struct VANTREL_CORE_EXPORT OperationResourceBudget
{
    std::int64_t maximumMemoryBytes = 0;
    std::int64_t maximumOutputRows = 0;
    std::int64_t maximumRuntimeMilliseconds = 0;
    std::int64_t maximumNetworkBytes = 0;
    double maximumSpatialArea = 0.0; // in the caller's unit, compared as a plain number

    // One message per negative limit, in field order; empty when valid.
    QList<QString> validationErrors() const;
    bool isValid() const;
};

} // namespace Vantrel::Core::Operations
