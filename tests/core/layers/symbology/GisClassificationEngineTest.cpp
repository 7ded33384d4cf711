#include "core/layers/symbology/GisClassificationEngine.h"
#include "core/layers/symbology/GisColorRampRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <random>

using namespace Vantrel::Core::Symbology;
using Method = GisClassificationMethod;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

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
