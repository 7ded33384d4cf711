#include "core/layers/symbology/GisClassificationEngine.h"
#include "core/layers/symbology/GisColorRampRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include "tests/support/TestNumbers.h"

using namespace Vantrel::Core::Symbology;
using Method = GisClassificationMethod;

namespace {

using Vantrel::Testing::Inf;
using Vantrel::Testing::NaN;

struct Case {
    const char* name;
    QList<double> values;
    Method method;
    int classCount;
    double interval;
    QList<double> manual;
    QList<double> breaks; // lower bounds, then the last upper bound; one value = degenerate range
    QList<const char*> labels;
};

QList<double> breaksOf(const QList<GisClassificationRange>& ranges)
{
    QList<double> out;
    for (const GisClassificationRange& r : ranges)
        out.append(r.lower);
    if (!ranges.isEmpty() && ranges.last().upper != ranges.last().lower)
        out.append(ranges.last().upper);
    return out;
}

QList<double> oneToNine()
{
    return {1, 2, 3, 4, 5, 6, 7, 8, 9};
}

} // namespace

TEST(GisClassificationEngine, BreaksAndLabels)
{
    const Case cases[] = {
        {"equal interval", {1, 2, 3, 4, 5}, Method::EqualInterval, 2, 0, {}, {1, 3, 5}, {"1 - 3", "3 - 5"}},
        {"equal interval keeps empty classes", {0, 1, 10}, Method::EqualInterval, 5, 0, {}, {0, 2, 4, 6, 8, 10}, {}},
        {"quantile", oneToNine(), Method::Quantile, 3, 0, {}, {1, 3.6666666666666665, 6.333333333333333, 9},
         {"1 - 3.66666666667", "3.66666666667 - 6.33333333333", "6.33333333333 - 9"}},
        {"quantile capped and merged", {1, 1, 1, 2}, Method::Quantile, 4, 0, {}, {1, 2}, {"1 - 2"}},
        {"quartile ignores count", oneToNine(), Method::Quartile, 2, 0, {}, {1, 3, 5, 7, 9}, {}},
        {"natural breaks", {1, 2, 3, 10, 11, 12}, Method::NaturalBreaks, 2, 0, {}, {1, 10, 12}, {"1 - 10", "10 - 12"}},
        {"natural breaks merged top class", {1, 2, 3, 10, 11, 12, 50}, Method::NaturalBreaks, 3, 0, {}, {1, 10, 50},
         {}},
        // {1},{2,3} and {1,2},{3} tie: the shorter upper class wins and, being the maximum alone, merges.
        {"natural breaks tie", {1, 2, 3}, Method::NaturalBreaks, 2, 0, {}, {1, 3}, {"1 - 3"}},
        {"natural breaks three-way tie", {1, 2, 3, 4}, Method::NaturalBreaks, 3, 0, {}, {1, 3, 4}, {}},
        {"natural breaks one class", {4, 1, 9}, Method::NaturalBreaks, 1, 0, {}, {1, 9}, {}},
        {"standard deviation", {2, 4, 4, 4, 5, 5, 7, 9}, Method::StandardDeviation, 0, 1, {}, {2, 3, 5, 7, 9}, {}},
        {"standard deviation bad multiplier", {2, 4, 4, 4, 5, 5, 7, 9}, Method::StandardDeviation, 0, -3, {},
         {2, 3, 5, 7, 9}, {}},
        {"standard deviation central", {2, 4, 4, 4, 5, 5, 7, 9}, Method::StandardDeviationWithCentral, 0, 1, {},
         {2, 4, 6, 8, 9}, {}},
        {"geometrical", {1, 5, 100}, Method::GeometricalInterval, 2, 0, {}, {1, 10, 100}, {"1 - 10", "10 - 100"}},
        {"geometrical shifted", {0, 1, 9}, Method::GeometricalInterval, 2, 0, {}, {0, std::sqrt(10.0) - 1, 9}, {}},
        {"k-means", {1, 2, 3, 10, 11, 12}, Method::KMeans, 2, 0, {}, {1, 6.5, 12}, {"1 - 6.5", "6.5 - 12"}},
        {"k-means spatial", {1, 2, 3, 10, 11, 12}, Method::KMeansSpatial, 2, 0, {}, {1, 6.5, 12}, {}},
        {"defined interval", {0, 10}, Method::DefinedInterval, 0, 4, {}, {0, 4, 8, 10}, {"0 - 4", "4 - 8", "8 - 10"}},
        {"defined interval zero", {0, 10}, Method::DefinedInterval, 0, 0, {}, {}, {}},
        {"defined interval negative", {0, 10}, Method::DefinedInterval, 0, -1, {}, {}, {}},
        {"defined interval NaN", {0, 10}, Method::DefinedInterval, 0, NaN, {}, {}, {}},
        {"manual", {}, Method::Manual, 0, 0, {5, 1, 5, 3}, {1, 3, 5}, {"1 - 3", "3 - 5"}},
        {"manual ignores values and bad breaks", {100, 200}, Method::Manual, 3, 0, {NaN, 2, Inf, 0.5}, {0.5, 2}, {}},
        {"manual single break", {}, Method::Manual, 0, 0, {2.5}, {2.5}, {"2.5"}},
        {"non-finite values ignored", {NaN, 1, Inf, 2, 3, 4, 5, -Inf}, Method::EqualInterval, 2, 0, {}, {1, 3, 5}, {}},
        {"only NaN", {NaN, NaN}, Method::Quantile, 3, 0, {}, {}, {}},
        {"no values", {}, Method::EqualInterval, 3, 0, {}, {}, {}},
        {"zero classes", {1, 2}, Method::EqualInterval, 0, 0, {}, {}, {}},
        {"negative classes", {1, 2}, Method::NaturalBreaks, -2, 0, {}, {}, {}},
        {"unknown method", {1, 2}, static_cast<Method>(11), 2, 1, {1, 2}, {}, {}},
        {"negative method", {1, 2}, static_cast<Method>(-1), 2, 1, {1, 2}, {}, {}},
        {"long labels", {0.000012345678901234, 123456789012345.0}, Method::EqualInterval, 1, 0, {},
         {0.000012345678901234, 123456789012345.0}, {"1.23456789012e-05 - 1.23456789012e+14"}},
    };
    for (const Case& c : cases) {
        const QList<GisClassificationRange> ranges =
            GisClassificationEngine::classify(c.values, c.method, c.classCount, c.interval, c.manual);
        const QList<double> breaks = breaksOf(ranges);
        ASSERT_EQ(breaks.size(), c.breaks.size()) << c.name;
        for (qsizetype i = 0; i < breaks.size(); ++i)
            EXPECT_DOUBLE_EQ(breaks[i], c.breaks[i]) << c.name << " break " << i;
        for (qsizetype i = 0; i < c.labels.size(); ++i)
            EXPECT_EQ(ranges.value(i).label, QString::fromUtf8(c.labels[i])) << c.name << " label " << i;
        for (qsizetype i = 0; i < ranges.size(); ++i) {
            EXPECT_TRUE(ranges[i].lowerInclusive) << c.name;
            EXPECT_EQ(ranges[i].upperInclusive, i == ranges.size() - 1) << c.name;
        }
    }
}

TEST(GisClassificationEngine, EqualValuesGiveOneDegenerateRange)
{
    const QList<double> sevens{7, 7, 7};
    const QList<GisClassificationRange> results[] = {
        GisClassificationEngine::definedInterval(sevens, 2),
        GisClassificationEngine::equalInterval(sevens, 3),
        GisClassificationEngine::quantile(sevens, 3),
        GisClassificationEngine::quartile(sevens),
        GisClassificationEngine::naturalBreaks(sevens, 3),
        GisClassificationEngine::geometricalInterval(sevens, 3),
        GisClassificationEngine::standardDeviation(sevens, 1),
        GisClassificationEngine::standardDeviationWithCentral(sevens, 1),
        GisClassificationEngine::kMeans(sevens, 3),
        GisClassificationEngine::kMeansSpatial(sevens, 3),
    };
    for (const QList<GisClassificationRange>& ranges : results) {
        ASSERT_EQ(ranges.size(), 1);
        EXPECT_EQ(ranges[0].lower, 7.0);
        EXPECT_EQ(ranges[0].upper, 7.0);
        EXPECT_TRUE(ranges[0].lowerInclusive);
        EXPECT_TRUE(ranges[0].upperInclusive);
        EXPECT_EQ(ranges[0].label, QStringLiteral("7"));
        EXPECT_TRUE(ranges[0].contains(7));
    }
}

TEST(GisClassificationEngine, RangesTileTheValues)
{
    std::mt19937 random(7);
    std::lognormal_distribution<double> distribution(2.0, 1.0);
    QList<double> values;
    for (int i = 0; i < 500; ++i)
        values.append(distribution(random));
    for (int method = 0; method <= 10; ++method) {
        const auto ranges = GisClassificationEngine::classify(values, Method(method), 6, 0.5, {0, 1000});
        ASSERT_FALSE(ranges.isEmpty()) << method;
        for (double v : values) {
            const auto holders = std::count_if(ranges.begin(), ranges.end(),
                                               [v](const GisClassificationRange& r) { return r.contains(v); });
            EXPECT_EQ(holders, 1) << "method " << method << " value " << v;
        }
    }
}

TEST(GisClassificationEngine, KMeansIsDeterministic)
{
    std::mt19937 random(99);
    std::normal_distribution<double> a(10, 2);
    std::normal_distribution<double> b(40, 5);
    QList<double> values;
    for (int i = 0; i < 300; ++i)
        values.append(i % 3 ? a(random) : b(random));
    const auto first = GisClassificationEngine::kMeans(values, 4);
    std::shuffle(values.begin(), values.end(), random);
    for (int run = 0; run < 5; ++run) {
        const auto again = GisClassificationEngine::kMeans(values, 4);
        ASSERT_EQ(again.size(), first.size());
        for (qsizetype i = 0; i < again.size(); ++i) {
            EXPECT_EQ(again[i].lower, first[i].lower);
            EXPECT_EQ(again[i].upper, first[i].upper);
            EXPECT_EQ(again[i].label, first[i].label);
        }
    }
}

TEST(GisClassificationEngine, BoundedBreakCounts)
{
    // Adding 1 to 1e20 changes nothing: the loop must end rather than spin.
    const auto stuck = GisClassificationEngine::definedInterval({1e20, 2e20}, 1.0);
    ASSERT_EQ(stuck.size(), 1);
    EXPECT_EQ(stuck[0].lower, 1e20);
    EXPECT_EQ(stuck[0].upper, 2e20);

    const auto tiny = GisClassificationEngine::definedInterval({0, 1}, 1e-9);
    EXPECT_EQ(tiny.size(), GisClassificationEngine::MaxBreaks);
    EXPECT_EQ(tiny.last().upper, 1.0);

    const auto huge = GisClassificationEngine::equalInterval({0, 1}, INT_MAX);
    EXPECT_EQ(huge.size(), GisClassificationEngine::MaxBreaks);
    EXPECT_EQ(huge.last().upper, 1.0);

    const auto deviations = GisClassificationEngine::standardDeviation({0, 0, 0, 0, 0, 0, 0, 0, 0, 1e9}, 1e-6);
    EXPECT_LE(deviations.size(), GisClassificationEngine::MaxBreaks);
}

TEST(GisClassificationEngine, RangeContains)
{
    const GisClassificationRange open{0, 10, true, false, {}};
    EXPECT_TRUE(open.contains(0));
    EXPECT_TRUE(open.contains(9.999));
    EXPECT_FALSE(open.contains(10));
    EXPECT_FALSE(open.contains(NaN));
    EXPECT_FALSE(open.contains(Inf));
    const GisClassificationRange closed{0, 10, false, true, {}};
    EXPECT_FALSE(closed.contains(0));
    EXPECT_TRUE(closed.contains(10));
    EXPECT_FALSE(closed.contains(-Inf));
    const GisClassificationRange defaults;
    EXPECT_TRUE(defaults.lowerInclusive);
    EXPECT_FALSE(defaults.upperInclusive);
}

TEST(GisClassificationEngine, NumericValues)
{
    const QList<QVariant> input{QVariant(),        QVariant(3),       QVariant(QStringLiteral(" 2.5")),
                                QVariant(true),    QVariant(false),   QVariant(QStringLiteral("abc")),
                                QVariant(Inf),     QVariant(NaN),     QVariant(QString()),
                                QVariant(qint64(-7)), QVariant(1.25f)};
    EXPECT_EQ(GisClassificationEngine::numericValues(input), (QList<double>{3, 2.5, 1, 0, -7, 1.25}));
}

TEST(GisClassificationEngine, GraduatedRanges)
{
    Vantrel::Core::Layers::GisLayerStyle base;
    base.setPointSize(5.0f);
    const auto ranges = GisClassificationEngine::equalInterval({0, 1, 2, 3}, 3);
    const auto graduated = GisClassificationEngine::graduatedRanges(ranges, GisColorRampRegistry::defaultRamp(), base,
                                                                    GisColorRampMode::Spread, false);
    ASSERT_EQ(graduated.size(), 3);
    const char* expected[] = {"#440154", "#21918C", "#FDE725"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(graduated[i].lower, ranges[i].lower);
        EXPECT_EQ(graduated[i].upper, ranges[i].upper);
        EXPECT_EQ(graduated[i].upperInclusive, ranges[i].upperInclusive);
        EXPECT_EQ(graduated[i].label, ranges[i].label);
        EXPECT_TRUE(graduated[i].enabled);
        EXPECT_EQ(graduated[i].style.fillColor(), QString::fromLatin1(expected[i]));
        EXPECT_EQ(graduated[i].style.lineColor(), QString::fromLatin1(expected[i]));
        EXPECT_EQ(graduated[i].style.pointColor(), QString::fromLatin1(expected[i]));
        EXPECT_EQ(graduated[i].style.pointSize(), 5.0f);
    }
    // Without colours the base style stays.
    const auto plain = GisClassificationEngine::graduatedRanges(ranges, GisColorRamp(), base,
                                                                GisColorRampMode::Spread, false);
    ASSERT_EQ(plain.size(), 3);
    EXPECT_EQ(plain[0].style.fillColor(), base.fillColor());
    EXPECT_TRUE(GisClassificationEngine::graduatedRanges({}, GisColorRampRegistry::defaultRamp(), base,
                                                         GisColorRampMode::Spread, false)
                    .isEmpty());
}

TEST(GisClassificationEngine, ClassCountsAreCappedBeforeAnyWork)
{
    // 100,000 values, 20,000 of them distinct.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pick(0, 19999);
    QList<double> values;
    for (int i = 0; i < 100000; ++i)
        values.append(pick(random) * 0.5);
    const QList<double> fewDistinct{1, 1, 2, 3, 3, 3, 5, 8};

    using Classify = QList<GisClassificationRange> (*)(const QList<double>&, int);
    const struct {
        const char* name;
        Classify classify;
        bool large; // run on the 100,000 values too
    } methods[] = {
        {"equalInterval", &GisClassificationEngine::equalInterval, true},
        {"quantile", &GisClassificationEngine::quantile, true},
        {"geometricalInterval", &GisClassificationEngine::geometricalInterval, true},
        {"kMeans", &GisClassificationEngine::kMeans, true},
        {"kMeansSpatial", &GisClassificationEngine::kMeansSpatial, true},
        {"naturalBreaks", &GisClassificationEngine::naturalBreaks, true},
    };
    for (const auto& m : methods) {
        SCOPED_TRACE(m.name);
        for (int count : {0, -1}) {
            EXPECT_TRUE(m.classify(fewDistinct, count).isEmpty()) << count;
            EXPECT_TRUE(m.classify(values, count).isEmpty()) << count;
        }
        const auto one = m.classify(fewDistinct, 1);
        ASSERT_EQ(one.size(), 1);
        EXPECT_EQ(one[0].lower, 1.0);
        EXPECT_EQ(one[0].upper, 8.0);

        const auto all = m.classify(fewDistinct, INT_MAX);
        EXPECT_LE(all.size(), GisClassificationEngine::MaxBreaks);
        for (double v : fewDistinct) {
            EXPECT_EQ(std::count_if(all.begin(), all.end(), [v](const GisClassificationRange& r) { return r.contains(v); }), 1)
                << v;
        }
        if (m.large) {
            const auto many = m.classify(values, INT_MAX);
            EXPECT_LE(many.size(), GisClassificationEngine::MaxBreaks);
            if (std::string(m.name) != "naturalBreaks") {
                EXPECT_FALSE(many.isEmpty());
            }
            // No empty (zero-width) classes but the last.
            for (qsizetype i = 0; i + 1 < many.size(); ++i)
                EXPECT_LT(many[i].lower, many[i].upper) << i;
        }
    }
    // With as many classes as distinct values natural breaks puts each value in its own class.
    const auto own = GisClassificationEngine::naturalBreaks(fewDistinct, INT_MAX);
    EXPECT_EQ(breaksOf(own), (QList<double>{1, 2, 3, 5, 8}));
}

TEST(GisClassificationEngine, SpansPastTheDoubleRangeStillCoverEveryValue)
{
    const QList<double> extremes{-1.7e308, 0.0, 1.7e308};
    for (const auto& ranges : {GisClassificationEngine::equalInterval(extremes, 5),
                               GisClassificationEngine::geometricalInterval(extremes, 5)}) {
        ASSERT_GE(ranges.size(), 2);
        EXPECT_EQ(ranges.first().lower, -1.7e308);
        EXPECT_EQ(ranges.last().upper, 1.7e308);
        for (double v : extremes) {
            EXPECT_EQ(std::count_if(ranges.begin(), ranges.end(), [v](const GisClassificationRange& r) { return r.contains(v); }), 1)
                << v;
        }
    }
    EXPECT_EQ(GisClassificationEngine::equalInterval({-1.7e308, 1.7e308}, 5).size(), 5);
}

namespace {

// The k-means assignment by a scan over every centre, as the engine did
// before it bisected sorted centres.
QList<double> kMeansByScan(const QList<double>& values, int k)
{
    QList<double> s = values;
    std::sort(s.begin(), s.end());
    const auto percentileOf = [&s](double p) {
        const double pos = double(s.size() - 1) * p;
        const auto lo = qsizetype(std::floor(pos));
        const auto hi = qsizetype(std::ceil(pos));
        return lo == hi ? s[lo] : s[lo] + (s[hi] - s[lo]) * (pos - double(lo));
    };
    std::vector<double> centres(static_cast<std::size_t>(k));
    for (int j = 0; j < k; ++j)
        centres[std::size_t(j)] = percentileOf((j + 0.5) / k);
    std::vector<int> assignment(std::size_t(s.size()), -1);
    for (int pass = 0; pass < 64; ++pass) {
        std::vector<double> sums(std::size_t(k), 0.0);
        std::vector<qsizetype> counts(std::size_t(k), 0);
        bool changed = false;
        for (qsizetype i = 0; i < s.size(); ++i) {
            int best = 0;
            double bestDistance = std::numeric_limits<double>::max();
            for (int j = 0; j < k; ++j) {
                const double distance = std::abs(s[i] - centres[std::size_t(j)]);
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = j;
                }
            }
            if (assignment[std::size_t(i)] != best) {
                assignment[std::size_t(i)] = best;
                changed = true;
            }
            sums[std::size_t(best)] += s[i];
            ++counts[std::size_t(best)];
        }
        double largestMove = 0.0;
        for (std::size_t j = 0; j < std::size_t(k); ++j) {
            if (counts[j] == 0)
                continue;
            const double moved = sums[j] / double(counts[j]);
            largestMove = std::max(largestMove, std::abs(moved - centres[j]));
            centres[j] = moved;
        }
        if (!changed && largestMove <= 1e-12)
            break;
    }
    std::sort(centres.begin(), centres.end());
    QList<double> breaks{s.first()};
    for (std::size_t j = 1; j < std::size_t(k); ++j) {
        const double middle = (centres[j - 1] + centres[j]) * 0.5;
        if (std::isfinite(middle) && middle > s.first() && middle < s.last())
            breaks.append(middle);
    }
    breaks.append(s.last());
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
    return breaks;
}

} // namespace

TEST(GisClassificationEngine, KMeansBisectionMatchesTheScan)
{
    std::mt19937 random(5);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        std::uniform_int_distribution<int> size(5, 400);
        std::uniform_int_distribution<int> levels(2, 60);
        const int distinct = levels(random);
        std::uniform_int_distribution<int> level(0, distinct - 1);
        std::lognormal_distribution<double> spread(0.0, 2.0);
        QList<double> pool;
        for (int i = 0; i < distinct; ++i)
            pool.append(trial % 3 == 0 ? double(i) : spread(random));
        QList<double> values;
        const int n = size(random);
        for (int i = 0; i < n; ++i)
            values.append(pool[level(random)]);
        std::sort(pool.begin(), pool.end());
        const int unique = int(std::unique(pool.begin(), pool.end()) - pool.begin());
        QList<double> present = values;
        std::sort(present.begin(), present.end());
        const int presentUnique = int(std::unique(present.begin(), present.end()) - present.begin());
        if (presentUnique < 2)
            continue;
        const int k = std::min(presentUnique, 2 + trial % 12);
        (void)unique;
        EXPECT_EQ(breaksOf(GisClassificationEngine::kMeans(values, k)), kMeansByScan(values, k));
    }
}
