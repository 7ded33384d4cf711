#include "core/services/agent/NaturalLanguageGisPlanner.h"

#include "core/services/agent/AgentExecutionProvenanceStore.h"

#include "AgentTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Vantrel::Core::Agent;
using namespace Vantrel::Core::Agent::Tests;

namespace {

const QByteArray kProposal =
    R"({"operation":"buffer","schemaVersion":1,"parameters":{"segments":8,"unit":"meters","distance":10}})";
const QMap<QString, QString> kInputs{{QStringLiteral("roads"), hexDigest('a')}};
const QMap<QString, QString> kVersions{{QStringLiteral("planner"), QStringLiteral("1")}};

GisOperationValidationContext plannerPermitted()
{
    GisOperationValidationContext context;
    context.permissions = {QStringLiteral("gis.execute.buffer")};
    return context;
}

// Counts its calls and returns a fixed outcome.
struct CountingExecutor
{
    int* calls;
    QString output;
    GisExecutionOutcome operator()(const GisOperationPlan&) const
    {
        ++*calls;
        return GisExecutionOutcome{output, {QStringLiteral("ran")}};
    }
};

NaturalLanguageGisPlanner::ProposalProvider answering(const QByteArray& answer, int* calls = nullptr)
{
    return [answer, calls](const QString&, const QString&, const QString&) {
        if (calls)
            ++*calls;
        return answer;
    };
}

} // namespace

TEST(NaturalLanguageGisPlannerTest, SystemContract)
{
    const QString contract = NaturalLanguageGisPlanner::systemContract();
    EXPECT_EQ(contract, QStringLiteral("Return exactly one Vantrel GIS operation DSL JSON object. Never emit SQL or "
                                       "execute tools. Catalog: ") +
                            GisOperationCatalog::schemaJson());
    EXPECT_TRUE(contract.contains(QStringLiteral("Catalog: {\"operations\"")));
}

TEST(NaturalLanguageGisPlannerTest, ProviderReceivesContractIntentAndContext)
{
    QStringList seen;
    const NaturalLanguageGisPlanner planner;
    int calls = 0;
    const NaturalLanguagePlanResult result = planner.run(
        QStringLiteral("e1"), QStringLiteral("buffer the roads"), QStringLiteral("ctx"),
        [&seen](const QString& contract, const QString& intent, const QString& context) {
            seen << contract << intent << context;
            return kProposal;
        },
        plannerPermitted(), CountingExecutor{&calls, hexDigest('A')}, kInputs, kVersions);
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen.at(0), NaturalLanguageGisPlanner::systemContract());
    EXPECT_EQ(seen.at(1), QStringLiteral("buffer the roads"));
    EXPECT_EQ(seen.at(2), QStringLiteral("ctx"));
    // Without a store only the length of the output hash is checked.
    EXPECT_EQ(result.status, NaturalLanguagePlanStatus::Executed);
    EXPECT_EQ(result.code, QStringLiteral("agent.execution.completed"));
    EXPECT_EQ(result.message, QStringLiteral("Validated plan executed deterministically"));
    EXPECT_EQ(result.operationId, QLatin1String(kBufferPlanId));
    EXPECT_EQ(result.normalizedPlan, GisOperationCatalog::serialize(bufferPlan()));
    EXPECT_TRUE(result.executed);
    EXPECT_TRUE(result.provenanceHash.isEmpty());
    EXPECT_EQ(calls, 1);
}

TEST(NaturalLanguageGisPlannerTest, OutcomesBeforeExecution)
{
    GisOperationValidationContext confirm = plannerPermitted();
    confirm.confirmationRequiredOperations = {QStringLiteral("buffer")};

    struct Case
    {
        const char* name;
        QString intent;
        NaturalLanguageGisPlanner::ProposalProvider provider;
        GisOperationValidationContext context;
        bool withExecutor;
        NaturalLanguagePlanStatus status;
        const char* code;
        const char* message;
        bool planRead;
    };
    const Case cases[] = {
        {"blank intent", QStringLiteral("  "), answering(kProposal), plannerPermitted(), true,
         NaturalLanguagePlanStatus::Rejected, "agent.planner.invalid_request",
         "User intent and proposal provider are required", false},
        {"no provider", QStringLiteral("x"), {}, plannerPermitted(), true, NaturalLanguagePlanStatus::Rejected,
         "agent.planner.invalid_request", "User intent and proposal provider are required", false},
        {"not json", QStringLiteral("x"), answering("I would buffer the roads."), plannerPermitted(), true,
         NaturalLanguagePlanStatus::Rejected, "agent.planner.proposal_invalid",
         "GIS operation plan must be a JSON object", false},
        {"provider throws", QStringLiteral("x"),
         [](const QString&, const QString&, const QString&) -> QByteArray {
             throw std::runtime_error("model offline");
         },
         plannerPermitted(), true, NaturalLanguagePlanStatus::Rejected, "agent.planner.proposal_invalid", "model offline",
         false},
        {"denied", QStringLiteral("x"), answering(kProposal), {}, true, NaturalLanguagePlanStatus::Denied,
         "agent.permission.denied", "Required permission is missing: gis.execute.buffer", true},
        {"confirmation", QStringLiteral("x"), answering(kProposal), confirm, true,
         NaturalLanguagePlanStatus::ConfirmationRequired, "agent.confirmation.required",
         "Explicit user confirmation is required", true},
        {"no executor", QStringLiteral("x"), answering(kProposal), plannerPermitted(), false,
         NaturalLanguagePlanStatus::Failed, "agent.executor.missing", "Deterministic executor is required", true},
    };
    for (const Case& c : cases) {
        int executions = 0;
        const NaturalLanguageGisPlanner planner;
        NaturalLanguageGisPlanner::Executor executor;
        if (c.withExecutor)
            executor = CountingExecutor{&executions, hexDigest('a')};
        const NaturalLanguagePlanResult result =
            planner.run(QStringLiteral("e"), c.intent, QString(), c.provider, c.context, executor, kInputs, kVersions);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.code, QString::fromUtf8(c.code)) << c.name;
        EXPECT_EQ(result.message, QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(result.operationId.isEmpty(), !c.planRead) << c.name;
        EXPECT_EQ(result.normalizedPlan.isEmpty(), !c.planRead) << c.name;
        EXPECT_FALSE(result.executed) << c.name;
        EXPECT_EQ(executions, 0) << c.name;
    }

    int providerCalls = 0;
    NaturalLanguageGisPlanner().run(QStringLiteral("e"), QStringLiteral("\t"), QString(),
                                    answering(kProposal, &providerCalls), plannerPermitted(), {}, kInputs, kVersions);
    EXPECT_EQ(providerCalls, 0);
}

TEST(NaturalLanguageGisPlannerTest, ExecutionFailures)
{
    AgentExecutionProvenanceStore store;
    int calls = 0;

    const NaturalLanguagePlanResult shortHash = NaturalLanguageGisPlanner(&store).run(
        QStringLiteral("e1"), QStringLiteral("x"), QString(), answering(kProposal), plannerPermitted(),
        CountingExecutor{&calls, hexDigest('a').left(63)}, kInputs, kVersions);
    EXPECT_EQ(shortHash.status, NaturalLanguagePlanStatus::Failed);
    EXPECT_EQ(shortHash.code, QStringLiteral("agent.execution.failed"));
    EXPECT_EQ(shortHash.message, QStringLiteral("Executor must return a SHA-256 output hash"));
    EXPECT_TRUE(shortHash.executed);

    const NaturalLanguagePlanResult upper = NaturalLanguageGisPlanner(&store).run(
        QStringLiteral("e1"), QStringLiteral("x"), QString(), answering(kProposal), plannerPermitted(),
        CountingExecutor{&calls, hexDigest('A')}, kInputs, kVersions);
    EXPECT_EQ(upper.status, NaturalLanguagePlanStatus::Failed);
    EXPECT_EQ(upper.message, QStringLiteral("Output SHA-256 must contain 64 lowercase hexadecimal characters"));

    const NaturalLanguagePlanResult throwing = NaturalLanguageGisPlanner(&store).run(
        QStringLiteral("e1"), QStringLiteral("x"), QString(), answering(kProposal), plannerPermitted(),
        [](const GisOperationPlan&) -> GisExecutionOutcome { throw std::runtime_error("disk full"); }, kInputs,
        kVersions);
    EXPECT_EQ(throwing.status, NaturalLanguagePlanStatus::Failed);
    EXPECT_EQ(throwing.message, QStringLiteral("disk full"));
    EXPECT_TRUE(throwing.executed);

    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(store.records().isEmpty());
}

TEST(NaturalLanguageGisPlannerTest, SuccessfulRunIsRecordedOnce)
{
    AgentExecutionProvenanceStore store;
    const NaturalLanguageGisPlanner planner(&store);
    int calls = 0;
    const NaturalLanguagePlanResult result =
        planner.run(QStringLiteral("exec-1"), QStringLiteral("buffer the roads"), QString(), answering(kProposal),
                    plannerPermitted(), CountingExecutor{&calls, hexDigest('c')}, kInputs, kVersions);
    EXPECT_EQ(result.status, NaturalLanguagePlanStatus::Executed);
    ASSERT_EQ(store.records().size(), 1);
    const AgentExecutionRecord& record = store.records().constFirst();
    EXPECT_EQ(record.hash, result.provenanceHash);
    EXPECT_EQ(record.executionId, QStringLiteral("exec-1"));
    EXPECT_EQ(record.outputSha256, hexDigest('c'));
    EXPECT_EQ(record.inputSha256, kInputs);
    EXPECT_EQ(record.componentVersions, kVersions);
    EXPECT_EQ(record.diagnostics, QJsonArray{QStringLiteral("ran")});
    EXPECT_EQ(record.validationAudit.value(QStringLiteral("code")).toString(),
              QStringLiteral("agent.validation.allowed"));
}

// A run whose record could never be appended is refused before the executor runs,
// so nothing is executed and then reported as failed and unrecorded.
TEST(NaturalLanguageGisPlannerTest, UnrecordableRunsNeverReachTheExecutor)
{
    AgentExecutionProvenanceStore store;
    const NaturalLanguageGisPlanner planner(&store);
    int calls = 0;
    const CountingExecutor executor{&calls, hexDigest('c')};
    ASSERT_EQ(planner
                  .run(QStringLiteral("exec-1"), QStringLiteral("x"), QString(), answering(kProposal), plannerPermitted(),
                       executor, kInputs, kVersions)
                  .status,
              NaturalLanguagePlanStatus::Executed);
    ASSERT_EQ(calls, 1);

    struct Case
    {
        QString id;
        QMap<QString, QString> inputs;
        const char* message;
    };
    const Case cases[] = {
        {QStringLiteral("exec-1"), kInputs, "Execution ID must be unique"},
        {QStringLiteral(" "), kInputs, "Execution ID is required"},
        {QStringLiteral("exec-2"), {}, "At least one immutable input hash is required"},
        {QStringLiteral("exec-2"), {{QStringLiteral("roads"), QStringLiteral("abc")}},
         "Input SHA-256 must contain 64 lowercase hexadecimal characters"},
    };
    for (const Case& c : cases) {
        const NaturalLanguagePlanResult result = planner.run(c.id, QStringLiteral("x"), QString(),
                                                             answering(kProposal), plannerPermitted(), executor, c.inputs,
                                                             kVersions);
        EXPECT_EQ(result.status, NaturalLanguagePlanStatus::Failed) << c.message;
        EXPECT_EQ(result.code, QStringLiteral("agent.execution.failed")) << c.message;
        EXPECT_EQ(result.message, QString::fromUtf8(c.message));
        EXPECT_FALSE(result.executed) << c.message;
        EXPECT_TRUE(result.provenanceHash.isEmpty());
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(store.records().size(), 1);
}
