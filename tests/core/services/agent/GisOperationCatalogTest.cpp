#include "core/services/agent/GisOperationCatalog.h"

#include "core/services/agent/GisOperationParameterType.h"

#include "AgentTestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Vantrel::Core::Agent;
using namespace Vantrel::Core::Agent::Tests;

namespace {

QString parseError(const QByteArray& json)
{
    try {
        GisOperationCatalog::parse(json);
    } catch (const std::invalid_argument& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("<accepted>");
}

} // namespace

TEST(GisOperationCatalogTest, DefinitionsAreTheFourOperationsInOrder)
{
    const QList<GisOperationDefinition> definitions = GisOperationCatalog::definitions();
    ASSERT_EQ(definitions.size(), 4);
    QStringList layout;
    for (const GisOperationDefinition& definition : definitions) {
        for (const GisOperationParameter& parameter : definition.parameters)
            layout << QStringLiteral("%1.%2:%3:%4")
                          .arg(definition.name, parameter.name)
                          .arg(parameter.type)
                          .arg(parameter.required ? 1 : 0);
    }
    EXPECT_EQ(layout.join(QLatin1Char(' ')),
              QStringLiteral("aggregate.groupBy:4:0 aggregate.metrics:5:1 buffer.distance:1:1 buffer.segments:2:0 "
                             "buffer.unit:0:1 filter.expression:0:1 intersection.left:0:1 intersection.right:0:1"));
    EXPECT_EQ(GisOperationCatalog::schemaVersion(), 1);
}

TEST(GisOperationCatalogTest, SchemaJsonIsCompactAndOrdered)
{
    EXPECT_EQ(GisOperationCatalog::schemaJson(),
              QStringLiteral(
                  R"({"operations":[{"name":"aggregate","parameters":[{"name":"groupBy","required":false,)"
                  R"("type":"string-array"},{"name":"metrics","required":true,"type":"object"}]},{"name":"buffer",)"
                  R"("parameters":[{"name":"distance","required":true,"type":"number"},{"name":"segments",)"
                  R"("required":false,"type":"integer"},{"name":"unit","required":true,"type":"string"}]},)"
                  R"({"name":"filter","parameters":[{"name":"expression","required":true,"type":"string"}]},)"
                  R"({"name":"intersection","parameters":[{"name":"left","required":true,"type":"string"},)"
                  R"({"name":"right","required":true,"type":"string"}]}],"schemaVersion":1})"));
}

TEST(GisOperationCatalogTest, IdentifierIsSha256OfCompactPlanWhateverTheKeyOrder)
{
    const QByteArray variants[] = {
        R"({"operation":"buffer","parameters":{"distance":10,"segments":8,"unit":"meters"},"schemaVersion":1})",
        R"({ "parameters" : { "unit":"meters", "segments":8, "distance":10.0 },
             "schemaVersion":1.0, "operation":"buffer" })",
        R"({"schemaVersion":1,"operationId":"gop_forged","operation":"buffer",
            "parameters":{"segments":8.0,"distance":1e1,"unit":"meters"},"comment":"ignored"})",
    };
    for (const QByteArray& json : variants) {
        const GisOperationPlan plan = GisOperationCatalog::parse(json);
        EXPECT_EQ(plan.operationId, QLatin1String(kBufferPlanId)) << json.constData();
        EXPECT_EQ(plan.schemaVersion, 1);
        EXPECT_EQ(plan.operation, QStringLiteral("buffer"));
    }

    const GisOperationPlan changed = GisOperationCatalog::parse(
        R"({"operation":"buffer","parameters":{"distance":11,"segments":8,"unit":"meters"},"schemaVersion":1})");
    EXPECT_EQ(changed.operationId,
              QStringLiteral("gop_c63ff5498252c355e5a25c73269047474528b444e0588f7eb6d0b30b16c1f97e"));
}

TEST(GisOperationCatalogTest, SerializeRecomputesTheIdentifier)
{
    GisOperationPlan plan;
    plan.operation = QStringLiteral("buffer");
    plan.parameters = QJsonDocument::fromJson(R"({"unit":"meters","segments":8,"distance":10})").object();
    plan.operationId = QStringLiteral("gop_stale");
    EXPECT_EQ(GisOperationCatalog::serialize(plan),
              QByteArray(R"({"operation":"buffer","operationId":")") + kBufferPlanId +
                  R"(","parameters":{"distance":10,"segments":8,"unit":"meters"},"schemaVersion":1})");

    plan.schemaVersion = 2;
    EXPECT_THROW(GisOperationCatalog::serialize(plan), std::invalid_argument);
}

TEST(GisOperationCatalogTest, NestedObjectsAreCanonical)
{
    const GisOperationPlan plan = GisOperationCatalog::parse(
        R"({"schemaVersion":1,"operation":"aggregate","parameters":{"metrics":{"z":[{"b":1,"a":2}],"m":{"y":1,"x":2}},"groupBy":[]}})");
    EXPECT_EQ(GisOperationCatalog::serialize(plan),
              QByteArray(R"({"operation":"aggregate","operationId":")") + plan.operationId.toLatin1() +
                  R"(","parameters":{"groupBy":[],"metrics":{"m":{"x":2,"y":1},"z":[{"a":2,"b":1}]}},"schemaVersion":1})");
}

TEST(GisOperationCatalogTest, FaultsAreReportedInNormalisationOrder)
{
    struct Case
    {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        {"", "GIS operation plan must be a JSON object"},
        {"[1]", "GIS operation plan must be a JSON object"},
        {R"({"operation":"buffer")", "GIS operation plan must be a JSON object"},
        {R"({"operation":"buffer","parameters":{"distance":1,"unit":"m"}})",
         "Unsupported GIS operation DSL schemaVersion"},
        {R"({"schemaVersion":2,"operation":"buffer","parameters":{"distance":1,"unit":"m"}})",
         "Unsupported GIS operation DSL schemaVersion"},
        {R"({"schemaVersion":1.5,"operation":"buffer","parameters":{"distance":1,"unit":"m"}})",
         "Unsupported GIS operation DSL schemaVersion"},
        {R"({"schemaVersion":"1","operation":"buffer","parameters":{"distance":1,"unit":"m"}})",
         "Unsupported GIS operation DSL schemaVersion"},
        {R"({"schemaVersion":1,"operation":"Buffer","parameters":{}})", "Operation 'Buffer' is not allow-listed"},
        {R"({"schemaVersion":1,"parameters":{}})", "Operation '' is not allow-listed"},
        {R"({"schemaVersion":1,"operation":"buffer"})", "Missing parameter 'distance'"},
        {R"({"schemaVersion":1,"operation":"buffer","parameters":{"distance":1}})", "Missing parameter 'unit'"},
        {R"({"schemaVersion":1,"operation":"buffer","parameters":{"distance":"1","unit":"m"}})",
         "Parameter 'distance' must be number"},
        {R"({"schemaVersion":1,"operation":"buffer","parameters":{"distance":1,"unit":"m","segments":2.5}})",
         "Parameter 'segments' must be integer"},
        {R"({"schemaVersion":1,"operation":"buffer","parameters":{"distance":1,"unit":"m","segments":null}})",
         "Parameter 'segments' must be integer"},
        {R"({"schemaVersion":1,"operation":"buffer","parameters":{"distance":1,"unit":"m","segments":1e19}})",
         "Parameter 'segments' must be integer"},
        {R"({"schemaVersion":1,"operation":"buffer","parameters":{"distance":1,"unit":5}})",
         "Parameter 'unit' must be string"},
        {R"({"schemaVersion":1,"operation":"aggregate","parameters":{"metrics":{},"groupBy":["a",1]}})",
         "Parameter 'groupBy' must be string-array"},
        {R"({"schemaVersion":1,"operation":"aggregate","parameters":{"metrics":[]}})",
         "Parameter 'metrics' must be object"},
        {R"({"schemaVersion":1,"operation":"filter","parameters":{"expression":"a","zeta":1,"alpha":2}})",
         "Unknown parameter 'alpha'"},
        {R"({"schemaVersion":1,"operation":"filter","parameters":{"expression":true,"alpha":2}})",
         "Parameter 'expression' must be string"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseError(QByteArray(c.json)), QString::fromUtf8(c.message)) << c.json;
}

TEST(GisOperationCatalogTest, AcceptedValues)
{
    const char* accepted[] = {
        R"({"schemaVersion":1.0,"operation":"buffer","parameters":{"distance":-2.5,"unit":"m","segments":3.0}})",
        R"({"schemaVersion":1,"operation":"buffer","parameters":{"distance":0,"unit":"","segments":-9007199254740992}})",
        R"({"schemaVersion":1,"operation":"aggregate","parameters":{"metrics":{"n":"count"},"groupBy":[]}})",
        R"({"schemaVersion":1,"operation":"intersection","parameters":{"left":"a","right":"b"}})",
    };
    for (const char* json : accepted)
        EXPECT_EQ(parseError(QByteArray(json)), QStringLiteral("<accepted>")) << json;
}
