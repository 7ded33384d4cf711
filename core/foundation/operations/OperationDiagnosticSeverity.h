#pragma once

#include "vantrel.core_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::Core::Operations {

enum class OperationDiagnosticSeverity : std::int32_t {
    Trace = 0,
    Information = 1,
    Warning = 2,
    Error = 3,
};

// Display name of a severity; "Unknown" for values outside the enumeration.
VANTREL_CORE_EXPORT QString operationDiagnosticSeverityName(OperationDiagnosticSeverity severity);

} // namespace Vantrel::Core::Operations
