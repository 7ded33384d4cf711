#pragma once

#include "core/foundation/operations/OperationCancellationToken.h"
#include "core/foundation/operations/OperationDiagnostic.h"
#include "core/foundation/operations/OperationProgress.h"
#include "core/foundation/operations/OperationResourceBudget.h"
#include "core/foundation/operations/OperationResourcePolicyDecision.h"
#include "core/foundation/operations/OperationResourceUsage.h"

#include "vantrel.core_export.h"

#include <QString>

#include <functional>

namespace Vantrel::Core::Operations {

// What one long-running operation gets from its caller besides its request.
// Copies share the token's flag and hold copies of the callables; see THREADING.md.
struct VANTREL_CORE_EXPORT OperationContext
{
    OperationCancellationToken cancellationToken;
    std::function<bool()> cancellationCallback; // asked only while the token is unset
    std::function<void(const OperationProgress&)> progressCallback;
    std::function<void(const OperationDiagnostic&)> diagnosticCallback;
    std::function<void(const OperationResourcePolicyDecision&)> resourceDecisionCallback;
    OperationResourceBudget resourceBudget;

    // True when the token is set, else the callback's answer; a throwing callback counts as cancel.
    bool isCancellationRequested() const noexcept;

    // Hand the record to the callback, if any; its exceptions are dropped.
    void reportProgress(OperationProgress progress) const noexcept;
    void reportDiagnostic(OperationDiagnostic diagnostic) const noexcept;

    // Returns the allowing decision. A denial is shown to the decision callback, reported
    // as an Error diagnostic and then thrown as std::runtime_error.
    OperationResourcePolicyDecision enforceResourceUsage(const OperationResourceUsage& usage,
                                                         const QString& component,
                                                         const QString& operationId) const;
};

} // namespace Vantrel::Core::Operations
