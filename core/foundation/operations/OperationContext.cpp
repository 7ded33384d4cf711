#include "core/foundation/operations/OperationContext.h"

#include "core/foundation/operations/OperationResourcePolicy.h"

#include <utility>

namespace Vantrel::Core::Operations {

namespace {

// Host callbacks never take the operation down with them.
template <typename Callback, typename Argument>
void callDroppingExceptions(const Callback& callback, const Argument& argument) noexcept
{
    if (!callback)
        return;
    try {
        callback(argument);
    } catch (...) {
    }
}

} // namespace

bool OperationContext::isCancellationRequested() const noexcept
{
    // The flag comes first so that a cancelled operation never calls into host code.
    if (cancellationToken.isCancellationRequested())
        return true;
    if (!cancellationCallback)
        return false;
    try {
        return cancellationCallback();
    } catch (...) {
        // A query that cannot answer is taken as a request to stop.
        return true;
    }
}

void OperationContext::reportProgress(OperationProgress progress) const noexcept
{
    callDroppingExceptions(progressCallback, progress);
}

void OperationContext::reportDiagnostic(OperationDiagnostic diagnostic) const noexcept
{
    callDroppingExceptions(diagnosticCallback, diagnostic);
}

OperationResourcePolicyDecision OperationContext::enforceResourceUsage(const OperationResourceUsage& usage,
                                                                       const QString& component,
                                                                       const QString& operationId) const
{
    OperationResourcePolicyDecision decision =
        OperationResourcePolicy::evaluate(resourceBudget, usage, component, operationId);
    callDroppingExceptions(resourceDecisionCallback, decision);
    if (decision.allowed)
        return decision;

    OperationDiagnostic diagnostic;
    diagnostic.severity = OperationDiagnosticSeverity::Error;
    diagnostic.code = decision.code;
    diagnostic.component = component;
    diagnostic.message = decision.message;
    diagnostic.details = decision.details;
    reportDiagnostic(std::move(diagnostic));
    throw OperationResourcePolicy::denialError(decision);
}

} // namespace Vantrel::Core::Operations
