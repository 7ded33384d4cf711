#include "core/services/agent/GisOperationValidator.h"

#include "core/foundation/operations/OperationResourcePolicy.h"
#include "core/services/agent/GisOperationCatalog.h"
#include "core/services/agent/GisOperationSqlGate.h"

#include <exception>

namespace Vantrel::Core::Agent {

namespace {

QString auditText(GisOperationVerdict verdict)
{
    switch (verdict) {
    case GisOperationVerdict::Allow:
        return QStringLiteral("allow");
    case GisOperationVerdict::ConfirmationRequired:
        return QStringLiteral("confirmation-required");
    case GisOperationVerdict::Deny:
        break;
    }
    return QStringLiteral("deny");
}

GisOperationValidationDecision makeDecision(GisOperationVerdict verdict, const QString& code, const QString& message,
                                            const GisOperationPlan& plan)
{
    GisOperationValidationDecision decision;
    decision.decision = verdict;
    decision.code = code;
    decision.message = message;
    decision.operationId = plan.operationId;
    decision.audit.insert(QStringLiteral("schemaVersion"), GisOperationCatalog::schemaVersion());
    decision.audit.insert(QStringLiteral("decision"), auditText(verdict));
    decision.audit.insert(QStringLiteral("code"), code);
    decision.audit.insert(QStringLiteral("operation"), plan.operation);
    decision.audit.insert(QStringLiteral("operationId"), plan.operationId);
    return decision;
}

GisOperationValidationDecision deny(const QString& code, const QString& message, const GisOperationPlan& plan)
{
    return makeDecision(GisOperationVerdict::Deny, code, message, plan);
}

} // namespace

QString GisOperationValidator::permissionFor(const QString& operation)
{
    return QStringLiteral("gis.execute.") + operation;
}

GisOperationValidationDecision GisOperationValidator::validate(const GisOperationPlan& handedIn,
                                                               const GisOperationValidationContext& context)
{
    // The rules after the first see the plan as the catalogue reads it back, so the
    // identifier they report is the one that normalisation gives.
    GisOperationPlan plan;
    try {
        plan = GisOperationCatalog::parse(GisOperationCatalog::serialize(handedIn));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        return deny(QStringLiteral("agent.schema.invalid"), QString::fromUtf8(error.what()), handedIn);
    }

    if (!context.allowedOperations.isEmpty() && !context.allowedOperations.contains(plan.operation))
        return deny(QStringLiteral("agent.operation.denied"),
                    QStringLiteral("Operation is outside the execution allow-list"), plan);

    const QString permission = permissionFor(plan.operation);
    if (!context.permissions.contains(permission))
        return deny(QStringLiteral("agent.permission.denied"),
                    QStringLiteral("Required permission is missing: ") + permission, plan);

    const QString sqlViolation = GisOperationSqlGate::violation(context.sql);
    if (!sqlViolation.isEmpty())
        return deny(QStringLiteral("agent.sql.read_only"), sqlViolation, plan);

    const Operations::OperationResourcePolicyDecision resources = Operations::OperationResourcePolicy::evaluate(
        context.budget, context.estimatedUsage, QStringLiteral("Agent"), plan.operationId);
    if (!resources.allowed) {
        GisOperationValidationDecision decision =
            deny(QStringLiteral("agent.resource.denied"), resources.message, plan);
        decision.audit.insert(QStringLiteral("resourceCode"), resources.code);
        return decision;
    }

    if (context.confirmationRequiredOperations.contains(plan.operation) && !context.confirmed)
        return makeDecision(GisOperationVerdict::ConfirmationRequired, QStringLiteral("agent.confirmation.required"),
                            QStringLiteral("Explicit user confirmation is required"), plan);

    return makeDecision(GisOperationVerdict::Allow, QStringLiteral("agent.validation.allowed"),
                        QStringLiteral("Plan passed schema, permission, SQL, resource, and confirmation policy"),
                        plan);
}

} // namespace Vantrel::Core::Agent
