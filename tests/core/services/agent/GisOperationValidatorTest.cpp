#include "core/services/agent/GisOperationValidator.h"

#include "AgentTestSupport.h"

#include <gtest/gtest.h>

using namespace Vantrel::Core::Agent;
using namespace Vantrel::Core::Agent::Tests;

namespace {

const char* const kSqlPrefix = "SQL must start with SELECT or WITH";
const char* const kSqlForbidden = "DDL, write, extension, or multiple SQL statements are forbidden";

GisOperationValidationContext permitted()
{
    GisOperationValidationContext context;
    context.permissions = {QStringLiteral("gis.execute.buffer")};
    return context;
}

} // namespace

TEST(GisOperationValidatorTest, PermissionName)
{
    EXPECT_EQ(GisOperationValidator::permissionFor(QStringLiteral("buffer")), QStringLiteral("gis.execute.buffer"));
}

// Each row breaks its own rule and every later one, so the row's code shows that
// no later rule was looked at first.
TEST(GisOperationValidatorTest, RulesApplyInOrder)
{
    GisOperationPlan invalid = bufferPlan();
    invalid.schemaVersion = 2;
    invalid.operationId = QStringLiteral("gop_as_handed_in");

    GisOperationValidationContext everythingWrong;
    everythingWrong.allowedOperations = {QStringLiteral("filter")};
    everythingWrong.sql = QStringLiteral("DROP TABLE t");
    everythingWrong.budget.maximumOutputRows = 100;
    everythingWrong.estimatedUsage.outputRows = 120;
    everythingWrong.confirmationRequiredOperations = {QStringLiteral("buffer")};

    struct Case
    {
        const char* name;
        GisOperationPlan plan;
        GisOperationValidationContext context;
        GisOperationVerdict verdict;
        const char* code;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({"schema", invalid, everythingWrong, GisOperationVerdict::Deny, "agent.schema.invalid",
                     "Unsupported GIS operation DSL schemaVersion"});
    GisOperationValidationContext context = everythingWrong;
    context.permissions = {};
    cases.push_back({"allow-list", bufferPlan(), context, GisOperationVerdict::Deny, "agent.operation.denied",
                     "Operation is outside the execution allow-list"});
    context.allowedOperations = {};
    cases.push_back({"permission", bufferPlan(), context, GisOperationVerdict::Deny, "agent.permission.denied",
                     "Required permission is missing: gis.execute.buffer"});
    context.permissions = {QStringLiteral("gis.execute.Buffer"), QStringLiteral("gis.execute.filter")};
    cases.push_back({"permission is case-sensitive", bufferPlan(), context, GisOperationVerdict::Deny,
                     "agent.permission.denied", "Required permission is missing: gis.execute.buffer"});
    context.permissions = {QStringLiteral("gis.execute.buffer")};
    cases.push_back({"sql prefix", bufferPlan(), context, GisOperationVerdict::Deny, "agent.sql.read_only",
                     kSqlPrefix});
    context.sql = QStringLiteral("SELECT 1; DROP TABLE t");
    cases.push_back({"sql statements", bufferPlan(), context, GisOperationVerdict::Deny, "agent.sql.read_only",
                     kSqlForbidden});
    context.sql = QStringLiteral("SELECT 1");
    cases.push_back({"resources", bufferPlan(), context, GisOperationVerdict::Deny, "agent.resource.denied",
                     "Resource policy rejected the operation: resource_policy.output_rows_exceeded "
                     "(observed=120, limit=100)."});
    context.budget = {};
    cases.push_back({"confirmation", bufferPlan(), context, GisOperationVerdict::ConfirmationRequired,
                     "agent.confirmation.required", "Explicit user confirmation is required"});
    context.confirmed = true;
    cases.push_back({"allowed", bufferPlan(), context, GisOperationVerdict::Allow, "agent.validation.allowed",
                     "Plan passed schema, permission, SQL, resource, and confirmation policy"});

    for (const Case& c : cases) {
        const GisOperationValidationDecision decision = GisOperationValidator::validate(c.plan, c.context);
        EXPECT_EQ(decision.decision, c.verdict) << c.name;
        EXPECT_EQ(decision.allowed(), c.verdict == GisOperationVerdict::Allow) << c.name;
        EXPECT_EQ(decision.code, QString::fromUtf8(c.code)) << c.name;
        EXPECT_EQ(decision.message, QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(decision.audit.value(QStringLiteral("code")).toString(), decision.code) << c.name;
        EXPECT_EQ(decision.audit.value(QStringLiteral("schemaVersion")), QVariant(1)) << c.name;
        EXPECT_EQ(decision.audit.value(QStringLiteral("operation")).toString(), QStringLiteral("buffer")) << c.name;
        EXPECT_EQ(decision.audit.value(QStringLiteral("operationId")).toString(), decision.operationId) << c.name;
        EXPECT_EQ(decision.audit.size(), c.code == std::string("agent.resource.denied") ? 6 : 5) << c.name;
    }
}

TEST(GisOperationValidatorTest, AuditTextsAndIdentifiers)
{
    GisOperationPlan invalid = bufferPlan();
    invalid.schemaVersion = 2;
    invalid.operationId = QStringLiteral("gop_as_handed_in");
    const GisOperationValidationDecision schema = GisOperationValidator::validate(invalid, permitted());
    EXPECT_EQ(schema.operationId, QStringLiteral("gop_as_handed_in"));
    EXPECT_EQ(schema.audit.value(QStringLiteral("decision")).toString(), QStringLiteral("deny"));

    // A plan built by hand without an identifier is reported under its normalised one.
    GisOperationPlan handMade = bufferPlan();
    handMade.operationId.clear();
    const GisOperationValidationDecision allowed = GisOperationValidator::validate(handMade, permitted());
    EXPECT_EQ(allowed.operationId, QLatin1String(kBufferPlanId));
    EXPECT_EQ(allowed.audit.value(QStringLiteral("decision")).toString(), QStringLiteral("allow"));

    GisOperationValidationContext confirm = permitted();
    confirm.confirmationRequiredOperations = {QStringLiteral("buffer")};
    EXPECT_EQ(GisOperationValidator::validate(bufferPlan(), confirm).audit.value(QStringLiteral("decision")),
              QVariant(QStringLiteral("confirmation-required")));
}

TEST(GisOperationValidatorTest, ResourceDenialsCarryThePolicyCode)
{
    GisOperationValidationContext context = permitted();
    context.budget.maximumMemoryBytes = -1;
    const GisOperationValidationDecision decision = GisOperationValidator::validate(bufferPlan(), context);
    EXPECT_EQ(decision.code, QStringLiteral("agent.resource.denied"));
    EXPECT_EQ(decision.audit.value(QStringLiteral("resourceCode")).toString(),
              QStringLiteral("resource_policy.invalid_budget"));

    context.budget = {};
    context.estimatedUsage.outputRows = 1000000;
    EXPECT_TRUE(GisOperationValidator::validate(bufferPlan(), context).allowed());
}

// The read-only SQL rule: the listed cases keep their verdicts, and texts that
// hide a second statement behind comment markers, quotes or identifiers are denied.
TEST(GisOperationValidatorTest, SqlReadOnlyRule)
{
    struct Case
    {
        const char* sql;
        const char* message; // null: allowed
    };
    const Case cases[] = {
        {"SELECT * FROM t -- drop table t", nullptr},
        {"SELECT 1; SELECT 2", kSqlForbidden},
        {"SELECT 1;", nullptr},
        {"SELECT\r\n1", kSqlPrefix},
        {"WITH x AS (SELECT 1) SELECT * FROM x", nullptr},
        {"with\nx as (select 1) select * from x", nullptr},
        {"SELECT 'drop table t' FROM t", nullptr},
        {"SELECT created_at FROM t", nullptr},
        {"SELECT update FROM t", kSqlForbidden},
        {"   ", nullptr},
        {"", nullptr},
        {"DELETE FROM t", kSqlPrefix},
        {"SELECT\t1", kSqlPrefix},
        {"select 1 from t where a = 'x'';drop'", nullptr},
        {"SELECT * FROM t /* block\n drop */ WHERE a = 1", nullptr},
        {"SELECT load_extension('x')", nullptr},
        {"SELECT 1; -- trailing comment", nullptr},
        {"SELECT 1;;", kSqlForbidden},
        {"SELECT 1 INTO t2; VACUUM", kSqlForbidden},
        {"PRAGMA table_info(t)", kSqlPrefix},
        {"SELECT 1 /* drop", kSqlForbidden},
        // Comment markers inside literals.
        {"SELECT '--', 1; DROP TABLE t", kSqlForbidden},
        {"SELECT '/*', 1; DROP TABLE t; SELECT '*/'", kSqlForbidden},
        // A quote inside a quoted identifier.
        {"SELECT 1 AS \"'\", 2; DROP TABLE t; SELECT 3 AS \"'\"", kSqlForbidden},
        // Dollar strings and escape strings.
        {"SELECT $$'$$, 1; DROP TABLE t; SELECT $$'$$", kSqlForbidden},
        {"SELECT $q$ '; $q$, 1; DROP TABLE t; SELECT $q$ ' $q$", kSqlForbidden},
        {"SELECT $$ drop; $$ FROM t", nullptr},
        {"SELECT E'\\'', 1; DROP TABLE t; SELECT '", kSqlForbidden},
        {"SELECT E'\\\\'; DROP TABLE t", kSqlForbidden},
        {"SELECT x$$, 1; DROP TABLE t; SELECT $$", kSqlForbidden},
        // Nested block comments are read differently by different engines.
        {"SELECT 1 /* /* */ ' */ ' ; DROP TABLE t; --' */", kSqlForbidden},
        {"SELECT 1 /* /* */ ; DROP TABLE t; -- */", kSqlForbidden},
        {"SELECT 1 AS \"drop\"", kSqlForbidden},
        {"SELECT/**/1", nullptr},
        {"SELECT x FROM t WHERE y/**/drop", kSqlForbidden},
    };
    for (const Case& c : cases) {
        GisOperationValidationContext context = permitted();
        context.sql = QString::fromUtf8(c.sql);
        const GisOperationValidationDecision decision = GisOperationValidator::validate(bufferPlan(), context);
        if (!c.message) {
            EXPECT_TRUE(decision.allowed()) << c.sql << " -> " << decision.message.toStdString();
        } else {
            EXPECT_EQ(decision.code, QStringLiteral("agent.sql.read_only")) << c.sql;
            EXPECT_EQ(decision.message, QString::fromUtf8(c.message)) << c.sql;
        }
    }
}
