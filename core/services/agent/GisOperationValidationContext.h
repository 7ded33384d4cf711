#pragma once

#include "core/foundation/operations/OperationResourceBudget.h"
#include "core/foundation/operations/OperationResourceUsage.h"

#include <QSet>
#include <QString>

namespace Vantrel::Core::Agent {

// What a plan is validated against. Zero limits and estimates mean no limit.
struct GisOperationValidationContext
{
    QSet<QString> permissions;                   // granted permission names
    QSet<QString> allowedOperations;             // execution allow-list; empty: no restriction
    QSet<QString> confirmationRequiredOperations;
    QString sql;                                 // optional accompanying SQL; blank means none
    bool confirmed = false;
    Operations::OperationResourceBudget budget;
    Operations::OperationResourceUsage estimatedUsage;
};

} // namespace Vantrel::Core::Agent
