#include "core/services/semantic/VantrelSpatialEmbeddingIndex.h"

#include "tests/core/services/temporal/TemporalTestSupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace Vantrel::Core::Temporal::Tests;

namespace {

QString lastError()
{
    return wideResult(VantrelSpatialEmbeddingIndex_LastError);
}

struct Index
{
    Index(int dimensions = 3, int bits = 8)
        : handle(VantrelSpatialEmbeddingIndex_Create(dimensions, bits))
    {
    }
    ~Index() { VantrelSpatialEmbeddingIndex_Destroy(handle); }
    VantrelSpatialEmbeddingIndex* handle;
};

int add(VantrelSpatialEmbeddingIndex* index, const QString& json)
{
    return VantrelSpatialEmbeddingIndex_AddJson(index, wide(json).c_str());
}

QString query(const VantrelSpatialEmbeddingIndex* index, const QString& json)
{
    const std::wstring text = wide(json);
    return wideResult([&](wchar_t* buffer, int capacity) {
        return VantrelSpatialEmbeddingIndex_QueryJson(index, text.c_str(), buffer, capacity);
    });
}

QString recordJson(const char* id, const char* extra = "")
{
    return QStringLiteral(R"({"id":"%1","embedding":[1,2,3],"extent":[0,0,10,10],"crs":"EPSG:4326"%2})")
        .arg(QLatin1String(id), QLatin1String(extra));
}

const QString kQuery = QStringLiteral(R"({"embedding":[1,2,3],"extent":[-5,-5,5,5],"crs":"epsg:4326")");

} // namespace

TEST(VantrelSpatialEmbeddingIndexTest, AddAndQuery)
{
    Index index;
    ASSERT_NE(index.handle, nullptr);
    EXPECT_EQ(add(index.handle, QStringLiteral(R"({"id":"tile-7","embedding":[1,2,3],"extent":[10,20,0,0],)"
                                               R"("crs":" EPSG:4326 ","metadata":{"zoom":7,"name":"harbour"}})")),
              1)
        << lastError().toStdString();
    EXPECT_EQ(add(index.handle, recordJson("other", R"(,"time":{"startUtc":"2024-01-01T00:00:00Z","endUtc":"2024-01-31T00:00:00Z"})")), 1);

    EXPECT_EQ(query(index.handle, kQuery + QStringLiteral("}")),
              QStringLiteral(R"({"bucketCount":1,"candidateBudgetReached":false,"candidatesExamined":2,)"
                             R"("crsRejected":0,"matches":[)"
                             R"({"crs":"EPSG:4326","extent":[0,0,10,10],"id":"other","metadata":{},"similarity":1},)"
                             R"({"crs":" EPSG:4326 ","extent":[0,0,10,20],"id":"tile-7",)"
                             R"("metadata":{"name":"harbour","zoom":7},"similarity":1}],)"
                             R"("spatialRejected":0,"temporalRejected":0})"));

    // A time filter refuses the record without a time range.
    const QJsonObject timed = parsed(query(
        index.handle, kQuery + QStringLiteral(R"(,"time":{"startUtc":"2024-01-31T00:00:00Z","endUtc":"2024-02-01T00:00:00Z"}})")));
    EXPECT_EQ(timed.value(QStringLiteral("temporalRejected")).toInteger(), 1);
    EXPECT_EQ(timed.value(QStringLiteral("matches")).toArray().size(), 1);
}

TEST(VantrelSpatialEmbeddingIndexTest, QueryMembersAreRead)
{
    Index index;
    for (const char* id : {"a", "b", "c"})
        ASSERT_EQ(add(index.handle, recordJson(id)), 1);
    struct Case
    {
        const char* members;
        int matches;
        bool budgetReached;
    };
    const Case cases[] = {
        {R"(})", 3, false},
        {R"(,"maximumResults":2})", 2, false},
        {R"(,"candidateBudget":2})", 2, true},
        {R"(,"maximumResults":null})", 3, false}, // null reads as missing
        {R"(,"minimumSimilarity":1.5})", 0, false},
        {R"(,"time":{"endUtc":"2024-01-01T00:00:00Z"}})", 3, false}, // no start: no time range
    };
    for (const Case& c : cases) {
        const QJsonObject result = parsed(query(index.handle, kQuery + QLatin1String(c.members)));
        EXPECT_EQ(result.value(QStringLiteral("matches")).toArray().size(), c.matches) << c.members;
        EXPECT_EQ(result.value(QStringLiteral("candidateBudgetReached")).toBool(), c.budgetReached) << c.members;
    }
}

TEST(VantrelSpatialEmbeddingIndexTest, AddFailures)
{
    Index index;
    struct Case
    {
        QString json;
        const char* message;
    };
    const Case cases[] = {
        {QStringLiteral("not json"), "Semantic payload must be a JSON object"},
        {QStringLiteral("[1,2,3]"), "Semantic payload must be a JSON object"},
        {QString(), "Semantic payload must be a JSON object"},
        {QStringLiteral(R"({"id":"a","embedding":[1,2,3],"extent":[0,0,1],"crs":"EPSG:4326"})"),
         "Extent must contain xmin, ymin, xmax, ymax"},
        {QStringLiteral(R"({"id":"a","embedding":[1,2,3],"extent":"0,0,1,1","crs":"EPSG:4326"})"),
         "Extent must contain xmin, ymin, xmax, ymax"},
        {QStringLiteral(R"({"id":"a","embedding":[1,2,3],"crs":"EPSG:4326"})"),
         "Extent must contain xmin, ymin, xmax, ymax"},
        {QStringLiteral(R"({"id":"a","embedding":[1,1e39,3],"extent":[0,0,1,1],"crs":"EPSG:4326"})"),
         "Embedding values must be finite"},
        {QStringLiteral(R"({"id":"a","embedding":[0,0,0],"extent":[0,0,1,1],"crs":"EPSG:4326"})"),
         "Embedding cannot be a zero vector"},
        {QStringLiteral(R"({"id":"a","embedding":[1,2,3,4],"extent":[0,0,1,1],"crs":"EPSG:4326"})"),
         "Embedding dimension does not match the index"},
        {QStringLiteral(R"({"id":"a","embedding":"1,2,3","extent":[0,0,1,1],"crs":"EPSG:4326"})"),
         "Embedding dimension does not match the index"},
        {QStringLiteral(R"({"id":7,"embedding":[1,2,3],"extent":[0,0,1,1],"crs":"EPSG:4326"})"),
         "Embedding record id cannot be empty"},
        {recordJson("a", R"(,"time":{"startUtc":"2024-01-01T00:00:00Z"})"), "Embedding record time range is invalid"},
        {recordJson("a", R"(,"time":{"startUtc":"yesterday","endUtc":"2024-01-01T00:00:00Z"})"),
         "Embedding record time range is invalid"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(add(index.handle, c.json), 0) << c.message;
        EXPECT_EQ(lastError(), QLatin1String(c.message)) << c.json.toStdString();
    }
    // Non-number elements read as 0.
    EXPECT_EQ(add(index.handle, QStringLiteral(R"({"id":"z","embedding":[1,"x",null],"extent":[0,0,"a",1],"crs":"c"})")), 1);
    EXPECT_EQ(lastError(), QString());

    // The payload is read before the handle is checked, the handle before the record.
    EXPECT_EQ(VantrelSpatialEmbeddingIndex_AddJson(nullptr, L"[]"), 0);
    EXPECT_EQ(lastError(), QStringLiteral("Semantic payload must be a JSON object"));
    EXPECT_EQ(VantrelSpatialEmbeddingIndex_AddJson(nullptr, L"{}"), 0);
    EXPECT_EQ(lastError(), QStringLiteral("Spatial embedding index is null"));
}

TEST(VantrelSpatialEmbeddingIndexTest, QueryFailures)
{
    Index index;
    struct Case
    {
        const VantrelSpatialEmbeddingIndex* handle;
        QString json;
        const char* message;
    };
    const Case cases[] = {
        {index.handle, QStringLiteral("{"), "Semantic payload must be a JSON object"},
        {nullptr, QStringLiteral(R"({"embedding":[1,2,3]})"), "Extent must contain xmin, ymin, xmax, ymax"},
        {nullptr, kQuery + QStringLiteral("}"), "Spatial embedding index is null"},
        {index.handle, kQuery + QStringLiteral(R"(,"candidateBudget":0})"), "Result and candidate limits must be positive"},
        {index.handle, QStringLiteral(R"({"embedding":[1,2,3],"extent":[0,0,1,1]})"),
         "Spatial embedding query requires an explicit CRS"},
        {index.handle, kQuery + QStringLiteral(R"(,"time":{"startUtc":"2024-01-01T00:00:00Z"}})"),
         "Spatial embedding query time range is invalid"},
        // A wrongly typed limit is refused by name, never read as the default.
        {index.handle, kQuery + QStringLiteral(R"(,"minimumSimilarity":"0.99"})"), "minimumSimilarity must be a number"},
        {index.handle, kQuery + QStringLiteral(R"(,"minimumSimilarity":[0.99]})"), "minimumSimilarity must be a number"},
        {index.handle, kQuery + QStringLiteral(R"(,"maximumResults":"abc"})"), "maximumResults must be an integer"},
        {index.handle, kQuery + QStringLiteral(R"(,"maximumResults":1.5})"), "maximumResults must be an integer"},
        {index.handle, kQuery + QStringLiteral(R"(,"candidateBudget":"2"})"), "candidateBudget must be an integer"},
        {index.handle, kQuery + QStringLiteral(R"(,"candidateBudget":1e300})"), "candidateBudget must be an integer"},
    };
    for (const Case& c : cases) {
        wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
        EXPECT_EQ(VantrelSpatialEmbeddingIndex_QueryJson(c.handle, wide(c.json).c_str(), buffer, 4), -1);
        EXPECT_EQ(buffer[0], L'#');
        EXPECT_EQ(lastError(), QLatin1String(c.message)) << c.json.toStdString();
    }
}

TEST(VantrelSpatialEmbeddingIndexTest, CreateFailures)
{
    EXPECT_EQ(VantrelSpatialEmbeddingIndex_Create(0, 8), nullptr);
    EXPECT_EQ(lastError(), QStringLiteral("Embedding dimensions must be positive"));
    EXPECT_EQ(VantrelSpatialEmbeddingIndex_Create(3, 17), nullptr);
    EXPECT_EQ(lastError(), QStringLiteral("Signature bits must be between 1 and 16"));
    EXPECT_EQ(lastError(), QStringLiteral("Signature bits must be between 1 and 16")) << "reading clears nothing";
    VantrelSpatialEmbeddingIndex_Destroy(nullptr);
    EXPECT_EQ(lastError(), QStringLiteral("Signature bits must be between 1 and 16")) << "destroy clears nothing";
    Index index;
    EXPECT_EQ(lastError(), QString());
}
