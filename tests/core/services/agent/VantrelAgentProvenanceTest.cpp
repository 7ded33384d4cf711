#include "core/services/agent/VantrelAgentProvenance.h"

#include "core/services/agent/AgentExecutionProvenanceStore.h"

#include "AgentTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Vantrel::Core::Agent;
using namespace Vantrel::Core::Agent::Tests;

namespace {

QString appendRequest(const QString& executionId)
{
    return QStringLiteral(
               R"({"executionId":"%1","plan":{"schemaVersion":1,"operation":"buffer","parameters":{"distance":10,"unit":"meters","segments":8}},)"
               R"("inputSha256":{"roads":"%2"},"componentVersions":{"host":"2.1"},"outputSha256":"%3",)"
               R"("validationAudit":{"code":"agent.validation.allowed","decision":"allow","schemaVersion":1},"diagnostics":["ok"]})")
        .arg(executionId, hexDigest('a'), hexDigest('b'));
}

// Appending is not repeatable, so there is no size query: one large buffer.
QString append(VantrelAgentProvenanceStore* store, const QString& request)
{
    const std::wstring text = wide(request);
    std::vector<wchar_t> buffer(65536, L'#');
    const int length = VantrelAgentProvenance_AppendJson(store, text.c_str(), buffer.data(), int(buffer.size()));
    if (length < 0) {
        EXPECT_EQ(buffer[0], L'#') << "buffer written on failure";
        return QString();
    }
    EXPECT_LT(length, int(buffer.size()));
    return QString::fromWCharArray(buffer.data(), length);
}

QString provenanceLastError()
{
    return wideResult(VantrelAgentProvenance_LastError);
}

struct StoreHandle
{
    VantrelAgentProvenanceStore* handle = VantrelAgentProvenance_Create();
    ~StoreHandle() { VantrelAgentProvenance_Destroy(handle); }
};

} // namespace

TEST(VantrelAgentProvenanceTest, AppendAndExport)
{
    StoreHandle store;
    ASSERT_NE(store.handle, nullptr);
    const QString record = append(store.handle, appendRequest(QStringLiteral("run-1")));
    ASSERT_FALSE(record.isNull()) << provenanceLastError().toStdString();
    const QJsonObject object = QJsonDocument::fromJson(record.toUtf8()).object();
    EXPECT_EQ(object.value(QStringLiteral("sequence")).toInteger(), 1);
    EXPECT_EQ(object.value(QStringLiteral("normalizedPlan")).toString().toUtf8(),
              GisOperationCatalog::serialize(bufferPlan()));
    EXPECT_EQ(object.value(QStringLiteral("validationAudit")).toObject().value(QStringLiteral("decision")).toString(),
              QStringLiteral("allow"));
    append(store.handle, appendRequest(QStringLiteral("run-2")));

    const QString exported = wideResult(
        [&store](wchar_t* b, int c) { return VantrelAgentProvenance_ExportJson(store.handle, b, c); });
    const AgentExecutionProvenanceStore imported = AgentExecutionProvenanceStore::importJson(exported.toUtf8());
    ASSERT_EQ(imported.records().size(), 2);
    EXPECT_EQ(QString::fromUtf8(QJsonDocument(imported.records().at(0).toJson()).toJson(QJsonDocument::Compact)),
              record);
    EXPECT_EQ(imported.exportJson(), exported.toUtf8());
}

TEST(VantrelAgentProvenanceTest, Failures)
{
    StoreHandle store;
    append(store.handle, appendRequest(QStringLiteral("run-1")));
    struct Case
    {
        bool nullHandle;
        QString request;
        const char* message;
    };
    QString wrongOutput = appendRequest(QStringLiteral("run-2"));
    wrongOutput.replace(hexDigest('b'), QStringLiteral("B"));
    const Case cases[] = {
        {true, QStringLiteral("garbage"), "Append request must be JSON"},
        {true, QStringLiteral(R"({"plan":{}})"), "Unsupported GIS operation DSL schemaVersion"},
        {true, appendRequest(QStringLiteral("run-2")), "Provenance store is null"},
        {false, QString(), "Append request must be JSON"},
        {false, appendRequest(QStringLiteral("run-1")), "Execution ID must be unique"},
        {false, appendRequest(QString()), "Execution ID is required"},
        {false, wrongOutput, "Output SHA-256 must contain 64 lowercase hexadecimal characters"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(append(c.nullHandle ? nullptr : store.handle, c.request), QString()) << c.message;
        EXPECT_EQ(provenanceLastError(), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(VantrelAgentProvenance_ExportJson(nullptr, nullptr, 0), -1);
    EXPECT_EQ(provenanceLastError(), QStringLiteral("Provenance store is null"));

    VantrelAgentProvenanceStore* other = VantrelAgentProvenance_Create();
    EXPECT_EQ(VantrelAgentProvenance_LastError(nullptr, 0), 0) << "Create clears the last error";
    VantrelAgentProvenance_Destroy(other);
    VantrelAgentProvenance_Destroy(nullptr);

    const QString exported = wideResult(
        [&store](wchar_t* b, int c) { return VantrelAgentProvenance_ExportJson(store.handle, b, c); });
    EXPECT_EQ(AgentExecutionProvenanceStore::importJson(exported.toUtf8()).records().size(), 1);
}

TEST(VantrelAgentProvenanceTest, SizeQueryThenBufferAppendsOnce)
{
    StoreHandle store;
    const std::wstring request = wide(appendRequest(QStringLiteral("run-1")));
    const int size = VantrelAgentProvenance_AppendJson(store.handle, request.c_str(), nullptr, 0);
    ASSERT_GT(size, 0) << provenanceLastError().toStdString();
    // A too-small buffer truncates and keeps the record too.
    wchar_t small[4];
    EXPECT_EQ(VantrelAgentProvenance_AppendJson(store.handle, request.c_str(), small, 4), size);
    std::vector<wchar_t> buffer(std::size_t(size) + 1, L'#');
    ASSERT_EQ(VantrelAgentProvenance_AppendJson(store.handle, request.c_str(), buffer.data(), size + 1), size)
        << provenanceLastError().toStdString();
    const QJsonObject record = QJsonDocument::fromJson(QString::fromWCharArray(buffer.data(), size).toUtf8()).object();
    EXPECT_EQ(record.value(QStringLiteral("sequence")).toInteger(), 1);
    EXPECT_EQ(record.value(QStringLiteral("executionId")).toString(), QStringLiteral("run-1"));
    EXPECT_EQ(reinterpret_cast<AgentExecutionProvenanceStore*>(store.handle)->records().size(), 1);

    // The kept record was handed out: the same request again is a new append.
    EXPECT_EQ(VantrelAgentProvenance_AppendJson(store.handle, request.c_str(), buffer.data(), size + 1), -1);
    EXPECT_EQ(provenanceLastError(), QStringLiteral("Execution ID must be unique"));

    // A different request in between drops the kept record.
    const std::wstring second = wide(appendRequest(QStringLiteral("run-2")));
    ASSERT_GT(VantrelAgentProvenance_AppendJson(store.handle, second.c_str(), nullptr, 0), 0);
    EXPECT_FALSE(append(store.handle, appendRequest(QStringLiteral("run-3"))).isNull());
    EXPECT_EQ(VantrelAgentProvenance_AppendJson(store.handle, second.c_str(), buffer.data(), size + 1), -1);
    EXPECT_EQ(provenanceLastError(), QStringLiteral("Execution ID must be unique"));
    EXPECT_EQ(reinterpret_cast<AgentExecutionProvenanceStore*>(store.handle)->records().size(), 3);
}
