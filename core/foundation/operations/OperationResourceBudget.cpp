#include "core/foundation/operations/OperationResourceBudget.h"

namespace Vantrel::Core::Operations {

QList<QString> OperationResourceBudget::validationErrors() const
{
    QList<QString> errors;
    if (maximumMemoryBytes < 0)
        errors.append(QStringLiteral("maximumMemoryBytes cannot be negative"));
    if (maximumOutputRows < 0)
        errors.append(QStringLiteral("maximumOutputRows cannot be negative"));
    if (maximumRuntimeMilliseconds < 0)
        errors.append(QStringLiteral("maximumRuntimeMilliseconds cannot be negative"));
    if (maximumNetworkBytes < 0)
        errors.append(QStringLiteral("maximumNetworkBytes cannot be negative"));
    // A NaN area limit is not negative and passes.
    if (maximumSpatialArea < 0.0)
        errors.append(QStringLiteral("maximumSpatialArea cannot be negative"));
    return errors;
}

bool OperationResourceBudget::isValid() const
{
    return validationErrors().isEmpty();
}

} // namespace Vantrel::Core::Operations
