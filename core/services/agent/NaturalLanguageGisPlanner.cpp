#include "core/services/agent/NaturalLanguageGisPlanner.h"

#include "core/services/agent/AgentExecutionProvenanceStore.h"
#include "core/services/agent/GisOperationCatalog.h"
#include "core/services/agent/GisOperationValidator.h"

#include <exception>
#include <stdexcept>

namespace Vantrel::Core::Agent {

namespace {

void finish(NaturalLanguagePlanResult& result, NaturalLanguagePlanStatus status, const QString& code,
            const QString& message)
{
    result.status = status;
    result.code = code;
    result.message = message;
}

} // namespace

NaturalLanguageGisPlanner::NaturalLanguageGisPlanner(AgentExecutionProvenanceStore* provenanceStore)
    : m_provenanceStore(provenanceStore)
{
}

QString NaturalLanguageGisPlanner::systemContract()
{
    return QStringLiteral("Return exactly one Vantrel GIS operation DSL JSON object. Never emit SQL or execute "
                          "tools. Catalog: ") +
           GisOperationCatalog::schemaJson();
}

NaturalLanguagePlanResult NaturalLanguageGisPlanner::run(const QString& executionId, const QString& userIntent,
                                                         const QString& providerContext,
                                                         const ProposalProvider& proposalProvider,
                                                         const GisOperationValidationContext& context,
                                                         const Executor& executor,
                                                         const QMap<QString, QString>& inputSha256,
                                                         const QMap<QString, QString>& componentVersions) const
{
    NaturalLanguagePlanResult result;
    if (userIntent.trimmed().isEmpty() || !proposalProvider) {
        finish(result, NaturalLanguagePlanStatus::Rejected, QStringLiteral("agent.planner.invalid_request"),
               QStringLiteral("User intent and proposal provider are required"));
        return result;
    }

    GisOperationPlan plan;
    try {
        const QByteArray proposal = proposalProvider(systemContract(), userIntent, providerContext);
        plan = GisOperationCatalog::parse(proposal);
        const QByteArray normalized = GisOperationCatalog::serialize(plan);
        result.normalizedPlan = normalized;
        result.operationId = plan.operationId;
    } catch (const std::exception& error) {
        finish(result, NaturalLanguagePlanStatus::Rejected, QStringLiteral("agent.planner.proposal_invalid"),
               QString::fromUtf8(error.what()));
        return result;
    }

    const GisOperationValidationDecision decision = GisOperationValidator::validate(plan, context);
    result.code = decision.code;
    result.message = decision.message;
    if (decision.decision == GisOperationVerdict::ConfirmationRequired) {
        result.status = NaturalLanguagePlanStatus::ConfirmationRequired;
        return result;
    }
    if (decision.decision != GisOperationVerdict::Allow) {
        result.status = NaturalLanguagePlanStatus::Denied;
        return result;
    }
    if (!executor) {
        finish(result, NaturalLanguagePlanStatus::Failed, QStringLiteral("agent.executor.missing"),
               QStringLiteral("Deterministic executor is required"));
        return result;
    }

    try {
        // Refuse before running when the record could never be appended, so that
        // no plan runs and is then reported as failed and unrecorded.
        if (m_provenanceStore)
            m_provenanceStore->checkAppend(executionId, decision, inputSha256);

        result.executed = true;
        const GisExecutionOutcome outcome = executor(plan);
        if (outcome.outputSha256.size() != 64)
            throw std::runtime_error("Executor must return a SHA-256 output hash");
        if (m_provenanceStore) {
            const AgentExecutionRecord& record =
                m_provenanceStore->append(executionId, plan, inputSha256, componentVersions, decision,
                                          outcome.outputSha256, outcome.diagnostics);
            result.provenanceHash = record.hash;
        }
    } catch (const std::exception& error) {
        finish(result, NaturalLanguagePlanStatus::Failed, QStringLiteral("agent.execution.failed"),
               QString::fromUtf8(error.what()));
        return result;
    }

    finish(result, NaturalLanguagePlanStatus::Executed, QStringLiteral("agent.execution.completed"),
           QStringLiteral("Validated plan executed deterministically"));
    return result;
}

} // namespace Vantrel::Core::Agent
