#include "viewer/draw/LabelEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <random>
#include <utility>
#include "tests/support/TestNumbers.h"

namespace Vantrel::Viewer::Labeling {

// Reaches the private ordering steps of the resolution.
struct LabelEngineTestAccess {
    static QList<LabelCandidate> order(const QList<LabelCandidate>& list, int maxLabels)
    {
        return LabelEngine::spatiallyDistributedOrder(list, maxLabels);
    }
    static QList<LabelCandidate> select(const QList<LabelCandidate>& list, int maxCount)
    {
        return LabelEngine::selectDistributed(list, maxCount);
    }
    static QRectF padded(const QRectF& rect, double padding)
    {
        return LabelEngine::paddedBounds(rect, padding);
    }
};

} // namespace Vantrel::Viewer::Labeling

using namespace Vantrel::Viewer::Labeling;
using LabelEngineAccess = LabelEngineTestAccess;

using Vantrel::Testing::NaN;

namespace {

LabelCandidate label(const QString& text, const QRectF& bounds, int priority = 0,
    const QString& layer = QStringLiteral("layer"), int featureId = -1)
{
    LabelCandidate candidate;
    candidate.text = text;
    candidate.bounds = bounds;
    candidate.anchor = bounds.center();
    candidate.priority = priority;
    candidate.layerName = layer;
    candidate.featureId = featureId;
    return candidate;
}

LabelPlacementAlternative alternative(const QRectF& bounds, double cost, int index)
{
    LabelPlacementAlternative a;
    a.bounds = bounds;
    a.anchor = bounds.center();
    a.cost = cost;
    a.index = index;
    a.position = index + 1;
    return a;
}

QStringList latin(std::initializer_list<const char*> items)
{
    QStringList result;
    for (const char* item : items)
        result.append(QString::fromLatin1(item));
    return result;
}

QStringList texts(const QList<LabelCandidate>& list)
{
    QStringList result;
    for (const LabelCandidate& c : list)
        result.append(c.text);
    return result;
}

// Every counter, so that whole records compare in one expectation.
std::vector<int> counters(const LabelResolveStats& s)
{
    return {s.visible, s.ordered, s.alternativesTested, s.accepted, s.drawn, s.repeatRejected,
        s.collisionRejected, s.placementRejected, s.obstaclePenalized, s.overlapAccepted};
}

LabelResolveStats garbageStats()
{
    LabelResolveStats s;
    s.visible = s.ordered = s.alternativesTested = s.accepted = s.drawn = s.repeatRejected
        = s.collisionRejected = s.placementRejected = s.obstaclePenalized = s.overlapAccepted = 77;
    return s;
}

} // namespace

TEST(LabelEngine, EmptyEngineResolvesToNothing)
{
    const LabelEngine engine;
    LabelResolveStats stats = garbageStats();
    EXPECT_TRUE(engine.resolveCollisions(1000, 4, 10, &stats).isEmpty());
    EXPECT_EQ(counters(stats), std::vector<int>(10, 0));
    EXPECT_TRUE(engine.resolveCollisions(1000, 4, 10, nullptr).isEmpty());
}

TEST(LabelEngine, RefusedCandidatesConsumeNoSequence)
{
    LabelEngine engine;
    EXPECT_FALSE(engine.addCandidate(label(QStringLiteral("  "), QRectF(0, 0, 10, 10))));
    EXPECT_FALSE(engine.addCandidate(label(QStringLiteral("A"), QRectF(0, 0, 0, 10))));
    EXPECT_FALSE(engine.addCandidate(label(QStringLiteral("A"), QRectF(1e308, 0, 20, 10))));
    EXPECT_EQ(engine.candidateCount(), 0);
    EXPECT_TRUE(engine.addCandidate(label(QStringLiteral("A"), QRectF(0, 0, 10, 10))));
    EXPECT_FALSE(engine.addCandidate(label(QString(), QRectF(0, 0, 10, 10))));
    EXPECT_TRUE(engine.addCandidate(label(QStringLiteral("B"), QRectF(0, 0, 10, 10))));
    const QList<LabelCandidate> stored = engine.candidates();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].sequence, 0);
    EXPECT_EQ(stored[1].sequence, 1);

    engine.clear();
    EXPECT_EQ(engine.candidateCount(), 0);
    EXPECT_TRUE(engine.addCandidate(label(QStringLiteral("C"), QRectF(0, 0, 10, 10))));
    EXPECT_EQ(engine.candidates().first().sequence, 0);
}

TEST(LabelEngine, AdmissionGivesEveryCandidateAnAlternative)
{
    LabelEngine engine;
    LabelCandidate plain = label(QStringLiteral("A"), QRectF(5, 6, 20, 10));
    plain.position = 4;
    plain.rotationDegrees = 12;
    plain.placementCost = 0.5;
    plain.alternativeIndex = 3;
    plain.path = QPolygonF({QPointF(0, 0), QPointF(1, 1)});
    ASSERT_TRUE(engine.addCandidate(plain));

    LabelCandidate three = label(QStringLiteral("B"), QRectF(0, 0, 20, 10));
    for (int i = 0; i < 3; ++i)
        three.addPlacementAlternative(alternative(QRectF(i * 30.0, 0, 20, 10), i, i));
    ASSERT_TRUE(engine.addCandidate(three));

    const QList<LabelCandidate> stored = engine.candidates();
    ASSERT_EQ(stored[0].alternatives.size(), 1);
    const LabelPlacementAlternative& own = stored[0].alternatives.first();
    EXPECT_EQ(own.position, 4);
    EXPECT_EQ(own.anchor, plain.anchor);
    EXPECT_EQ(own.bounds, plain.bounds);
    EXPECT_EQ(own.path, plain.path);
    EXPECT_EQ(own.rotationDegrees, 12);
    EXPECT_EQ(own.cost, 0.5);
    EXPECT_EQ(own.index, 3);

    ASSERT_EQ(stored[1].alternatives.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stored[1].alternatives[i].bounds, QRectF(i * 30.0, 0, 20, 10));
}

TEST(LabelEngine, PriorityClampsAndSettingsMinimum)
{
    LabelSettings settings;
    settings.setEnabled(true);
    settings.setPriority(50);
    const struct {
        int given;
        bool withSettings;
        int stored;
    } cases[] = {{2000, false, 1000}, {-3, false, 0}, {10, true, 50}, {70, true, 70}, {5000, true, 1000}};
    for (const auto& c : cases) {
        LabelEngine engine;
        const LabelCandidate candidate = label(QStringLiteral("A"), QRectF(0, 0, 10, 10), c.given);
        ASSERT_TRUE(c.withSettings ? engine.addCandidate(candidate, settings, 100)
                                   : engine.addCandidate(candidate));
        EXPECT_EQ(engine.candidates().first().priority, c.stored) << c.given;
    }
}

TEST(LabelEngine, SettingsCompleteTheCandidate)
{
    const struct {
        const char* name;
        void (*adjust)(LabelSettings&);
        bool allowOverlap;
    } cases[] = {
        {"defaults", [](LabelSettings&) {}, false},
        {"show all", [](LabelSettings& s) { s.setShowAllLabels(true); }, true},
        {"overlap allowed", [](LabelSettings& s) { s.setAvoidLabelOverlap(false); }, true},
    };
    for (const auto& c : cases) {
        LabelSettings settings;
        settings.setEnabled(true);
        settings.setMinimumScale(100);
        settings.setMaximumScale(900);
        settings.setRepeatDistance(25);
        settings.setPlacementMode(LabelPlacementMode::Horizontal);
        settings.setHaloEnabled(true);
        settings.setHaloWidth(3);
        settings.setColor(QColor(1, 2, 3));
        settings.setHaloColor(QColor(4, 5, 6));
        c.adjust(settings);

        LabelCandidate candidate = label(QStringLiteral("Town"), QRectF(0, 0, 40, 10), 0,
            QStringLiteral("towns"), 4);
        candidate.allowOverlap = !c.allowOverlap;
        candidate.minimumScale = 5000;
        candidate.addPlacementAlternative(alternative(QRectF(10, 10, 40, 10), 1, 2));

        LabelEngine engine;
        ASSERT_TRUE(engine.addCandidate(candidate, settings, 500)) << c.name;
        const LabelCandidate stored = engine.candidates().first();
        EXPECT_EQ(stored.allowOverlap, c.allowOverlap) << c.name;
        EXPECT_EQ(stored.minimumScale, 100);
        EXPECT_EQ(stored.maximumScale, 900);
        EXPECT_EQ(stored.repeatDistance, 25);
        EXPECT_EQ(stored.placementMode, LabelPlacementMode::Horizontal);
        EXPECT_EQ(stored.font, settings.font());
        EXPECT_EQ(stored.color, QColor(1, 2, 3));
        EXPECT_TRUE(stored.haloEnabled);
        EXPECT_EQ(stored.haloColor, QColor(4, 5, 6));
        EXPECT_EQ(stored.haloWidth, 3);
        EXPECT_EQ(stored.text, QStringLiteral("Town"));
        EXPECT_EQ(stored.layerName, QStringLiteral("towns"));
        EXPECT_EQ(stored.featureId, 4);
        EXPECT_EQ(stored.bounds, QRectF(0, 0, 40, 10));
        ASSERT_EQ(stored.alternatives.size(), 1);
        EXPECT_EQ(stored.alternatives.first().index, 2);
    }
}

TEST(LabelEngine, ScaleAndSettingsRefusals)
{
    const LabelCandidate candidate = label(QStringLiteral("A"), QRectF(0, 0, 10, 10));
    LabelSettings disabled;
    LabelSettings ranged;
    ranged.setEnabled(true);
    ranged.setMinimumScale(1000);
    LabelCandidate limited = candidate;
    limited.maximumScale = 5000;

    LabelEngine engine;
    EXPECT_FALSE(engine.addCandidate(candidate, disabled, 100));
    EXPECT_FALSE(engine.addCandidate(candidate, disabled, 0));
    EXPECT_FALSE(engine.addCandidate(candidate, ranged, 999));
    EXPECT_FALSE(engine.addCandidate(limited, 5001));
    EXPECT_EQ(engine.candidateCount(), 0);
    EXPECT_TRUE(engine.addCandidate(candidate, ranged, 1000));
    EXPECT_TRUE(engine.addCandidate(limited, 5000));
    EXPECT_EQ(engine.candidateCount(), 2);
    // The settings' range replaces the candidate's own.
    EXPECT_TRUE(engine.addCandidate(limited, ranged, 8000));
    EXPECT_EQ(engine.visibleCandidates(8000).size(), 2);
    EXPECT_EQ(engine.visibleCandidates(500).size(), 1);
    EXPECT_EQ(engine.visibleCandidatesByPriority(0).size(), 3);
}

TEST(LabelEngine, ObstacleAdmission)
{
    LabelEngine engine;
    EXPECT_FALSE(engine.addObstacle(QRectF(0, 0, 10, 10), QStringLiteral("a"), 1, 0.0));
    EXPECT_FALSE(engine.addObstacle(QRectF(0, 0, 10, 10), QStringLiteral("a"), 1, -1.0));
    EXPECT_FALSE(engine.addObstacle(QRectF(0, 0, 10, 10), QStringLiteral("a"), 1, NaN));
    EXPECT_FALSE(engine.addObstacle(QRectF(0, 0, 10, 0), QStringLiteral("a"), 1, 1.0));
    EXPECT_FALSE(engine.addObstacle(QRectF(1e308, 0, 20, 10), QStringLiteral("a"), 1, 1.0));
    EXPECT_EQ(engine.obstacleCount(), 0);
    EXPECT_TRUE(engine.addObstacle(QRectF(0, 0, 10, 10), QStringLiteral("a"), 1, 0.5));
    EXPECT_EQ(engine.obstacleCount(), 1);
    engine.clear();
    EXPECT_EQ(engine.obstacleCount(), 0);
    EXPECT_FALSE(engine.intersectsObstacle(label(QStringLiteral("A"), QRectF(0, 0, 5, 5)), QRectF(0, 0, 5, 5)));
}

TEST(LabelEngine, OwnFeatureObstacleDoesNotCount)
{
    LabelEngine engine;
    ASSERT_TRUE(engine.addObstacle(QRectF(0, 0, 10, 10), QStringLiteral("roads"), 7, 1.0));
    const struct {
        const char* name;
        QString layer;
        int featureId;
        QRectF rect;
        bool hit;
    } cases[] = {
        {"own feature", QStringLiteral("roads"), 7, QRectF(5, 5, 10, 10), false},
        {"other feature", QStringLiteral("roads"), 8, QRectF(5, 5, 10, 10), true},
        {"other layer", QStringLiteral("rivers"), 7, QRectF(5, 5, 10, 10), true},
        {"touching only", QStringLiteral("rivers"), 7, QRectF(10, 0, 10, 10), false},
    };
    for (const auto& c : cases) {
        const LabelCandidate candidate = label(QStringLiteral("A"), c.rect, 0, c.layer, c.featureId);
        EXPECT_EQ(engine.intersectsObstacle(candidate, c.rect), c.hit) << c.name;
    }
}

TEST(LabelEngine, FastPathWhenAllMayOverlap)
{
    LabelEngine engine;
    for (int i = 0; i < 12; ++i) {
        LabelCandidate c = label(QString::number(i), QRectF(0, 0, 20, 10), i % 4);
        c.allowOverlap = true;
        c.addPlacementAlternative(alternative(QRectF(0, 0, 20, 10), 5, 0));
        c.addPlacementAlternative(alternative(QRectF(1e308, 0, 20, 10), 0, 1));
        ASSERT_TRUE(engine.addCandidate(c));
    }
    LabelResolveStats stats;
    const QList<LabelCandidate> result = engine.resolveCollisions(0, 4, 5, &stats);
    ASSERT_EQ(result.size(), 12);
    EXPECT_EQ(texts(result), texts(engine.candidatesByPriority()));
    EXPECT_EQ(counters(stats), std::vector<int>({12, 12, 12, 12, 12, 0, 0, 0, 0, 12}));
}

TEST(LabelEngine, HigherPriorityWinsAnIdenticalBox)
{
    LabelEngine engine;
    ASSERT_TRUE(engine.addCandidate(label(QStringLiteral("low"), QRectF(0, 0, 20, 10), 1)));
    ASSERT_TRUE(engine.addCandidate(label(QStringLiteral("high"), QRectF(0, 0, 20, 10), 9)));
    LabelResolveStats stats;
    const QList<LabelCandidate> result = engine.resolveCollisions(0, 0, 0, &stats);
    EXPECT_EQ(texts(result), QStringList({QStringLiteral("high")}));
    EXPECT_EQ(counters(stats), std::vector<int>({2, 2, 2, 1, 1, 0, 1, 1, 0, 0}));
}

TEST(LabelEngine, PaddingKeepsAGapOfTwicePadding)
{
    const struct {
        double gap;
        int drawn;
    } cases[] = {{8.0, 2}, {7.9, 1}, {12.0, 2}};
    for (const auto& c : cases) {
        LabelEngine engine;
        ASSERT_TRUE(engine.addCandidate(label(QStringLiteral("first"), QRectF(0, 0, 20, 10))));
        ASSERT_TRUE(engine.addCandidate(label(QStringLiteral("second"), QRectF(20 + c.gap, 0, 20, 10))));
        LabelResolveStats stats;
        const QList<LabelCandidate> result = engine.resolveCollisions(0, 4, 0, &stats);
        ASSERT_EQ(result.size(), c.drawn) << c.gap;
        EXPECT_EQ(result.first().text, QStringLiteral("first"));
        EXPECT_EQ(stats.collisionRejected, 2 - c.drawn) << c.gap;
    }
    EXPECT_EQ(LabelEngineAccess::padded(QRectF(10, 10, -10, -10), 4), QRectF(-4, -4, 18, 18));
    EXPECT_EQ(LabelEngineAccess::padded(QRectF(0, 0, 10, 10), -4), QRectF(0, 0, 10, 10));
    EXPECT_EQ(LabelEngineAccess::padded(QRectF(0, 0, 10, 10), NaN), QRectF(0, 0, 10, 10));
}

TEST(LabelEngine, ObstaclesRaiseTheCostButNeverRefuse)
{
    const QRectF first(0, 0, 20, 10);
    const QRectF second(100, 0, 20, 10);
    const QRectF third(200, 0, 20, 10);
    const struct {
        const char* name;
        QList<QRectF> obstacles;
        int chosenIndex;
        int tested;
        int penalized;
    } cases[] = {
        {"no obstacle", {}, 0, 1, 0},
        {"cheapest blocked", {QRectF(5, 5, 5, 5)}, 1, 2, 1},
        {"two blocked", {QRectF(5, 5, 5, 5), QRectF(105, 5, 5, 5)}, 2, 3, 2},
        {"all blocked", {QRectF(5, 5, 5, 5), QRectF(105, 5, 5, 5), QRectF(205, 5, 5, 5)}, 0, 3, 3},
    };
    for (const auto& c : cases) {
        LabelEngine engine;
        for (const QRectF& obstacle : c.obstacles)
            ASSERT_TRUE(engine.addObstacle(obstacle, QStringLiteral("other"), 1, 1.0));
        LabelCandidate candidate = label(QStringLiteral("A"), first);
        // Added out of order: the engine sorts by cost.
        candidate.addPlacementAlternative(alternative(third, 2, 2));
        candidate.addPlacementAlternative(alternative(first, 0, 0));
        candidate.addPlacementAlternative(alternative(second, 1, 1));
        ASSERT_TRUE(engine.addCandidate(candidate));
        LabelResolveStats stats;
        const QList<LabelCandidate> result = engine.resolveCollisions(0, 0, 0, &stats);
        ASSERT_EQ(result.size(), 1) << c.name;
        EXPECT_EQ(result.first().alternativeIndex, c.chosenIndex) << c.name;
        EXPECT_EQ(result.first().position, c.chosenIndex + 1) << c.name;
        EXPECT_EQ(result.first().bounds, QList<QRectF>({first, second, third})[c.chosenIndex]);
        EXPECT_EQ(stats.alternativesTested, c.tested) << c.name;
        EXPECT_EQ(stats.obstaclePenalized, c.penalized) << c.name;
        EXPECT_EQ(stats.accepted, 1) << c.name;
    }
}

TEST(LabelEngine, AlternativeTiesAndInvalidAlternatives)
{
    LabelEngine engine;
    LabelCandidate candidate = label(QStringLiteral("A"), QRectF(0, 0, 20, 10));
    candidate.addPlacementAlternative(alternative(QRectF(50, 0, 20, 10), 1, 4));
    candidate.addPlacementAlternative(alternative(QRectF(80, 0, 20, 10), 1, 3));
    // Written straight into the list: unusable boxes are skipped, uncounted.
    candidate.alternatives.prepend(alternative(QRectF(1e308, 0, 20, 10), 0, 0));
    candidate.alternatives.prepend(alternative(QRectF(5, 5, 0, 10), 0, 1));
    ASSERT_TRUE(engine.addCandidate(candidate));
    LabelResolveStats stats;
    const QList<LabelCandidate> result = engine.resolveCollisions(0, 0, 0, &stats);
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(result.first().alternativeIndex, 3);
    EXPECT_EQ(stats.alternativesTested, 1);

    LabelEngine none;
    LabelCandidate unusable = label(QStringLiteral("B"), QRectF(0, 0, 20, 10));
    unusable.alternatives.append(alternative(QRectF(1e308, 0, 20, 10), 0, 0));
    ASSERT_TRUE(none.addCandidate(unusable));
    EXPECT_TRUE(none.resolveCollisions(0, 0, 0, &stats).isEmpty());
    EXPECT_EQ(stats.placementRejected, 1);
    EXPECT_EQ(stats.alternativesTested, 0);
}

TEST(LabelEngine, RepeatDistanceComparesAnchors)
{
    const struct {
        const char* name;
        double dx;
        QString layer;
        QString text;
        int drawn;
        int repeatRejected;
    } cases[] = {
        {"too close", 50, QStringLiteral("roads"), QStringLiteral("Main"), 1, 1},
        {"exactly the distance", 100, QStringLiteral("roads"), QStringLiteral("Main"), 2, 0},
        {"other layer", 50, QStringLiteral("streets"), QStringLiteral("Main"), 2, 0},
        {"other text", 50, QStringLiteral("roads"), QStringLiteral("main"), 2, 0},
    };
    for (const auto& c : cases) {
        LabelEngine engine;
        LabelCandidate first = label(QStringLiteral("Main"), QRectF(0, 0, 20, 10), 10, QStringLiteral("roads"));
        first.anchor = QPointF(0, 0);
        first.repeatDistance = 100;
        // Its box lies far away, so only the anchors can clash.
        LabelCandidate second = label(c.text, QRectF(500, 500, 20, 10), 5, c.layer);
        second.anchor = QPointF(c.dx, 0);
        second.repeatDistance = 100;
        ASSERT_TRUE(engine.addCandidate(first));
        ASSERT_TRUE(engine.addCandidate(second));
        LabelResolveStats stats;
        const QList<LabelCandidate> result = engine.resolveCollisions(0, 4, 0, &stats);
        EXPECT_EQ(result.size(), c.drawn) << c.name;
        EXPECT_EQ(stats.repeatRejected, c.repeatRejected) << c.name;
        EXPECT_EQ(stats.placementRejected, c.repeatRejected) << c.name;
    }
}

TEST(LabelEngine, PriorityOrderTieBreaks)
{
    LabelEngine engine;
    LabelCandidate a = label(QStringLiteral("a"), QRectF(0, 0, 10, 10), 5);
    a.placementCost = 2;
    LabelCandidate b = label(QStringLiteral("b"), QRectF(0, 0, 10, 10), 5);
    b.placementCost = 1;
    LabelCandidate c = label(QStringLiteral("c"), QRectF(0, 0, 10, 10), 5);
    c.placementCost = 1;
    LabelCandidate d = label(QStringLiteral("d"), QRectF(0, 0, 10, 10), 6);
    d.placementCost = 9;
    LabelCandidate e = label(QStringLiteral("e"), QRectF(0, 0, 10, 10), 5);
    e.placementCost = NaN;
    for (const LabelCandidate& candidate : {a, b, c, d, e})
        ASSERT_TRUE(engine.addCandidate(candidate));
    EXPECT_EQ(texts(engine.candidates()), latin({"a", "b", "c", "d", "e"}));
    const QStringList byPriority = texts(engine.candidatesByPriority());
    ASSERT_EQ(byPriority.size(), 5);
    EXPECT_EQ(byPriority.mid(0, 3), latin({"d", "b", "c"}));
}

TEST(LabelEngine, DistributedOrderInterleavesGridCells)
{
    // Five boxes of one priority: two in the top-left corner, one in each
    // other corner. A 3 x 2 grid (budget 0) and a 2 x 1 grid (budget 2).
    QList<LabelCandidate> list;
    const QList<QPointF> corners = {QPointF(0, 0), QPointF(1, 0), QPointF(100, 0), QPointF(0, 100), QPointF(100, 100)};
    const QString names = QStringLiteral("ABCDE");
    for (int i = 0; i < corners.size(); ++i)
        list.append(label(names.mid(i, 1), QRectF(corners[i], QSizeF(10, 10))));

    EXPECT_EQ(texts(LabelEngineAccess::order(list, 0)), latin({"A", "C", "D", "E", "B"}));
    EXPECT_EQ(texts(LabelEngineAccess::order(list, 2)), latin({"A", "C", "B", "E", "D"}));
    EXPECT_EQ(texts(LabelEngineAccess::select(list, 3)), latin({"A", "C", "D"}));
    EXPECT_EQ(texts(LabelEngineAccess::select(list, 5)), texts(list));
    EXPECT_EQ(texts(LabelEngineAccess::select(list, 0)), texts(list));
    EXPECT_EQ(texts(LabelEngineAccess::order(list.mid(0, 2), 0)), latin({"A", "B"}));

    // A higher-priority run stays in front.
    QList<LabelCandidate> ranked = list;
    LabelCandidate top = label(QStringLiteral("T"), QRectF(50, 50, 10, 10), 9);
    ranked.prepend(top);
    EXPECT_EQ(texts(LabelEngineAccess::order(ranked, 0)), latin({"T", "A", "C", "D", "E", "B"}));

    // Degenerate bounds keep the order and cut at the count.
    QList<LabelCandidate> flat;
    for (int i = 0; i < 4; ++i) {
        LabelCandidate c = label(QString::number(i), QRectF(0, 0, 10, 10));
        c.bounds = QRectF();
        flat.append(c);
    }
    EXPECT_EQ(texts(LabelEngineAccess::select(flat, 2)), latin({"0", "1"}));
    EXPECT_EQ(texts(LabelEngineAccess::order(flat, 0)), texts(flat));
}

TEST(LabelEngine, BudgetSpreadsLabelsAndFavoursNonOverlapping)
{
    // 30 separate labels on a 6 x 5 grid, top rows first in priority.
    LabelEngine spread;
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 6; ++column) {
            ASSERT_TRUE(spread.addCandidate(label(QStringLiteral("%1.%2").arg(row).arg(column),
                QRectF(column * 100.0, row * 100.0, 40, 10), 100 - row)));
        }
    }
    LabelResolveStats stats;
    const QList<LabelCandidate> ten = spread.resolveCollisions(0, 4, 10, &stats);
    ASSERT_EQ(ten.size(), 10);
    EXPECT_EQ(stats.accepted, 30);
    EXPECT_EQ(stats.drawn, 10);
    QRectF covered;
    for (const LabelCandidate& c : ten)
        covered = covered.united(c.bounds);
    EXPECT_GE(covered.height(), 300.0) << "the budget should not keep only the top rows";
    EXPECT_GE(covered.width(), 400.0);
    EXPECT_EQ(spread.resolveCollisions(0, 4, 0, nullptr).size(), 30);

    LabelEngine mixed;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(mixed.addCandidate(label(QStringLiteral("n%1").arg(i), QRectF(i * 100.0, 0, 40, 10))));
    for (int i = 0; i < 20; ++i) {
        LabelCandidate c = label(QStringLiteral("o%1").arg(i), QRectF(i * 7.0, 3, 40, 10), 50);
        c.allowOverlap = true;
        ASSERT_TRUE(mixed.addCandidate(c));
    }
    const QList<LabelCandidate> budgeted = mixed.resolveCollisions(0, 4, 10, &stats);
    ASSERT_EQ(budgeted.size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(budgeted[i].allowOverlap, i >= 5) << i;
    EXPECT_EQ(stats.accepted, 25);
    EXPECT_EQ(stats.overlapAccepted, 20);
    EXPECT_EQ(stats.drawn, 10);
    EXPECT_EQ(mixed.resolveCollisions(0, 4, 0, nullptr).size(), 25);
    EXPECT_EQ(mixed.resolveCollisions(0, 4, 4, nullptr).size(), 4);
}

TEST(LabelEngine, HugeCoordinatesLeaveTheResultUnchanged)
{
    const auto fill = [](LabelEngine& engine) {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> position(0.0, 800.0);
        for (int i = 0; i < 60; ++i) {
            LabelCandidate c = label(QStringLiteral("L%1").arg(i % 9),
                QRectF(position(random), position(random), 30, 10), i % 3);
            c.repeatDistance = 40;
            ASSERT_TRUE(engine.addCandidate(c));
        }
        ASSERT_TRUE(engine.addObstacle(QRectF(100, 100, 200, 50), QStringLiteral("o"), 1, 1.0));
    };
    LabelEngine plain;
    fill(plain);
    LabelEngine withHuge;
    fill(withHuge);
    EXPECT_FALSE(withHuge.addCandidate(label(QStringLiteral("far"), QRectF(1e308, 10, 20, 10), 2)));
    EXPECT_FALSE(withHuge.addObstacle(QRectF(1e308, 10, 20, 10), QStringLiteral("o"), 2, 1.0));
    for (const int budget : {0, 25}) {
        LabelResolveStats a;
        LabelResolveStats b;
        EXPECT_EQ(texts(plain.resolveCollisions(0, 4, budget, &a)),
            texts(withHuge.resolveCollisions(0, 4, budget, &b)));
        EXPECT_EQ(counters(a), counters(b));
    }

    // Usable boxes so far apart that their union overflows: the grid cells
    // come from non-finite quotients and must still be safe.
    LabelEngine extreme;
    fill(extreme);
    ASSERT_TRUE(extreme.addCandidate(label(QStringLiteral("west"), QRectF(-1.7e308, 0, 1e300, 1e300), 1)));
    ASSERT_TRUE(extreme.addCandidate(label(QStringLiteral("east"), QRectF(1.6e308, -1.7e308, 1e300, 1e300), 1)));
    ASSERT_TRUE(extreme.addCandidate(label(QStringLiteral("south"), QRectF(0, 1.6e308, 1e300, 1e300), 1)));
    LabelResolveStats stats;
    const QList<LabelCandidate> result = extreme.resolveCollisions(0, 4, 20, &stats);
    EXPECT_EQ(result.size(), 20);
    EXPECT_EQ(stats.ordered, 63);
}

TEST(LabelEngine, RandomScenarioKeepsItsInvariants)
{
    std::mt19937 random(2026);
    std::uniform_real_distribution<double> position(0.0, 3000.0);
    std::uniform_real_distribution<double> width(10.0, 80.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> alternativeCount(1, 9);
    std::uniform_int_distribution<int> priority(0, 20);
    const QStringList names = latin({"Alpha", "Beta", "Gamma", "Delta", "Echo", "Foxtrot"});

    LabelEngine engine;
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(engine.addObstacle(QRectF(position(random), position(random), width(random), width(random)),
            QStringLiteral("layer%1").arg(i % 3), i % 50, unit(random) + 0.1));
    }
    int added = 0;
    for (int i = 0; i < 2000; ++i) {
        const QPointF anchor(position(random), position(random));
        const double w = width(random);
        LabelCandidate c = label(names[i % names.size()], QRectF(anchor, QSizeF(w, 12)), priority(random),
            QStringLiteral("layer%1").arg(i % 3), i % 50);
        c.allowOverlap = unit(random) < 0.1;
        c.repeatDistance = unit(random) < 0.3 ? 60.0 : 0.0;
        const int count = alternativeCount(random);
        for (int k = 0; k < count; ++k) {
            const QPointF offset((k % 3 - 1) * (w + 4), (k / 3 - 1) * 16.0);
            LabelPlacementAlternative a = alternative(QRectF(anchor + offset, QSizeF(w, 12)), k * 0.5, k);
            a.anchor = anchor + offset;
            c.addPlacementAlternative(a);
        }
        added += engine.addCandidate(c) ? 1 : 0;
    }
    ASSERT_EQ(added, 2000);

    const double padding = 4.0;
    const auto checkNoOverlap = [padding](const QList<LabelCandidate>& labels) {
        for (qsizetype i = 0; i < labels.size(); ++i) {
            if (labels[i].allowOverlap)
                continue;
            const QRectF a = labels[i].bounds.adjusted(-padding, -padding, padding, padding);
            for (qsizetype j = i + 1; j < labels.size(); ++j) {
                if (labels[j].allowOverlap)
                    continue;
                const QRectF b = labels[j].bounds.adjusted(-padding, -padding, padding, padding);
                ASSERT_FALSE(a.intersects(b)) << labels[i].sequence << " and " << labels[j].sequence;
            }
        }
    };

    LabelResolveStats all;
    const QList<LabelCandidate> unlimited = engine.resolveCollisions(0, padding, 0, &all);
    checkNoOverlap(unlimited);
    EXPECT_EQ(all.visible, 2000);
    EXPECT_EQ(all.ordered, 2000);
    EXPECT_EQ(all.accepted + all.placementRejected, all.ordered);
    EXPECT_EQ(all.drawn, unlimited.size());
    EXPECT_EQ(all.accepted, unlimited.size());
    EXPECT_GT(all.placementRejected, 0);
    EXPECT_GT(all.obstaclePenalized, 0);
    EXPECT_GT(all.repeatRejected, 0);
    EXPECT_LE(all.repeatRejected + all.collisionRejected + all.accepted, all.alternativesTested);
    EXPECT_EQ(all.overlapAccepted,
        std::count_if(unlimited.cbegin(), unlimited.cend(), [](const LabelCandidate& c) { return c.allowOverlap; }));
    for (const LabelCandidate& c : unlimited) {
        ASSERT_GE(c.alternativeIndex, 0);
        ASSERT_LT(c.alternativeIndex, c.alternatives.size());
        EXPECT_EQ(c.bounds, c.alternatives[c.alternativeIndex].bounds);
    }

    const int budget = 150;
    LabelResolveStats first;
    const QList<LabelCandidate> budgeted = engine.resolveCollisions(0, padding, budget, &first);
    checkNoOverlap(budgeted);
    EXPECT_LE(budgeted.size(), budget);
    EXPECT_EQ(first.drawn, budgeted.size());
    bool overlapSeen = false;
    for (const LabelCandidate& c : budgeted) {
        EXPECT_FALSE(overlapSeen && !c.allowOverlap) << "non-overlapping labels come first";
        overlapSeen = overlapSeen || c.allowOverlap;
    }

    LabelResolveStats second;
    const QList<LabelCandidate> again = engine.resolveCollisions(0, padding, budget, &second);
    EXPECT_EQ(counters(first), counters(second));
    ASSERT_EQ(again.size(), budgeted.size());
    for (qsizetype i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].sequence, budgeted[i].sequence);
        EXPECT_EQ(again[i].alternativeIndex, budgeted[i].alternativeIndex);
    }
}

TEST(LabelEngine, MoveHandsOverEverything)
{
    LabelEngine engine;
    ASSERT_TRUE(engine.addCandidate(label(QStringLiteral("A"), QRectF(0, 0, 10, 10))));
    ASSERT_TRUE(engine.addObstacle(QRectF(0, 0, 10, 10), QStringLiteral("o"), 1, 1.0));
    LabelEngine moved(std::move(engine));
    EXPECT_EQ(moved.candidateCount(), 1);
    EXPECT_EQ(moved.obstacleCount(), 1);
    EXPECT_TRUE(moved.intersectsObstacle(label(QStringLiteral("B"), QRectF(2, 2, 2, 2)), QRectF(2, 2, 2, 2)));
    LabelEngine assigned;
    assigned = std::move(moved);
    ASSERT_TRUE(assigned.addCandidate(label(QStringLiteral("B"), QRectF(0, 0, 10, 10))));
    EXPECT_EQ(assigned.candidates().last().sequence, 1);
}
