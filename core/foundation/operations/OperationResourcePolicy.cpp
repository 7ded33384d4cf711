#include "core/foundation/operations/OperationResourcePolicy.h"

#include <QStringList>

namespace Vantrel::Core::Operations {

namespace {

QString formatAmount(double value)
{
    return QString::number(value, 'g', 16);
}

QMap<QString, QVariant> baseDetails(const OperationResourcePolicyDecision& decision)
{
    QMap<QString, QVariant> details;
    details.insert(QStringLiteral("schemaVersion"), QStringLiteral("1.0"));
    details.insert(QStringLiteral("decision"),
                   decision.allowed ? QStringLiteral("allow") : QStringLiteral("deny"));
    details.insert(QStringLiteral("code"), decision.code);
    details.insert(QStringLiteral("component"), decision.component);
    details.insert(QStringLiteral("operationId"), decision.operationId);
    return details;
}

void deny(OperationResourcePolicyDecision& decision, OperationResourceViolation violation,
          double observed, double limit)
{
    decision.allowed = false;
    decision.violation = violation;
    decision.observed = observed;
    decision.limit = limit;
    decision.code = QStringLiteral("resource_policy.") + operationResourceViolationName(violation);
    decision.message = QStringLiteral("Resource policy rejected the operation: %1 (observed=%2, limit=%3).")
                           .arg(decision.code, formatAmount(observed), formatAmount(limit));
    decision.details = baseDetails(decision);
    decision.details.insert(QStringLiteral("observed"), observed);
    decision.details.insert(QStringLiteral("limit"), limit);
}

// Only a positive limit takes part, and only a usage strictly above it exceeds it;
// every comparison with NaN is false, so a NaN never denies.
template <typename T>
bool exceeds(T usage, T limit)
{
    return limit > 0 && usage > limit;
}

} // namespace

OperationResourcePolicyDecision OperationResourcePolicy::evaluate(const OperationResourceBudget& budget,
                                                                  const OperationResourceUsage& usage,
                                                                  const QString& component,
                                                                  const QString& operationId)
{
    OperationResourcePolicyDecision decision;
    decision.component = component;
    decision.operationId = operationId;

    const QList<QString> errors = budget.validationErrors();
    if (!errors.isEmpty()) {
        deny(decision, OperationResourceViolation::InvalidBudget, 0.0, 0.0);
        decision.details.insert(QStringLiteral("validationErrors"), QStringList(errors));
        return decision;
    }

    struct Check
    {
        bool exceeded;
        OperationResourceViolation violation;
        double observed;
        double limit;
    };
    const Check checks[] = {
        {exceeds(usage.outputRows, budget.maximumOutputRows), OperationResourceViolation::OutputRowsExceeded,
         double(usage.outputRows), double(budget.maximumOutputRows)},
        {exceeds(usage.memoryBytes, budget.maximumMemoryBytes), OperationResourceViolation::MemoryBytesExceeded,
         double(usage.memoryBytes), double(budget.maximumMemoryBytes)},
        {exceeds(usage.runtimeMilliseconds, budget.maximumRuntimeMilliseconds),
         OperationResourceViolation::RuntimeExceeded, double(usage.runtimeMilliseconds),
         double(budget.maximumRuntimeMilliseconds)},
        {exceeds(usage.spatialArea, budget.maximumSpatialArea), OperationResourceViolation::SpatialAreaExceeded,
         usage.spatialArea, budget.maximumSpatialArea},
        {exceeds(usage.networkBytes, budget.maximumNetworkBytes), OperationResourceViolation::NetworkBytesExceeded,
         double(usage.networkBytes), double(budget.maximumNetworkBytes)},
    };
    for (const Check& check : checks) {
        if (check.exceeded) {
            deny(decision, check.violation, check.observed, check.limit);
            return decision;
        }
    }

    decision.code = QStringLiteral("resource_policy.allowed");
    decision.message = QStringLiteral("Resource policy accepted the operation.");
    decision.details = baseDetails(decision);
    return decision;
}

void OperationResourcePolicy::enforce(const OperationResourceBudget& budget, const OperationResourceUsage& usage,
                                      const QString& component, const QString& operationId)
{
    const OperationResourcePolicyDecision decision = evaluate(budget, usage, component, operationId);
    if (!decision.allowed)
        throw denialError(decision);
}

std::runtime_error OperationResourcePolicy::denialError(const OperationResourcePolicyDecision& decision)
{
    return std::runtime_error(QStringLiteral("[%1] %2").arg(decision.code, decision.message).toStdString());
}

} // namespace Vantrel::Core::Operations
