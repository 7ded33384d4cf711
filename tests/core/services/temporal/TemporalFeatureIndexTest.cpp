#include "core/services/temporal/TemporalFeatureIndex.h"

#include "TemporalTestSupport.h"

#include <QRandomGenerator>

#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace Vantrel::Core::Temporal;
using namespace Vantrel::Core::Temporal::Tests;
using Vantrel::Core::Operations::FeatureBatch;
using Vantrel::Core::Operations::FeatureColumn;

namespace {

QList<std::int64_t> rows(std::initializer_list<std::int64_t> values)
{
    return QList<std::int64_t>(values);
}

TemporalIndexOptions instantOn(const char* field)
{
    TemporalIndexOptions options;
    options.startField = QString::fromLatin1(field);
    return options;
}

TemporalIndexOptions intervalOn(const char* start, const char* end)
{
    TemporalIndexOptions options;
    options.mode = TemporalIndexMode::Interval;
    options.startField = QString::fromLatin1(start);
    options.endField = QString::fromLatin1(end);
    return options;
}

TemporalRange range(const char* start, const char* end)
{
    return TemporalRange{utc(start), utc(end)};
}

QString messageOf(const FeatureBatch& batch, const TemporalIndexOptions& options)
{
    try {
        TemporalFeatureIndex index(batch, options);
    } catch (const std::invalid_argument& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

// Times deliberately out of row order: rows come back ascending anyway.
FeatureBatch instants()
{
    return FeatureBatch({column("id", {10, 11, 12, 13, 14}),
                         column("t", {QStringLiteral("2024-01-03T00:00:00Z"), QStringLiteral("2024-01-01T00:00:00Z"),
                                      QStringLiteral("2024-01-02T00:00:00Z"), QStringLiteral("2024-01-01T00:00:00Z"),
                                      QStringLiteral("2024-01-05T00:00:00Z")})},
                        QStringLiteral("EPSG:4326"), QString());
}

FeatureBatch intervals()
{
    return FeatureBatch(
        {column("from", {utc("2024-01-01T00:00:00Z"), utc("2024-01-01T12:00:00Z"), utc("2024-01-03T00:00:00Z"),
                         utc("2023-12-01T00:00:00Z")}),
         column("to", {utc("2024-01-02T00:00:00Z"), utc("2024-01-01T13:00:00Z"), utc("2024-01-04T00:00:00Z"),
                       utc("2023-12-02T00:00:00Z")})});
}

} // namespace

TEST(TemporalFeatureIndexTest, EmptyBatchHasNoEntries)
{
    const TemporalFeatureIndex index(FeatureBatch({column("t", {})}), instantOn("t"));
    EXPECT_TRUE(index.capabilities().enabled);
    EXPECT_TRUE(index.capabilities().indexed);
    EXPECT_EQ(index.capabilities().indexedFeatureCount, 0);
    EXPECT_EQ(index.capabilities().nullFeatureCount, 0);
    EXPECT_FALSE(index.capabilities().minimumUtc.isValid());
    const QJsonObject json = index.capabilities().toJson();
    EXPECT_EQ(json.value(QStringLiteral("minimumUtc")).toString(), QString());
    EXPECT_EQ(json.value(QStringLiteral("maximumUtc")).toString(), QString());
    const TemporalQueryResult result = index.query(range("2000-01-01T00:00:00Z", "2100-01-01T00:00:00Z"));
    EXPECT_TRUE(result.rowIndices.isEmpty());
    EXPECT_EQ(result.examinedEntries, 0);
}

TEST(TemporalFeatureIndexTest, InstantQueriesIncludeBothBounds)
{
    const TemporalFeatureIndex index(instants(), instantOn("t"));
    struct Case
    {
        const char* start;
        const char* end;
        QList<std::int64_t> expected;
    };
    const Case cases[] = {
        {"2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z", rows({1, 3})},
        {"2024-01-01T00:00:00Z", "2024-01-03T00:00:00Z", rows({0, 1, 2, 3})},
        {"2024-01-01T00:00:00.001Z", "2024-01-02T23:59:59.999Z", rows({2})},
        {"2024-01-06T00:00:00Z", "2024-01-07T00:00:00Z", rows({})},
        {"2023-01-01T00:00:00Z", "2025-01-01T00:00:00Z", rows({0, 1, 2, 3, 4})},
    };
    for (const Case& c : cases) {
        const TemporalQueryResult result = index.query(range(c.start, c.end));
        EXPECT_EQ(result.rowIndices, c.expected) << c.start << " " << c.end;
        // In instant mode every examined entry matches.
        EXPECT_EQ(result.examinedEntries, c.expected.size()) << c.start;
        EXPECT_GE(result.elapsedMicroseconds, 0);
    }
}

TEST(TemporalFeatureIndexTest, IntervalQueriesAreClosedIntersections)
{
    const TemporalFeatureIndex index(intervals(), intervalOn("from", "to"));
    struct Case
    {
        const char* start;
        const char* end;
        QList<std::int64_t> expected;
        std::int64_t examined;
    };
    const Case cases[] = {
        // Row 0 ends exactly at the query start, row 2 starts exactly at its end.
        {"2024-01-02T00:00:00Z", "2024-01-03T00:00:00Z", rows({0, 2}), 4},
        // Rows 3 and 1 start before the query but end before it: examined, not matched.
        {"2024-01-01T14:00:00Z", "2024-01-01T15:00:00Z", rows({0}), 3},
        {"2023-11-01T00:00:00Z", "2023-11-02T00:00:00Z", rows({}), 0},
        {"2023-01-01T00:00:00Z", "2025-01-01T00:00:00Z", rows({0, 1, 2, 3}), 4},
    };
    for (const Case& c : cases) {
        const TemporalQueryResult result = index.query(range(c.start, c.end));
        EXPECT_EQ(result.rowIndices, c.expected) << c.start << " " << c.end;
        EXPECT_EQ(result.examinedEntries, c.examined) << c.start << " " << c.end;
    }
    EXPECT_EQ(index.capabilities().minimumUtc, utc("2023-12-01T00:00:00Z"));
    EXPECT_EQ(index.capabilities().maximumUtc, utc("2024-01-04T00:00:00Z"));
}

TEST(TemporalFeatureIndexTest, InvalidQueryRangeThrows)
{
    const TemporalFeatureIndex index(instants(), instantOn("t"));
    for (const TemporalRange& bad : {TemporalRange{}, TemporalRange{utc("2024-01-01T00:00:00Z"), QDateTime()},
                                     range("2024-01-02T00:00:00Z", "2024-01-01T00:00:00Z")}) {
        EXPECT_THROW(
            {
                try {
                    (void)index.query(bad);
                } catch (const std::invalid_argument& error) {
                    EXPECT_STREQ(error.what(), "Temporal query range is invalid.");
                    throw;
                }
            },
            std::invalid_argument);
        EXPECT_THROW((void)index.filter(bad), std::invalid_argument);
    }
}

TEST(TemporalFeatureIndexTest, FilterKeepsMatchedRowsInRowOrder)
{
    const FeatureBatch batch({column("id", {10, 11, 12, 13, 14}), column("geom", {1, 2, 3, 4, 5}),
                              column("t", instants().columns().at(1).values)},
                             QStringLiteral("EPSG:3857"), QStringLiteral("geom"));
    const TemporalFeatureIndex index(batch, instantOn("t"));

    const FeatureBatch matched = index.filter(range("2024-01-01T00:00:00Z", "2024-01-02T00:00:00Z"));
    ASSERT_EQ(matched.rowCount(), 3);
    EXPECT_EQ(matched.columns().at(0).values, (QList<QVariant>{11, 12, 13}));
    EXPECT_EQ(matched.columns().at(1).values, (QList<QVariant>{2, 3, 4}));
    EXPECT_EQ(matched.crs(), QStringLiteral("EPSG:3857"));
    EXPECT_EQ(matched.geometryColumn(), QStringLiteral("geom"));

    const FeatureBatch none = index.filter(range("2030-01-01T00:00:00Z", "2030-01-02T00:00:00Z"));
    EXPECT_EQ(none.rowCount(), 0);
    ASSERT_EQ(none.columns().size(), 3);
    EXPECT_EQ(none.columns().at(2).name, QStringLiteral("t"));
    EXPECT_EQ(none.crs(), QStringLiteral("EPSG:3857"));
    EXPECT_EQ(none.geometryColumn(), QStringLiteral("geom"));
    // The source batch is untouched.
    EXPECT_EQ(batch.rowCount(), 5);
}

TEST(TemporalFeatureIndexTest, NullCellsAreSkippedOrRefused)
{
    const FeatureBatch batch(
        {column("from", {utc("2024-01-01T00:00:00Z"), QVariant(), QVariant::fromValue(nullptr),
                         utc("2024-01-03T00:00:00Z")}),
         column("to", {utc("2024-01-02T00:00:00Z"), utc("2024-01-02T00:00:00Z"), utc("2024-01-02T00:00:00Z"),
                       QVariant()})});
    const TemporalFeatureIndex index(batch, intervalOn("from", "to"));
    EXPECT_EQ(index.capabilities().indexedFeatureCount, 1);
    EXPECT_EQ(index.capabilities().nullFeatureCount, 3);

    TemporalIndexOptions strict = intervalOn("from", "to");
    strict.allowNull = false;
    EXPECT_EQ(messageOf(batch, strict), QStringLiteral("Temporal field contains null values."));
}

TEST(TemporalFeatureIndexTest, BuildFailures)
{
    const FeatureBatch batch({column("a", {QStringLiteral("2024-01-01T00:00:00Z")}),
                              column("b", {QStringLiteral("2023-01-01T00:00:00Z")}), column("n", {42}),
                              column("text", {QStringLiteral("yesterday")})});
    struct Case
    {
        TemporalIndexOptions options;
        const char* message;
    };
    const Case cases[] = {
        {instantOn(""), "Temporal start field is required."},
        {instantOn("  \t"), "Temporal start field is required."},
        {instantOn("a "), "Temporal start field does not exist."},
        {instantOn("A"), "Temporal start field does not exist."},
        {intervalOn("a", " "), "Temporal interval mode requires an end field."},
        {intervalOn("a", "c"), "Temporal end field does not exist."},
        {intervalOn("a", "b"), "Temporal feature contains an invalid time range."}, // start after end
        {instantOn("n"), "Temporal feature contains an invalid time range."},     // numbers are not times
        {instantOn("text"), "Temporal feature contains an invalid time range."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageOf(batch, c.options), QString::fromLatin1(c.message)) << c.message;
}

TEST(TemporalFeatureIndexTest, InstantModeIgnoresEndField)
{
    TemporalIndexOptions options = instantOn("t");
    options.endField = QStringLiteral("missing");
    const TemporalFeatureIndex index(instants(), options);
    EXPECT_EQ(index.capabilities().mode, TemporalIndexMode::Instant);
    EXPECT_EQ(index.capabilities().endField, QStringLiteral("t"));
    EXPECT_EQ(index.capabilities().indexedFeatureCount, 5);
}

TEST(TemporalFeatureIndexTest, CellKindsConvertToUtc)
{
    // Distinct seconds keep the four instants apart whatever the machine's zone.
    const QDateTime local(QDate(2024, 6, 1), QTime(15, 31, 7), Qt::LocalTime);
    const FeatureBatch batch({column(
        "t", {utc("2024-06-01T10:00:05Z"), QVariant(QDate(2024, 6, 1)), QStringLiteral("2024-06-01T12:00:00.250+02:00"),
              QStringLiteral("2024-06-01T15:31:07")})});
    const TemporalFeatureIndex index(batch, instantOn("t"));
    EXPECT_EQ(index.capabilities().indexedFeatureCount, 4);
    EXPECT_EQ(index.query(TemporalRange{utcMs(local.toMSecsSinceEpoch()), utcMs(local.toMSecsSinceEpoch())})
                  .rowIndices,
              rows({3}));
    EXPECT_EQ(index.query(range("2024-06-01T10:00:00.250Z", "2024-06-01T10:00:00.250Z")).rowIndices, rows({2}));
    EXPECT_EQ(index.query(range("2024-06-01T10:00:05Z", "2024-06-01T10:00:05Z")).rowIndices, rows({0}));
    const QDateTime midnight(QDate(2024, 6, 1), QTime(0, 0), Qt::LocalTime);
    EXPECT_EQ(index.query(TemporalRange{midnight, midnight}).rowIndices, rows({1}));
}

TEST(TemporalFeatureIndexTest, CapabilitiesJson)
{
    const TemporalFeatureIndex index(intervals(), intervalOn("from", "to"));
    const QJsonObject json = index.capabilities().toJson();
    EXPECT_EQ(json.value(QStringLiteral("mode")).toString(), QStringLiteral("interval"));
    EXPECT_EQ(json.value(QStringLiteral("timeZone")).toString(), QStringLiteral("UTC"));
    EXPECT_EQ(json.value(QStringLiteral("startField")).toString(), QStringLiteral("from"));
    EXPECT_EQ(json.value(QStringLiteral("endField")).toString(), QStringLiteral("to"));
    EXPECT_EQ(json.value(QStringLiteral("indexedFeatureCount")).toInteger(), 4);
    EXPECT_EQ(json.value(QStringLiteral("minimumUtc")).toString(), QStringLiteral("2023-12-01T00:00:00.000Z"));
    EXPECT_EQ(json.value(QStringLiteral("maximumUtc")).toString(), QStringLiteral("2024-01-04T00:00:00.000Z"));
    EXPECT_TRUE(json.value(QStringLiteral("supportsInstant")).toBool());
    EXPECT_TRUE(json.value(QStringLiteral("supportsInterval")).toBool());
}

TEST(TemporalFeatureIndexTest, CopiesAnswerLikeTheOriginal)
{
    const TemporalFeatureIndex original(instants(), instantOn("t"));
    const TemporalFeatureIndex copy = original;
    const TemporalRange wanted = range("2024-01-01T00:00:00Z", "2024-01-02T00:00:00Z");
    EXPECT_EQ(copy.query(wanted).rowIndices, original.query(wanted).rowIndices);
}

// 100k seeded rows against a linear scan, in both modes.
TEST(TemporalFeatureIndexTest, MatchesBruteForceOnSeededData)
{
    constexpr int rowCount = 100000;
    constexpr qint64 base = 1700000000000; // 2023-11-14
    constexpr qint64 span = 30LL * 24 * 3600 * 1000;
    QRandomGenerator random(17);
    QList<QVariant> starts;
    QList<QVariant> ends;
    std::vector<qint64> startMs;
    std::vector<qint64> endMs;
    for (int row = 0; row < rowCount; ++row) {
        // Coarse times so that many rows share a start.
        const qint64 start = base + random.bounded(span / 60000) * 60000;
        const qint64 end = start + random.bounded(6 * 3600) * 1000;
        startMs.push_back(start);
        endMs.push_back(end);
        starts.append(utcMs(start));
        ends.append(utcMs(end));
    }
    const FeatureBatch batch({column("from", starts), column("to", ends)});
    const TemporalFeatureIndex instant(batch, instantOn("from"));
    const TemporalFeatureIndex interval(batch, intervalOn("from", "to"));

    for (int q = 0; q < 40; ++q) {
        const qint64 a = base - 3600000 + random.bounded(span / 60000) * 60000;
        const qint64 b = a + (q % 4 == 0 ? 0 : random.bounded(48 * 3600) * 1000);
        QList<std::int64_t> expectedInstant;
        QList<std::int64_t> expectedInterval;
        for (int row = 0; row < rowCount; ++row) {
            if (startMs[row] >= a && startMs[row] <= b)
                expectedInstant.append(row);
            if (startMs[row] <= b && endMs[row] >= a)
                expectedInterval.append(row);
        }
        const TemporalRange wanted{utcMs(a), utcMs(b)};
        EXPECT_EQ(instant.query(wanted).rowIndices, expectedInstant) << "query " << q;
        EXPECT_EQ(interval.query(wanted).rowIndices, expectedInterval) << "query " << q;
        const auto examined = std::count_if(startMs.begin(), startMs.end(), [b](qint64 s) { return s <= b; });
        EXPECT_EQ(interval.query(wanted).examinedEntries, examined) << "query " << q;
    }
}
