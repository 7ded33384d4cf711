#pragma once

#include "core/foundation/operations/OperationDiagnosticSeverity.h"

#include <QMap>
#include <QString>
#include <QVariant>

namespace Vantrel::Core::Operations {

// One diagnostic of an operation.
struct OperationDiagnostic
{
    OperationDiagnosticSeverity severity = OperationDiagnosticSeverity::Information;
    QString code;       // dotted machine-readable code, e.g. "operation.cancelled"
    QString component;  // the reporting component, e.g. "Vantrel.Analysis"
    QString message;
    QMap<QString, QVariant> details;
};

} // namespace Vantrel::Core::Operations
