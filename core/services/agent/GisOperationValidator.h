#pragma once

#include "core/services/agent/GisOperationPlan.h"
#include "core/services/agent/GisOperationValidationContext.h"
#include "core/services/agent/GisOperationValidationDecision.h"

#include "vantrel.core_export.h"

#include <QString>

namespace Vantrel::Core::Agent {

// Decides whether a plan may run: catalogue, execution allow-list, permission,
// read-only SQL, resource budget and confirmation, in that order; the first rule
// that fails decides. Stateless; any thread.
class VANTREL_CORE_EXPORT GisOperationValidator
{
public:
    GisOperationValidator() = delete;

    // "gis.execute." followed by the operation name.
    static QString permissionFor(const QString& operation);

    // Faults of the plan or the context become decisions, never exceptions.
    static GisOperationValidationDecision validate(const GisOperationPlan& plan,
                                                   const GisOperationValidationContext& context);
};

} // namespace Vantrel::Core::Agent
