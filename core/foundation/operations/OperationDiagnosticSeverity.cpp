#include "core/foundation/operations/OperationDiagnosticSeverity.h"

namespace Vantrel::Core::Operations {

QString operationDiagnosticSeverityName(OperationDiagnosticSeverity severity)
{
    switch (severity) {
    case OperationDiagnosticSeverity::Trace:
        return QStringLiteral("Trace");
    case OperationDiagnosticSeverity::Information:
        return QStringLiteral("Information");
    case OperationDiagnosticSeverity::Warning:
        return QStringLiteral("Warning");
    case OperationDiagnosticSeverity::Error:
        return QStringLiteral("Error");
    }
    return QStringLiteral("Unknown");
}

} // namespace Vantrel::Core::Operations
