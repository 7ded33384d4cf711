#pragma once

#include "vantrel.core_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::Core::Operations {

enum class OperationResourceViolation : std::int32_t {
    None = 0,
    InvalidBudget = 1,
    OutputRowsExceeded = 2,
    MemoryBytesExceeded = 3,
    RuntimeExceeded = 4,
    SpatialAreaExceeded = 5,
    NetworkBytesExceeded = 6,
};

// Name used in decision codes ("output_rows_exceeded" ...); "unknown" outside the enumeration.
VANTREL_CORE_EXPORT QString operationResourceViolationName(OperationResourceViolation violation);

} // namespace Vantrel::Core::Operations
