#pragma once

#include "vantrel.core_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::Core::Operations {

enum class OperationStage : std::int32_t {
    Queued = 0,
    Planning = 1,
    Executing = 2,
    Materializing = 3,
    Completed = 4,
    Cancelled = 5,
    Failed = 6,
};

// Display name of a stage; "Unknown" for values outside the enumeration.
VANTREL_CORE_EXPORT QString operationStageName(OperationStage stage);

} // namespace Vantrel::Core::Operations
