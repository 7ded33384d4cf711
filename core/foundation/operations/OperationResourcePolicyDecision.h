#pragma once

#include "core/foundation/operations/OperationResourceViolation.h"

#include <QMap>
#include <QString>
#include <QVariant>

namespace Vantrel::Core::Operations {

// The verdict of OperationResourcePolicy::evaluate; allows by default.
struct OperationResourcePolicyDecision
{
    bool allowed = true;
    OperationResourceViolation violation = OperationResourceViolation::None;
    QString code;         // "resource_policy.allowed" or "resource_policy.<violation name>"
    QString component;
    QString operationId;
    double observed = 0.0; // the refused amount of a denial
    double limit = 0.0;    // the limit it passed
    QString message;
    QMap<QString, QVariant> details;
};

} // namespace Vantrel::Core::Operations
