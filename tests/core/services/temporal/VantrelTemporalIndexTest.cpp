#include "core/services/temporal/VantrelTemporalIndex.h"

#include "TemporalTestSupport.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Vantrel::Core::Temporal::Tests;

namespace {

const wchar_t* const kBatchJson =
    LR"({"columns":[{"name":"id","type":1,"values":[1,2,3,4]},)"
    LR"({"name":"from","values":["2024-01-03T00:00:00Z","2024-01-01T00:00:00.500Z",null,"2024-01-02T00:00:00Z"]},)"
    LR"({"name":"to","values":["2024-01-04T00:00:00Z","2024-01-01T12:00:00Z","2024-01-01T00:00:00Z","2024-01-02T06:00:00Z"]}],)"
    LR"("crs":"EPSG:4326"})";

QString lastError()
{
    return wideResult(VantrelTemporalIndex_LastError);
}

struct Batch
{
    VantrelFeatureBatch* handle = VantrelFeatureBatch_FromJson(kBatchJson);
    ~Batch() { VantrelFeatureBatch_Destroy(handle); }
};

struct Index
{
    VantrelTemporalIndex* handle = nullptr;
    ~Index() { VantrelTemporalIndex_Destroy(handle); }
};

// The response carries its own duration, whose digit count may differ between a
// size query and the copy: one call into a roomy buffer.
QString query(const VantrelTemporalIndex* index, const QString& json)
{
    const std::wstring text = wide(json);
    std::vector<wchar_t> buffer(4096, L'#');
    const int length = VantrelTemporalIndex_QueryJson(index, text.c_str(), buffer.data(), int(buffer.size()));
    if (length < 0)
        return QString();
    EXPECT_LT(length, int(buffer.size()));
    return QString::fromWCharArray(buffer.data(), length);
}

QString capabilities(const VantrelTemporalIndex* index)
{
    return wideResult(
        [&](wchar_t* buffer, int capacity) { return VantrelTemporalIndex_CapabilitiesJson(index, buffer, capacity); });
}

} // namespace

TEST(VantrelTemporalIndexTest, IntervalIndexAnswersQueriesAndCapabilities)
{
    Index index;
    {
        Batch batch;
        ASSERT_NE(batch.handle, nullptr);
        index.handle = VantrelTemporalIndex_Create(
            batch.handle, LR"({"mode":"interval","startField":"from","endField":"to"})");
        ASSERT_NE(index.handle, nullptr) << lastError().toStdString();
    } // the index keeps its own reference to the batch data

    // The elapsed time varies from run to run; the rest of the text is fixed.
    QString text = query(index.handle,
                         QStringLiteral(R"({"startUtc":"2024-01-01T12:00:00.000Z","endUtc":"2024-01-02T00:00:00Z"})"));
    text.replace(QRegularExpression(QStringLiteral(R"("elapsedMicroseconds":\d+)")),
                 QStringLiteral(R"("elapsedMicroseconds":0)"));
    EXPECT_EQ(text,
              QStringLiteral(R"({"elapsedMicroseconds":0,"examinedEntries":2,"matchCount":2,"rowIndices":[1,3]})"));

    const QJsonObject result =
        parsed(query(index.handle, QStringLiteral(R"({"startUtc":"2024-01-01T12:00:00Z","endUtc":"2024-01-03T00:00:00Z"})")));
    EXPECT_EQ(result.value(QStringLiteral("rowIndices")).toArray(), (QJsonArray{0, 1, 3}));
    EXPECT_EQ(result.value(QStringLiteral("matchCount")).toInteger(), 3);
    EXPECT_EQ(result.value(QStringLiteral("examinedEntries")).toInteger(), 3);

    EXPECT_EQ(capabilities(index.handle),
              QStringLiteral(R"({"enabled":true,"endField":"to","indexed":true,"indexedFeatureCount":3,)"
                             R"("maximumUtc":"2024-01-04T00:00:00.000Z","minimumUtc":"2024-01-01T00:00:00.500Z",)"
                             R"("mode":"interval","nullFeatureCount":1,"startField":"from","supportsInstant":true,)"
                             R"("supportsInterval":true,"timeZone":"UTC"})"));
}

TEST(VantrelTemporalIndexTest, OptionsAreReadLeniently)
{
    Batch batch;
    struct Case
    {
        const wchar_t* options;
        const char* mode;
        const char* endField;
    };
    const Case cases[] = {
        {LR"({"mode":"Interval","startField":"from","endField":"to"})", "instant", "from"}, // case-sensitive
        {LR"({"startField":"from","endField":"nope"})", "instant", "from"},
        {LR"({"mode":"interval","startField":"from","endField":"to","allowNull":"no"})", "interval", "to"},
    };
    for (const Case& c : cases) {
        Index index;
        index.handle = VantrelTemporalIndex_Create(batch.handle, c.options);
        ASSERT_NE(index.handle, nullptr) << lastError().toStdString();
        const QJsonObject json = parsed(capabilities(index.handle));
        EXPECT_EQ(json.value(QStringLiteral("mode")).toString(), QLatin1String(c.mode));
        EXPECT_EQ(json.value(QStringLiteral("endField")).toString(), QLatin1String(c.endField));
    }
}

TEST(VantrelTemporalIndexTest, CreateFailuresLeaveTheMessage)
{
    Batch batch;
    struct Case
    {
        bool withBatch;
        const wchar_t* options;
        const char* message;
    };
    const Case cases[] = {
        {false, LR"({"startField":"from"})", "FeatureBatch is null."},
        {true, L"not json", "Temporal start field is required."},
        {true, nullptr, "Temporal start field is required."},
        {true, L"[1,2]", "Temporal start field is required."},
        {true, LR"({"startField":"from","allowNull":false})", "Temporal field contains null values."},
        {true, LR"({"startField":"id"})", "Temporal feature contains an invalid time range."},
    };
    for (const Case& c : cases) {
        VantrelTemporalIndex* index = VantrelTemporalIndex_Create(c.withBatch ? batch.handle : nullptr, c.options);
        EXPECT_EQ(index, nullptr);
        VantrelTemporalIndex_Destroy(index);
        EXPECT_EQ(lastError(), QLatin1String(c.message));
        EXPECT_EQ(lastError(), QLatin1String(c.message)) << "reading clears nothing";
    }
}

TEST(VantrelTemporalIndexTest, QueryFailures)
{
    Batch batch;
    Index index;
    index.handle = VantrelTemporalIndex_Create(batch.handle, LR"({"startField":"from"})");
    ASSERT_NE(index.handle, nullptr);

    wchar_t buffer[8] = L"#######";
    EXPECT_EQ(VantrelTemporalIndex_QueryJson(index.handle, LR"({"startUtc":"2024-01-01T00:00:00Z"})", buffer, 8), -1);
    EXPECT_EQ(buffer[0], L'#');
    EXPECT_EQ(lastError(), QStringLiteral("Temporal query range is invalid."));
    EXPECT_EQ(VantrelTemporalIndex_QueryJson(index.handle, LR"({"startUtc":"2024-01-01","endUtc":"someday"})",
                                             nullptr, 0),
              -1);

    // A null index fails as such whatever the query.
    for (const wchar_t* json : {static_cast<const wchar_t*>(nullptr), L"{}", L"[", LR"({"startUtc":"x"})"}) {
        EXPECT_EQ(VantrelTemporalIndex_QueryJson(nullptr, json, nullptr, 0), -1);
        EXPECT_EQ(lastError(), QStringLiteral("Temporal index is null."));
    }
    EXPECT_EQ(VantrelTemporalIndex_CapabilitiesJson(nullptr, nullptr, 0), -1);
    EXPECT_EQ(lastError(), QStringLiteral("Temporal index is null."));

    // A successful call clears the error.
    EXPECT_GT(VantrelTemporalIndex_CapabilitiesJson(index.handle, nullptr, 0), 0);
    EXPECT_EQ(lastError(), QString());
}

TEST(VantrelTemporalIndexTest, SmallBuffersGetTruncatedText)
{
    Batch batch;
    Index index;
    index.handle = VantrelTemporalIndex_Create(batch.handle, LR"({"startField":"from"})");
    const QString full = capabilities(index.handle);
    ASSERT_FALSE(full.isEmpty());

    wchar_t one[1] = {L'#'};
    EXPECT_EQ(VantrelTemporalIndex_CapabilitiesJson(index.handle, one, 1), full.size());
    EXPECT_EQ(one[0], L'\0');

    wchar_t five[5];
    EXPECT_EQ(VantrelTemporalIndex_CapabilitiesJson(index.handle, five, 5), full.size());
    EXPECT_EQ(QString::fromWCharArray(five), full.left(4));

    wchar_t untouched[2] = {L'#', L'#'};
    EXPECT_EQ(VantrelTemporalIndex_CapabilitiesJson(index.handle, untouched, 0), full.size());
    EXPECT_EQ(VantrelTemporalIndex_CapabilitiesJson(index.handle, untouched, -3), full.size());
    EXPECT_EQ(untouched[0], L'#');
}
