#include "core/services/semantic/SpatialEmbeddingIndex.h"

#include "core/services/semantic/SpatialEmbeddingHyperplanes.h"

#include "tests/core/services/temporal/TemporalTestSupport.h"

#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace Vantrel::Core::Semantic;
using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Temporal::TemporalRange;
using Vantrel::Core::Temporal::Tests::utc;

namespace {

const GisExtent kWorld(-180, -90, 180, 90);

SpatialEmbeddingRecord record(const char* id, QList<float> embedding, GisExtent extent = kWorld,
                              const char* crs = "EPSG:4326")
{
    SpatialEmbeddingRecord result;
    result.id = QString::fromLatin1(id);
    result.embedding = std::move(embedding);
    result.extent = extent;
    result.crs = QString::fromLatin1(crs);
    return result;
}

SpatialEmbeddingQuery queryFor(QList<float> embedding)
{
    SpatialEmbeddingQuery query;
    query.embedding = std::move(embedding);
    query.extent = kWorld;
    query.crs = QStringLiteral("EPSG:4326");
    return query;
}

template <typename Call>
QString messageOf(Call call)
{
    try {
        call();
    } catch (const std::invalid_argument& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

QList<QString> ids(const SpatialEmbeddingQueryResult& result)
{
    QList<QString> list;
    for (const SpatialEmbeddingMatch& match : result.matches)
        list.append(match.id);
    return list;
}

double referenceCosine(const QList<float>& a, const QList<float>& b)
{
    double dot = 0, na = 0, nb = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        dot += double(a[i]) * double(b[i]);
        na += double(a[i]) * double(a[i]);
        nb += double(b[i]) * double(b[i]);
    }
    return dot / (std::sqrt(na) * std::sqrt(nb));
}

QList<float> randomIndexEmbedding(QRandomGenerator& random, int dimensions)
{
    QList<float> values;
    for (int j = 0; j < dimensions; ++j)
        values.append(float(random.generateDouble() * 2.0 - 1.0));
    return values;
}

} // namespace

TEST(SpatialEmbeddingIndexTest, ConstructorChecksItsShape)
{
    EXPECT_EQ(messageOf([] { SpatialEmbeddingIndex(0, 8); }), QStringLiteral("Embedding dimensions must be positive"));
    EXPECT_EQ(messageOf([] { SpatialEmbeddingIndex(0, 0); }), QStringLiteral("Embedding dimensions must be positive"));
    EXPECT_EQ(messageOf([] { SpatialEmbeddingIndex(3, 0); }), QStringLiteral("Signature bits must be between 1 and 16"));
    EXPECT_EQ(messageOf([] { SpatialEmbeddingIndex(3, 17); }), QStringLiteral("Signature bits must be between 1 and 16"));
    const SpatialEmbeddingIndex index(3, 16);
    EXPECT_EQ(index.dimensions(), 3);
    EXPECT_EQ(index.size(), 0);
}

TEST(SpatialEmbeddingIndexTest, AddRefusesInvalidRecords)
{
    SpatialEmbeddingIndex index(3, 8);
    const float huge = std::numeric_limits<float>::infinity();
    SpatialEmbeddingRecord badTime = record("t", {1, 0, 0});
    badTime.time = TemporalRange{utc("2024-01-02T00:00:00Z"), utc("2024-01-01T00:00:00Z")};
    SpatialEmbeddingRecord halfTime = record("t", {1, 0, 0});
    halfTime.time = TemporalRange{utc("2024-01-01T00:00:00Z"), QDateTime()};
    struct Case
    {
        SpatialEmbeddingRecord record;
        const char* message;
    };
    const Case cases[] = {
        {record("a", {1, 0}), "Embedding dimension does not match the index"},
        {record("a", {1, 0, 0, 0}), "Embedding dimension does not match the index"},
        {record("a", {1, huge, std::nanf("")}), "Embedding values must be finite"},
        {record("a", {0, 0, 0}), "Embedding cannot be a zero vector"},
        {record("  ", {1, 0, 0}), "Embedding record id cannot be empty"},
        {record("a", {1, 0, 0}, GisExtent()), "Embedding record extent cannot be empty"},
        {record("a", {1, 0, 0}, kWorld, " \t"), "Embedding record CRS cannot be empty"},
        {badTime, "Embedding record time range is invalid"},
        {halfTime, "Embedding record time range is invalid"},
        // The embedding is checked before the other fields.
        {record("", {0, 0, 0}, GisExtent(), ""), "Embedding cannot be a zero vector"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageOf([&] { index.add(c.record); }), QLatin1String(c.message)) << c.message;
    EXPECT_EQ(index.size(), 0);
}

TEST(SpatialEmbeddingIndexTest, QueryRefusesInvalidQueries)
{
    SpatialEmbeddingIndex index(3, 8);
    const auto with = [](auto change) {
        SpatialEmbeddingQuery query = queryFor({1, 0, 0});
        change(query);
        return query;
    };
    struct Case
    {
        SpatialEmbeddingQuery query;
        const char* message;
    };
    const Case cases[] = {
        {with([](SpatialEmbeddingQuery& q) { q.embedding = {1, 2}; }), "Embedding dimension does not match the index"},
        {with([](SpatialEmbeddingQuery& q) { q.embedding = {0, 0, 0}; }), "Embedding cannot be a zero vector"},
        {with([](SpatialEmbeddingQuery& q) { q.extent = GisExtent(); }),
         "Spatial embedding query requires a non-empty extent"},
        {with([](SpatialEmbeddingQuery& q) { q.crs = QStringLiteral(" "); }),
         "Spatial embedding query requires an explicit CRS"},
        {with([](SpatialEmbeddingQuery& q) { q.time = TemporalRange{}; }),
         "Spatial embedding query time range is invalid"},
        {with([](SpatialEmbeddingQuery& q) { q.maximumResults = 0; }), "Result and candidate limits must be positive"},
        {with([](SpatialEmbeddingQuery& q) { q.candidateBudget = -1; }),
         "Result and candidate limits must be positive"},
        {with([](SpatialEmbeddingQuery& q) { q.minimumSimilarity = std::numeric_limits<double>::quiet_NaN(); }),
         "Minimum similarity must be a number"},
        // The checks run in order: extent before CRS before limits.
        {with([](SpatialEmbeddingQuery& q) {
             q.extent = GisExtent();
             q.crs.clear();
             q.candidateBudget = 0;
         }),
         "Spatial embedding query requires a non-empty extent"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageOf([&] { (void)index.query(c.query); }), QLatin1String(c.message)) << c.message;
}

TEST(SpatialEmbeddingIndexTest, EmptyIndexAnswersNothing)
{
    const SpatialEmbeddingIndex index(3, 16);
    const SpatialEmbeddingQueryResult result = index.query(queryFor({1, 2, 3}));
    EXPECT_TRUE(result.matches.isEmpty());
    EXPECT_EQ(result.bucketCount, 0);
    EXPECT_EQ(result.candidatesExamined, 0);
    EXPECT_EQ(result.crsRejected + result.spatialRejected + result.temporalRejected, 0);
    EXPECT_FALSE(result.candidateBudgetReached);
}

TEST(SpatialEmbeddingIndexTest, OneBitVisitsOwnBucketFirst)
{
    // With one bit, [1] and [-1] lie on opposite sides of the only plane.
    SpatialEmbeddingIndex index(1, 1);
    index.add(record("pos", {1}));
    index.add(record("neg", {-1}));
    SpatialEmbeddingQuery query = queryFor({-2});
    query.candidateBudget = 1;
    SpatialEmbeddingQueryResult result = index.query(query);
    EXPECT_EQ(ids(result), QList<QString>{QStringLiteral("neg")});
    EXPECT_TRUE(result.candidateBudgetReached);
    EXPECT_EQ(result.bucketCount, 2); // counts the bucket where the budget ran out

    query.candidateBudget = 2;
    result = index.query(query);
    EXPECT_EQ(ids(result), (QList<QString>{QStringLiteral("neg"), QStringLiteral("pos")}));
    EXPECT_DOUBLE_EQ(result.matches.at(0).similarity, 1.0);
    EXPECT_DOUBLE_EQ(result.matches.at(1).similarity, -1.0);
    EXPECT_FALSE(result.candidateBudgetReached);
    EXPECT_EQ(result.bucketCount, 2);
}

TEST(SpatialEmbeddingIndexTest, BudgetStopsInsideTheFirstBucket)
{
    SpatialEmbeddingIndex index(3, 8);
    for (const char* id : {"r1", "r2", "r3", "r4", "r5"})
        index.add(record(id, {1, 0, 0}));
    index.add(record("other", {-1, -2, -3}));

    SpatialEmbeddingQuery query = queryFor({1, 0, 0});
    query.candidateBudget = 3;
    SpatialEmbeddingQueryResult result = index.query(query);
    EXPECT_EQ(result.candidatesExamined, 3);
    EXPECT_TRUE(result.candidateBudgetReached);
    EXPECT_EQ(result.bucketCount, 1);
    EXPECT_EQ(ids(result), (QList<QString>{QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3")}));

    query.candidateBudget = 6;
    result = index.query(query);
    EXPECT_EQ(result.candidatesExamined, 6);
    EXPECT_FALSE(result.candidateBudgetReached);
    EXPECT_EQ(result.bucketCount, 2);
}

TEST(SpatialEmbeddingIndexTest, FiltersCountTheirRejections)
{
    SpatialEmbeddingIndex index(2, 4);
    index.add(record("trimmed", {1, 0}, kWorld, " epsg:4326 "));
    index.add(record("other-crs", {1, 0}, kWorld, "EPSG:3857"));
    index.add(record("touching", {1, 0}, GisExtent(10, 10, 20, 20)));
    index.add(record("corner", {1, 0}, GisExtent(20, 20, 30, 30)));
    index.add(record("away", {1, 0}, GisExtent(21, 0, 30, 5)));
    SpatialEmbeddingRecord dated = record("dated", {1, 0});
    dated.time = TemporalRange{utc("2024-01-01T00:00:00Z"), utc("2024-01-02T00:00:00Z")};
    index.add(dated);
    SpatialEmbeddingRecord old = record("old", {1, 0});
    old.time = TemporalRange{utc("2020-01-01T00:00:00Z"), utc("2020-01-02T00:00:00Z")};
    index.add(old);

    SpatialEmbeddingQuery query = queryFor({1, 0});
    query.extent = GisExtent(0, 0, 20, 20);
    SpatialEmbeddingQueryResult result = index.query(query);
    const QList<QString> found = ids(result);
    EXPECT_EQ(QSet<QString>(found.begin(), found.end()),
              (QSet<QString>{QStringLiteral("trimmed"), QStringLiteral("touching"), QStringLiteral("corner"),
                             QStringLiteral("dated"), QStringLiteral("old")}));
    EXPECT_EQ(result.crsRejected, 1);
    EXPECT_EQ(result.spatialRejected, 1);
    EXPECT_EQ(result.temporalRejected, 0); // no time filter without a query range

    query.time = TemporalRange{utc("2024-01-02T00:00:00Z"), utc("2024-02-01T00:00:00Z")};
    result = index.query(query);
    EXPECT_EQ(ids(result), QList<QString>{QStringLiteral("dated")});
    EXPECT_EQ(result.temporalRejected, 4); // three records without a time, one too old
    EXPECT_EQ(result.candidatesExamined, 7);
    // The match carries copies of the record's fields as given.
    EXPECT_EQ(result.matches.at(0).crs, QStringLiteral("EPSG:4326"));
    ASSERT_TRUE(result.matches.at(0).time.has_value());
    EXPECT_EQ(result.matches.at(0).time->start, utc("2024-01-01T00:00:00Z"));
}

TEST(SpatialEmbeddingIndexTest, RankingAndLimits)
{
    SpatialEmbeddingIndex index(4, 2);
    index.add(record("a", {1, 0, 0, 0}));
    index.add(record("B", {1, 0, 0, 0}));
    index.add(record("half", {1, 1, 1, 1})); // cosine exactly 0.5
    index.add(record("low", {1, 2, 2, 2}));
    index.add(record("B", {1, 0, 0, 0})); // a second record with the same id

    SpatialEmbeddingQuery query = queryFor({1, 0, 0, 0});
    query.candidateBudget = 100;
    SpatialEmbeddingQueryResult result = index.query(query);
    EXPECT_EQ(ids(result), (QList<QString>{QStringLiteral("B"), QStringLiteral("B"), QStringLiteral("a"),
                                           QStringLiteral("half"), QStringLiteral("low")}));

    query.minimumSimilarity = 0.5;
    result = index.query(query);
    EXPECT_EQ(ids(result).size(), 4);
    EXPECT_EQ(result.matches.last().similarity, 0.5);
    EXPECT_EQ(result.crsRejected + result.spatialRejected + result.temporalRejected, 0);
    EXPECT_EQ(result.candidatesExamined, 5);

    query.maximumResults = 2;
    result = index.query(query);
    EXPECT_EQ(ids(result), (QList<QString>{QStringLiteral("B"), QStringLiteral("B")}));
}

TEST(SpatialEmbeddingIndexTest, ClearKeepsTheShape)
{
    SpatialEmbeddingIndex index(2, 3);
    index.add(record("a", {1, 0}));
    SpatialEmbeddingIndex copy = index;
    index.clear();
    EXPECT_EQ(index.size(), 0);
    EXPECT_EQ(index.dimensions(), 2);
    EXPECT_TRUE(index.query(queryFor({1, 0})).matches.isEmpty());
    EXPECT_EQ(copy.size(), 1) << "copies are independent";
    index.add(record("b", {0, 1}));
    EXPECT_EQ(index.size(), 1);
}

// With the budget lifted the search is exhaustive: the ranking equals a plain
// cosine ranking of every record that passes the filters.
TEST(SpatialEmbeddingIndexTest, LiftedBudgetEqualsExhaustiveRanking)
{
    QRandomGenerator random(106);
    constexpr int dimensions = 16;
    SpatialEmbeddingIndex index(dimensions, 12);
    QList<SpatialEmbeddingRecord> records;
    for (int n = 0; n < 3000; ++n) {
        const double x = random.bounded(360.0) - 180.0;
        const double y = random.bounded(180.0) - 90.0;
        SpatialEmbeddingRecord r = record("", randomIndexEmbedding(random, dimensions), GisExtent(x, y, x + 5, y + 5),
                                          n % 7 == 0 ? "EPSG:3857" : "EPSG:4326");
        r.id = QStringLiteral("r%1").arg(n);
        records.append(r);
        index.add(r);
    }
    for (int q = 0; q < 10; ++q) {
        SpatialEmbeddingQuery query = queryFor(randomIndexEmbedding(random, dimensions));
        query.extent = GisExtent(-100, -50, 60, 40);
        query.candidateBudget = std::numeric_limits<std::int64_t>::max();
        query.maximumResults = 25;
        QList<std::pair<double, QString>> expected;
        for (const SpatialEmbeddingRecord& r : records) {
            if (r.crs == query.crs && r.extent.intersects(query.extent))
                expected.append({referenceCosine(query.embedding, r.embedding), r.id});
        }
        std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        const SpatialEmbeddingQueryResult result = index.query(query);
        ASSERT_EQ(result.matches.size(), 25);
        for (int i = 0; i < 25; ++i) {
            EXPECT_EQ(result.matches.at(i).id, expected.at(i).second) << q << "/" << i;
            EXPECT_EQ(result.matches.at(i).similarity, expected.at(i).first) << q << "/" << i;
        }
        EXPECT_EQ(result.candidatesExamined, records.size());
        EXPECT_FALSE(result.candidateBudgetReached);
    }
}

// A small budget examines the records of the nearest buckets (Hamming distance,
// then key), in insertion order inside a bucket — for sparse and dense bucket sets.
TEST(SpatialEmbeddingIndexTest, BucketsAreVisitedByHammingDistance)
{
    QRandomGenerator random(7);
    for (const int bits : {4, 10, 16}) {
        for (const int count : {5, 200, 5000}) {
            constexpr int dimensions = 8;
            SpatialEmbeddingIndex index(dimensions, bits);
            const SpatialEmbeddingHyperplanes planes(dimensions, bits);
            std::map<std::uint16_t, QList<int>> buckets;
            for (int n = 0; n < count; ++n) {
                SpatialEmbeddingRecord r = record("", randomIndexEmbedding(random, dimensions));
                r.id = QString::number(n);
                buckets[planes.signature(r.embedding)].append(n);
                index.add(r);
            }
            const QList<float> probe = randomIndexEmbedding(random, dimensions);
            const std::uint16_t own = planes.signature(probe);
            QList<std::uint16_t> keys;
            for (const auto& [key, members] : buckets)
                keys.append(key);
            std::stable_sort(keys.begin(), keys.end(), [own](std::uint16_t a, std::uint16_t b) {
                return std::popcount(unsigned(a ^ own)) < std::popcount(unsigned(b ^ own));
            });
            const int budget = std::max(1, count / 3);
            QSet<QString> expected;
            std::int64_t expectedBuckets = 0;
            bool expectedReached = false;
            for (const std::uint16_t key : keys) {
                ++expectedBuckets;
                for (const int n : buckets[key]) {
                    if (expected.size() == budget) {
                        expectedReached = true;
                        break;
                    }
                    expected.insert(QString::number(n));
                }
                if (expectedReached)
                    break;
            }
            SpatialEmbeddingQuery query = queryFor(probe);
            query.candidateBudget = budget;
            query.maximumResults = count;
            const SpatialEmbeddingQueryResult result = index.query(query);
            const QList<QString> found = ids(result);
            EXPECT_EQ(QSet<QString>(found.begin(), found.end()), expected) << bits << " bits, " << count;
            EXPECT_EQ(result.bucketCount, expectedBuckets) << bits << " bits, " << count;
            EXPECT_EQ(result.candidateBudgetReached, expectedReached) << bits << " bits, " << count;
        }
    }
}

TEST(SpatialEmbeddingIndexTest, SimilarityStaysWithinPlusMinusOne)
{
    // Components whose rounding carries the cosine of an exact opposite past -1.
    const QList<float> query{0.1f, 0.7f, 0.3f};
    const QList<float> opposite{-0.1f, -0.7f, -0.3f};
    SpatialEmbeddingIndex index(3, 8);
    index.add(record("same", query));
    index.add(record("opposite", opposite));
    SpatialEmbeddingQuery q = queryFor(query);
    q.minimumSimilarity = -1.0;
    const SpatialEmbeddingQueryResult result = index.query(q);
    ASSERT_EQ(result.matches.size(), 2);
    for (const auto& match : result.matches) {
        EXPECT_GE(match.similarity, -1.0);
        EXPECT_LE(match.similarity, 1.0);
    }
    EXPECT_NEAR(result.matches.last().similarity, -1.0, 1e-12);
}
