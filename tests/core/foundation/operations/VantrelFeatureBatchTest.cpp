#include "core/foundation/operations/VantrelFeatureBatch.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::wstring wide(const char* utf8)
{
    return QString::fromUtf8(utf8).toStdWString();
}

QString lastError()
{
    const int length = VantrelFeatureBatch_LastError(nullptr, 0);
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
    EXPECT_EQ(VantrelFeatureBatch_LastError(buffer.data(), length + 1), length);
    return QString::fromWCharArray(buffer.data());
}

QString toJson(const VantrelFeatureBatch* batch)
{
    const int length = VantrelFeatureBatch_ToJson(batch, nullptr, 0);
    EXPECT_GE(length, 0);
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
    EXPECT_EQ(VantrelFeatureBatch_ToJson(batch, buffer.data(), length + 1), length);
    return QString::fromWCharArray(buffer.data());
}

// Leaves a failure in the calling thread's last error.
void failFromJson()
{
    EXPECT_EQ(VantrelFeatureBatch_FromJson(L"{\"columns\":[{\"name\":\"\"}]}"), nullptr);
}

struct BatchDeleter
{
    void operator()(VantrelFeatureBatch* batch) const { VantrelFeatureBatch_Destroy(batch); }
};
using Batch = std::unique_ptr<VantrelFeatureBatch, BatchDeleter>;

const char* const Sample = "{\"columns\":[{\"logicalType\":\"int64\",\"name\":\"id\",\"nullable\":false,\"type\":2,"
                           "\"values\":[1,2]},{\"logicalType\":\"\",\"name\":\"v\",\"nullable\":true,\"type\":4,"
                           "\"values\":[2.5,null]}],\"crs\":\"EPSG:3857\",\"geometryColumn\":\"\"}";

} // namespace

TEST(VantrelFeatureBatch, EmptyInputGivesAnEmptyBatch)
{
    const struct
    {
        const char* what;
        const wchar_t* json;
    } cases[] = {
        {"empty object", L"{}"},
        {"null pointer", nullptr},
        {"empty text", L""},
        {"blank text", L"  \n"},
    };
    for (const auto& c : cases) {
        failFromJson();
        Batch batch(VantrelFeatureBatch_FromJson(c.json));
        ASSERT_NE(batch, nullptr) << c.what;
        EXPECT_EQ(VantrelFeatureBatch_RowCount(batch.get()), 0) << c.what;
        EXPECT_EQ(lastError(), QString()) << c.what;
        EXPECT_EQ(toJson(batch.get()), QStringLiteral("{\"columns\":[],\"crs\":\"\",\"geometryColumn\":\"\"}"));
    }
}

TEST(VantrelFeatureBatch, UnreadableInputFailsWithTheReason)
{
    std::wstring deep = L"{\"columns\":[{\"name\":\"a\",\"values\":[";
    deep += std::wstring(1100, L'[') + std::wstring(1100, L']') + L"]}]}";
    const struct
    {
        const char* what;
        std::wstring json;
        const char* messageStart;
    } cases[] = {
        {"not JSON", L"not json at all", "FeatureBatch JSON is not valid: "},
        {"truncated", L"{\"columns\":[", "FeatureBatch JSON is not valid: "},
        {"values nested too deep", deep, "FeatureBatch JSON is not valid: "},
        {"JSON array", L"[1,2,3]", "FeatureBatch JSON must be an object"},
        {"columns a number", L"{\"columns\":5}", "FeatureBatch columns must be an array"},
        {"columns an object", L"{\"columns\":{\"name\":\"a\"}}", "FeatureBatch columns must be an array"},
        {"values a number", L"{\"columns\":[{\"name\":\"a\",\"values\":5}]}",
         "FeatureBatch column 0 member 'values' must be an array"},
        {"values a string", L"{\"columns\":[{\"name\":\"a\",\"values\":[]},{\"name\":\"b\",\"values\":\"1,2\"}]}",
         "FeatureBatch column 1 member 'values' must be an array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VantrelFeatureBatch_FromJson(c.json.c_str()), nullptr);
        EXPECT_TRUE(lastError().startsWith(QString::fromUtf8(c.messageStart))) << lastError().toStdString();
    }
}

TEST(VantrelFeatureBatch, RoundTripsCompactJson)
{
    Batch batch(VantrelFeatureBatch_FromJson(wide(Sample).c_str()));
    ASSERT_NE(batch, nullptr) << lastError().toStdString();
    EXPECT_EQ(VantrelFeatureBatch_RowCount(batch.get()), 2);
    EXPECT_EQ(toJson(batch.get()), QString::fromUtf8(Sample));
}

TEST(VantrelFeatureBatch, ReadsDefaultsForMissingOrMistypedMembers)
{
    Batch batch(VantrelFeatureBatch_FromJson(
        L"{ \"geometryColumn\": 5, \"crs\": [\"x\"], \"columns\": [ {\"name\":\"a\", \"values\":[\"x\", {\"k\":[1]}]},"
        L" {\"name\":\"b\", \"type\":\"2\", \"nullable\":\"no\", \"logicalType\":7, \"values\":[true, false]},"
        L" {\"name\":\"c\", \"type\":2.5, \"values\":[1, 2]} ] }"));
    ASSERT_NE(batch, nullptr) << lastError().toStdString();
    EXPECT_EQ(toJson(batch.get()),
              QStringLiteral("{\"columns\":["
                             "{\"logicalType\":\"\",\"name\":\"a\",\"nullable\":true,\"type\":4,\"values\":[\"x\",{\"k\":[1]}]},"
                             "{\"logicalType\":\"\",\"name\":\"b\",\"nullable\":true,\"type\":4,\"values\":[true,false]},"
                             "{\"logicalType\":\"\",\"name\":\"c\",\"nullable\":true,\"type\":4,\"values\":[1,2]}],"
                             "\"crs\":\"\",\"geometryColumn\":\"\"}"));
}

TEST(VantrelFeatureBatch, CountsNonBmpTextInWcharUnits)
{
    Batch batch(VantrelFeatureBatch_FromJson(L"{\"crs\":\"\U0001F600\"}"));
    ASSERT_NE(batch, nullptr);
    const std::wstring expected = L"{\"columns\":[],\"crs\":\"\U0001F600\",\"geometryColumn\":\"\"}";
    EXPECT_EQ(VantrelFeatureBatch_ToJson(batch.get(), nullptr, 0), static_cast<int>(expected.size()));
    EXPECT_EQ(toJson(batch.get()).toStdWString(), expected);
}

// A zero-width no-break space at the start of a name or value is text, not
// a byte order mark: host text with a literal one and the written escape both
// read back to the same batch.
TEST(VantrelFeatureBatch, LeadingZeroWidthNoBreakSpacesRoundTrip)
{
    Batch literal(VantrelFeatureBatch_FromJson(
        L"{\"crs\":\"\uFEFFEPSG:4326\",\"columns\":[{\"name\":\"\uFEFFa\",\"values\":[\"\uFEFFx > 1\"]}]}"));
    ASSERT_NE(literal, nullptr) << lastError().toStdString();
    const QString written = toJson(literal.get());
    EXPECT_TRUE(written.contains(QStringLiteral("\"crs\":\"\\ufeffEPSG:4326\""))) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("\"name\":\"\\ufeffa\""))) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("[\"\\ufeffx > 1\"]"))) << written.toStdString();
    Batch reread(VantrelFeatureBatch_FromJson(written.toStdWString().c_str()));
    ASSERT_NE(reread, nullptr) << lastError().toStdString();
    EXPECT_EQ(toJson(reread.get()), written);
    Batch plain(VantrelFeatureBatch_FromJson(L"{\"crs\":\"EPSG:4326\",\"columns\":[{\"name\":\"a\",\"values\":[\"x > 1\"]}]}"));
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(toJson(plain.get()), written);
}

TEST(VantrelFeatureBatch, InvalidBatchesFailWithTheirMessage)
{
    const struct
    {
        const wchar_t* json;
        const char* message;
    } cases[] = {
        {L"{\"columns\":[{\"name\":\"a\",\"values\":[1,2,3]},{\"name\":\"b\",\"values\":[1,2]}]}",
         "FeatureBatch columns must have equal row counts"},
        {L"{\"columns\":[{\"name\":\"a\",\"values\":[]},{\"name\":\"a\",\"values\":[]}]}",
         "FeatureBatch field names must be non-empty and unique"},
        {L"{\"columns\":[{\"name\":\"   \",\"values\":[]}]}", "FeatureBatch field names must be non-empty and unique"},
        {L"{\"columns\":[42]}", "FeatureBatch field names must be non-empty and unique"},
        {L"{\"columns\":[{\"name\":\"a\",\"nullable\":false,\"values\":[1,null]}]}",
         "FeatureBatch non-nullable column contains null"},
        {L"{\"columns\":[{\"name\":\"a\",\"values\":[1]}],\"geometryColumn\":\"geom\"}",
         "FeatureBatch geometry column is missing"},
        {L"{\"geometryColumn\":\"geom\"}", "FeatureBatch geometry column is missing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VantrelFeatureBatch_FromJson(c.json), nullptr) << c.message;
        EXPECT_EQ(lastError(), QString::fromUtf8(c.message));
    }
}

TEST(VantrelFeatureBatch, AcceptsNamesDifferingByATrailingSpaceAndAbsentNullable)
{
    Batch names(VantrelFeatureBatch_FromJson(
        L"{\"columns\":[{\"name\":\"a\",\"values\":[1]},{\"name\":\"a \",\"values\":[2]}]}"));
    EXPECT_NE(names, nullptr);
    Batch nulls(VantrelFeatureBatch_FromJson(L"{\"columns\":[{\"name\":\"a\",\"values\":[1,null]}]}"));
    EXPECT_NE(nulls, nullptr);
}

TEST(VantrelFeatureBatch, CallerBufferRules)
{
    Batch batch(VantrelFeatureBatch_FromJson(wide(Sample).c_str()));
    ASSERT_NE(batch, nullptr);
    const std::wstring json = wide(Sample);
    const int length = static_cast<int>(json.size());

    const struct
    {
        const char* what;
        int capacity;
        int written; // units before the NUL; -1 when nothing may be written
    } cases[] = {
        {"capacity 0", 0, -1},         {"negative capacity", -5, -1},       {"capacity 1", 1, 0},
        {"capacity 6", 6, 5},          {"one short", length, length - 1}, {"exact", length + 1, length},
        {"larger", length + 10, length},
    };
    for (const auto& c : cases) {
        std::vector<wchar_t> buffer(static_cast<size_t>(length) + 16, L'#');
        EXPECT_EQ(VantrelFeatureBatch_ToJson(batch.get(), buffer.data(), c.capacity), length) << c.what;
        if (c.written < 0) {
            EXPECT_EQ(buffer[0], L'#') << c.what;
            continue;
        }
        EXPECT_EQ(std::wstring(buffer.data()), json.substr(0, static_cast<size_t>(c.written))) << c.what;
        EXPECT_EQ(buffer[static_cast<size_t>(c.written) + 1], L'#') << c.what;
    }
    EXPECT_EQ(VantrelFeatureBatch_ToJson(batch.get(), nullptr, 100), length);
}

TEST(VantrelFeatureBatch, NullHandles)
{
    EXPECT_EQ(VantrelFeatureBatch_RowCount(nullptr), -1);
    VantrelFeatureBatch_Destroy(nullptr);
    wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
    EXPECT_EQ(VantrelFeatureBatch_ToJson(nullptr, buffer, 4), -1);
    EXPECT_EQ(buffer[0], L'#');
    EXPECT_EQ(lastError(), QStringLiteral("FeatureBatch is null"));
}

TEST(VantrelFeatureBatch, LastErrorBufferRules)
{
    failFromJson();
    const QString expected = QStringLiteral("FeatureBatch field names must be non-empty and unique");
    EXPECT_EQ(VantrelFeatureBatch_LastError(nullptr, 0), expected.size());
    wchar_t small[8];
    std::fill(std::begin(small), std::end(small), L'#');
    EXPECT_EQ(VantrelFeatureBatch_LastError(small, 0), expected.size());
    EXPECT_EQ(small[0], L'#');
    EXPECT_EQ(VantrelFeatureBatch_LastError(small, 8), expected.size());
    EXPECT_EQ(QString::fromWCharArray(small), expected.left(7));
}

TEST(VantrelFeatureBatch, OnlyFromJsonClearsAndOnlyFailuresSet)
{
    Batch batch(VantrelFeatureBatch_FromJson(wide(Sample).c_str()));
    ASSERT_NE(batch, nullptr);
    const QString nameError = QStringLiteral("FeatureBatch field names must be non-empty and unique");

    failFromJson();
    EXPECT_EQ(lastError(), nameError);
    toJson(batch.get()); // success keeps the error
    VantrelFeatureBatch_RowCount(batch.get());
    VantrelFeatureBatch_RowCount(nullptr);
    VantrelFeatureBatch_Destroy(nullptr);
    EXPECT_EQ(lastError(), nameError);

    EXPECT_EQ(VantrelFeatureBatch_ToJson(nullptr, nullptr, 0), -1); // a failing ToJson replaces it
    EXPECT_EQ(lastError(), QStringLiteral("FeatureBatch is null"));

    Batch other(VantrelFeatureBatch_FromJson(L"{}")); // the next FromJson clears it
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(lastError(), QString());
}

TEST(VantrelFeatureBatch, LastErrorIsPerThread)
{
    failFromJson();
    QString workerBefore;
    QString workerAfter;
    std::thread worker([&]() {
        workerBefore = lastError();
        EXPECT_EQ(VantrelFeatureBatch_ToJson(nullptr, nullptr, 0), -1);
        workerAfter = lastError();
        Batch cleared(VantrelFeatureBatch_FromJson(L"{}")); // clears only the worker's error
    });
    worker.join();
    EXPECT_EQ(workerBefore, QString());
    EXPECT_EQ(workerAfter, QStringLiteral("FeatureBatch is null"));
    EXPECT_EQ(lastError(), QStringLiteral("FeatureBatch field names must be non-empty and unique"));
}

TEST(VantrelFeatureBatch, BatchIsReadableFromSeveralThreads)
{
    Batch batch(VantrelFeatureBatch_FromJson(wide(Sample).c_str()));
    ASSERT_NE(batch, nullptr);
    std::vector<QString> results(4);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < results.size(); ++i)
        readers.emplace_back([&, i]() { results[i] = toJson(batch.get()); });
    for (std::thread& reader : readers)
        reader.join();
    for (const QString& result : results)
        EXPECT_EQ(result, QString::fromUtf8(Sample));
}
