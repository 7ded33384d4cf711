#include "core/services/agent/VantrelNaturalLanguagePlan.h"

#include "core/services/agent/NaturalLanguageGisPlanner.h"

#include "AgentTestSupport.h"

#include <gtest/gtest.h>

using namespace Vantrel::Core::Agent;
using namespace Vantrel::Core::Agent::Tests;

namespace {

QString evaluate(const wchar_t* request)
{
    return wideResult(
        [request](wchar_t* b, int c) { return VantrelNaturalLanguagePlan_EvaluateProposalJson(request, b, c); });
}

QString lastError()
{
    return wideResult(VantrelNaturalLanguagePlan_LastError);
}

} // namespace

TEST(VantrelNaturalLanguagePlanTest, SystemContractLeavesTheLastErrorAlone)
{
    EXPECT_EQ(evaluate(L"not json"), QString());
    EXPECT_EQ(wideResult(VantrelNaturalLanguagePlan_SystemContract), NaturalLanguageGisPlanner::systemContract());
    EXPECT_EQ(lastError(), QStringLiteral("Planner evaluation request must be JSON"));
}

TEST(VantrelNaturalLanguagePlanTest, EvaluateProposalResponses)
{
    const QString serialized = QString::fromUtf8(GisOperationCatalog::serialize(bufferPlan()));
    const QString expected =
        QStringLiteral(R"({"allowed":%1,"code":"%2","normalizedPlan":"%3","operationId":"%4","status":"%5"})");
    const QString escaped = QString(serialized).replace(QLatin1String("\""), QLatin1String("\\\""));
    const QString id = QLatin1String(kBufferPlanId);

    const wchar_t* proposal =
        LR"("proposal":{"parameters":{"distance":10,"unit":"meters","segments":8},"schemaVersion":1,"operation":"buffer"})";
    auto withProposal = [proposal](const wchar_t* rest) {
        return std::wstring(L"{") + proposal + rest + L"}";
    };

    struct Case
    {
        std::wstring request;
        QString response;
    };
    const Case cases[] = {
        {withProposal(LR"(,"permissions":["gis.execute.buffer"])"),
         expected.arg(QStringLiteral("true"), QStringLiteral("agent.validation.allowed"), escaped, id,
                      QStringLiteral("allowed"))},
        {withProposal(L""), expected.arg(QStringLiteral("false"), QStringLiteral("agent.permission.denied"), escaped,
                                         id, QStringLiteral("rejected"))},
        {withProposal(LR"(,"permissions":["gis.execute.buffer"],"sql":"SELECT 1 AS \"'\", 2; DROP TABLE t; SELECT 3 AS \"'\"")"),
         expected.arg(QStringLiteral("false"), QStringLiteral("agent.sql.read_only"), escaped, id,
                      QStringLiteral("rejected"))},
        {withProposal(LR"(,"permissions":["gis.execute.buffer"],"confirmationRequiredOperations":["buffer"])"),
         expected.arg(QStringLiteral("false"), QStringLiteral("agent.confirmation.required"), escaped, id,
                      QStringLiteral("confirmation-required"))},
        // No budget here: the resource rule always passes.
        {withProposal(LR"(,"permissions":["gis.execute.buffer"],"budget":{"maximumMemoryBytes":-1})"),
         expected.arg(QStringLiteral("true"), QStringLiteral("agent.validation.allowed"), escaped, id,
                      QStringLiteral("allowed"))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(evaluate(c.request.c_str()), c.response);
        EXPECT_EQ(VantrelNaturalLanguagePlan_LastError(nullptr, 0), 0);
    }
}

TEST(VantrelNaturalLanguagePlanTest, EvaluateProposalFailures)
{
    struct Case
    {
        const wchar_t* request;
        const char* message;
    };
    const Case cases[] = {
        {nullptr, "Planner evaluation request must be JSON"},
        {L"\"text\"", "Planner evaluation request must be JSON"},
        {LR"({"proposal":[]})", "Unsupported GIS operation DSL schemaVersion"},
        {LR"({"proposal":{"schemaVersion":1,"operation":"filter","parameters":{}}})", "Missing parameter 'expression'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VantrelNaturalLanguagePlan_EvaluateProposalJson(c.request, nullptr, 0), -1) << c.message;
        EXPECT_EQ(lastError(), QString::fromUtf8(c.message));
    }
}
