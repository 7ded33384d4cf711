#include "core/services/agent/VantrelGisOperation.h"

#include "AgentTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cwchar>

using namespace Vantrel::Core::Agent;
using namespace Vantrel::Core::Agent::Tests;

namespace {

const wchar_t* const kPlan =
    LR"({"operation":"buffer","parameters":{"unit":"meters","distance":10,"segments":8},"schemaVersion":1})";

QString validate(const QString& request, int* length = nullptr)
{
    const std::wstring text = wide(request);
    return wideResult([&text](wchar_t* b, int c) { return VantrelGisOperation_ValidateJson(text.c_str(), b, c); },
                      length);
}

QString catalogError()
{
    return wideResult(VantrelGisOperation_LastError);
}

QString validationError()
{
    return wideResult(VantrelGisOperation_ValidationLastError);
}

QString request(const char* rest)
{
    return QStringLiteral(R"({"plan":)") + QString::fromWCharArray(kPlan) + QString::fromUtf8(rest) +
           QLatin1Char('}');
}

} // namespace

TEST(VantrelGisOperationTest, CatalogJsonFollowsTheBufferConvention)
{
    const QString schema = GisOperationCatalog::schemaJson();
    EXPECT_EQ(VantrelGisOperation_CatalogJson(nullptr, 0), schema.size());
    wchar_t small[16];
    std::wmemset(small, L'#', 16);
    EXPECT_EQ(VantrelGisOperation_CatalogJson(small, 10), schema.size());
    EXPECT_EQ(QString::fromWCharArray(small), schema.left(9));
    EXPECT_EQ(small[10], L'#');
    EXPECT_EQ(VantrelGisOperation_CatalogJson(small, -3), schema.size());
    EXPECT_EQ(wideResult(VantrelGisOperation_CatalogJson), schema);
}

TEST(VantrelGisOperationTest, NormalizeJsonAndItsLastError)
{
    wchar_t untouched[8];
    std::wmemset(untouched, L'#', 8);
    EXPECT_EQ(VantrelGisOperation_NormalizeJson(nullptr, untouched, 8), -1);
    EXPECT_EQ(untouched[0], L'#');
    EXPECT_EQ(catalogError(), QStringLiteral("GIS operation plan must be a JSON object"));
    EXPECT_EQ(catalogError(), QStringLiteral("GIS operation plan must be a JSON object")) << "reading keeps it";

    // Validation keeps its own error.
    EXPECT_EQ(validate(QStringLiteral("[]")), QString());
    EXPECT_EQ(catalogError(), QStringLiteral("GIS operation plan must be a JSON object"));
    EXPECT_EQ(validationError(), QStringLiteral("Validation request must be a JSON object"));

    const QString normalized = wideResult(
        [](wchar_t* b, int c) { return VantrelGisOperation_NormalizeJson(kPlan, b, c); });
    EXPECT_EQ(normalized.toUtf8(), GisOperationCatalog::serialize(bufferPlan()));
    EXPECT_EQ(VantrelGisOperation_LastError(nullptr, 0), 0);
    EXPECT_EQ(validationError(), QStringLiteral("Validation request must be a JSON object"));

    const wchar_t* nonAscii =
        LR"({"operation":"filter","parameters":{"expression":"name = 'Zürich 🌍'"},"schemaVersion":1})";
    const QString text =
        wideResult([nonAscii](wchar_t* b, int c) { return VantrelGisOperation_NormalizeJson(nonAscii, b, c); });
    EXPECT_TRUE(text.contains(QStringLiteral(u"Z\u00fcrich \U0001F30D"))) << text.toStdString();

    EXPECT_EQ(VantrelGisOperation_NormalizeJson(LR"({"schemaVersion":1,"operation":"buffer","parameters":{"distance":1}})",
                                                nullptr, 0),
              -1);
    EXPECT_EQ(catalogError(), QStringLiteral("Missing parameter 'unit'"));
}

TEST(VantrelGisOperationTest, ValidateJsonResponses)
{
    int length = 0;
    const QString allowed = validate(request(R"(,"permissions":["gis.execute.buffer"])"), &length);
    EXPECT_EQ(allowed,
              QStringLiteral(R"({"allowed":true,"audit":{"code":"agent.validation.allowed","decision":"allow",)"
                             R"("operation":"buffer","operationId":"%1","schemaVersion":1},)"
                             R"("code":"agent.validation.allowed","message":"Plan passed schema, permission, SQL, )"
                             R"(resource, and confirmation policy","operationId":"%1","status":"allowed"})")
                  .arg(QLatin1String(kBufferPlanId)));
    EXPECT_EQ(length, allowed.size());
    EXPECT_EQ(VantrelGisOperation_ValidationLastError(nullptr, 0), 0);

    struct Case
    {
        const char* rest;
        const char* code;
        const char* status;
    };
    const Case cases[] = {
        {"", "agent.permission.denied", "denied"},
        {R"(,"permissions":"gis.execute.buffer")", "agent.permission.denied", "denied"},
        {R"(,"permissions":["gis.execute.buffer"],"allowedOperations":["filter"])", "agent.operation.denied",
         "denied"},
        {R"(,"permissions":["gis.execute.buffer"],"allowedOperations":[])", "agent.validation.allowed", "allowed"},
        {R"(,"permissions":["gis.execute.buffer"],"sql":"SELECT '--', 1; DROP TABLE t")", "agent.sql.read_only",
         "denied"},
        {R"(,"permissions":["gis.execute.buffer"],"budget":{"maximumOutputRows":100},"estimatedUsage":{"outputRows":120})",
         "agent.resource.denied", "denied"},
        // A fractional count is no limit of its kind: the budget is invalid.
        {R"(,"permissions":["gis.execute.buffer"],"budget":{"maximumOutputRows":100.5},"estimatedUsage":{"outputRows":120})",
         "agent.resource.denied", "denied"},
        {R"(,"permissions":["gis.execute.buffer"],"budget":{"maximumMemoryBytes":-1})", "agent.resource.denied",
         "denied"},
        {R"(,"permissions":["gis.execute.buffer"],"budget":{"maximumSpatialArea":2.5},"estimatedUsage":{"spatialArea":3})",
         "agent.resource.denied", "denied"},
        {R"(,"permissions":["gis.execute.buffer"],"confirmationRequiredOperations":["buffer"])",
         "agent.confirmation.required", "confirmation-required"},
        {R"(,"permissions":["gis.execute.buffer"],"confirmationRequiredOperations":["buffer"],"confirmed":true)",
         "agent.validation.allowed", "allowed"},
    };
    for (const Case& c : cases) {
        const QJsonObject response = QJsonDocument::fromJson(validate(request(c.rest)).toUtf8()).object();
        EXPECT_EQ(response.value(QStringLiteral("code")).toString(), QString::fromUtf8(c.code)) << c.rest;
        EXPECT_EQ(response.value(QStringLiteral("status")).toString(), QString::fromUtf8(c.status)) << c.rest;
        EXPECT_EQ(response.value(QStringLiteral("allowed")).toBool(), QByteArray(c.status) == "allowed");
        EXPECT_EQ(response.value(QStringLiteral("operationId")).toString(), QLatin1String(kBufferPlanId));
        const QJsonObject audit = response.value(QStringLiteral("audit")).toObject();
        EXPECT_EQ(audit.contains(QStringLiteral("resourceCode")), QByteArray(c.code) == "agent.resource.denied");
    }
}

TEST(VantrelGisOperationTest, BudgetValuesOfTheWrongKindMakeTheBudgetInvalid)
{
    const QString invalidBudget = QStringLiteral(
        "Resource policy rejected the operation: resource_policy.invalid_budget (observed=0, limit=0).");
    struct Case
    {
        const char* rest;
        const char* resourceCode; // empty: allowed
    };
    const Case cases[] = {
        {R"("budget":{"maximumMemoryBytes":1000},"estimatedUsage":{"memoryBytes":5000})", "resource_policy.memory_bytes_exceeded"},
        {R"("budget":{"maximumMemoryBytes":1000},"estimatedUsage":{"memoryBytes":500})", ""},
        {R"("budget":{"maximumMemoryBytes":1000},"estimatedUsage":{"memoryBytes":1e19})", "resource_policy.invalid_budget"},
        {R"("budget":{"maximumMemoryBytes":1000},"estimatedUsage":{"memoryBytes":9223372036854775808})", "resource_policy.invalid_budget"},
        {R"("budget":{"maximumMemoryBytes":1000},"estimatedUsage":{"memoryBytes":5000.5})", "resource_policy.invalid_budget"},
        {R"("budget":{"maximumMemoryBytes":1000},"estimatedUsage":{"memoryBytes":"5000"})", "resource_policy.invalid_budget"},
        {R"("budget":{"maximumMemoryBytes":1000},"estimatedUsage":{"memoryBytes":-5})", "resource_policy.invalid_budget"},
        {R"("budget":{"maximumMemoryBytes":9223372036854775807},"estimatedUsage":{"memoryBytes":9223372036854775807})", ""},
        {R"("budget":{"maximumSpatialArea":10},"estimatedUsage":{"spatialArea":"1e308"})", "resource_policy.invalid_budget"},
        {R"("budget":{"maximumSpatialArea":10},"estimatedUsage":{"spatialArea":1e308})", "resource_policy.spatial_area_exceeded"},
        {R"("budget":{"maximumSpatialArea":10},"estimatedUsage":{"spatialArea":9.5})", ""},
        {R"("budget":{"maximumMemoryBytes":-1.5})", "resource_policy.invalid_budget"},
        {R"("budget":{"maximumMemoryBytes":-1})", "resource_policy.invalid_budget"},
        {R"("budget":{"maximumRuntimeMilliseconds":"10"})", "resource_policy.invalid_budget"},
        {R"("budget":{"maximumNetworkBytes":null})", "resource_policy.invalid_budget"},
        {R"("budget":{"maximumSpatialArea":"10"})", "resource_policy.invalid_budget"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rest);
        const QString rest = QStringLiteral(R"(,"permissions":["gis.execute.buffer"],)") + QString::fromUtf8(c.rest);
        const QJsonObject response = QJsonDocument::fromJson(validate(request(rest.toUtf8().constData())).toUtf8()).object();
        const QString resourceCode =
            response.value(QStringLiteral("audit")).toObject().value(QStringLiteral("resourceCode")).toString();
        EXPECT_EQ(resourceCode, QString::fromUtf8(c.resourceCode));
        EXPECT_EQ(response.value(QStringLiteral("allowed")).toBool(), *c.resourceCode == '\0');
        if (QByteArray(c.resourceCode) == "resource_policy.invalid_budget") {
            EXPECT_EQ(response.value(QStringLiteral("message")).toString(), invalidBudget);
        }
    }
}

TEST(VantrelGisOperationTest, ValidateJsonFailures)
{
    struct Case
    {
        const wchar_t* request;
        const char* message;
    };
    const Case cases[] = {
        {nullptr, "Validation request must be a JSON object"},
        {L"{\"plan\":", "Validation request must be a JSON object"},
        {L"{}", "Unsupported GIS operation DSL schemaVersion"},
        {LR"({"plan":{"schemaVersion":1,"operation":"drop","parameters":{}},"permissions":["gis.execute.drop"]})",
         "Operation 'drop' is not allow-listed"},
    };
    for (const Case& c : cases) {
        wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
        EXPECT_EQ(VantrelGisOperation_ValidateJson(c.request, buffer, 4), -1) << c.message;
        EXPECT_EQ(buffer[0], L'#');
        EXPECT_EQ(validationError(), QString::fromUtf8(c.message));
    }
}
