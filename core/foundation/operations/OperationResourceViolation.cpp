#include "core/foundation/operations/OperationResourceViolation.h"

namespace Vantrel::Core::Operations {

QString operationResourceViolationName(OperationResourceViolation violation)
{
    switch (violation) {
    case OperationResourceViolation::None:
        return QStringLiteral("none");
    case OperationResourceViolation::InvalidBudget:
        return QStringLiteral("invalid_budget");
    case OperationResourceViolation::OutputRowsExceeded:
        return QStringLiteral("output_rows_exceeded");
    case OperationResourceViolation::MemoryBytesExceeded:
        return QStringLiteral("memory_bytes_exceeded");
    case OperationResourceViolation::RuntimeExceeded:
        return QStringLiteral("runtime_exceeded");
    case OperationResourceViolation::SpatialAreaExceeded:
        return QStringLiteral("spatial_area_exceeded");
    case OperationResourceViolation::NetworkBytesExceeded:
        return QStringLiteral("network_bytes_exceeded");
    }
    return QStringLiteral("unknown");
}

} // namespace Vantrel::Core::Operations
