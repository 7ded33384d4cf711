#include "viewer/draw/LabelCandidate.h"
#include "viewer/draw/LabelObstacle.h"
#include "viewer/draw/LabelResolveStats.h"

#include <gtest/gtest.h>

#include <limits>
#include "tests/support/TestNumbers.h"

using namespace Vantrel::Viewer::Labeling;

using Vantrel::Testing::Inf;
using Vantrel::Testing::NaN;

namespace {

LabelCandidate candidateWith(const QString& text, const QRectF& bounds)
{
    LabelCandidate candidate;
    candidate.text = text;
    candidate.bounds = bounds;
    return candidate;
}

} // namespace

TEST(LabelCandidate, Defaults)
{
    const LabelCandidate c;
    EXPECT_EQ(c.featureId, -1);
    EXPECT_TRUE(c.bounds.isNull());
    EXPECT_TRUE(c.featureBounds.isNull());
    EXPECT_EQ(c.color, QColor(Qt::yellow));
    EXPECT_EQ(c.haloColor, QColor(Qt::black));
    EXPECT_EQ(c.haloWidth, 0.0);
    EXPECT_FALSE(c.allowOverlap);
    EXPECT_EQ(c.sequence, 0);
    EXPECT_EQ(c.placementMode, LabelPlacementMode::Automatic);
    EXPECT_FALSE(c.hasPlacementAlternatives());

    const LabelPlacementAlternative a;
    EXPECT_EQ(a.index, 0);
    EXPECT_EQ(a.cost, 0.0);
    EXPECT_TRUE(a.bounds.isNull());

    const LabelObstacle o;
    EXPECT_EQ(o.featureId, -1);
    EXPECT_EQ(o.weight, 1.0);

    const LabelResolveStats s;
    EXPECT_EQ(s.visible + s.ordered + s.alternativesTested + s.accepted + s.drawn + s.repeatRejected
            + s.collisionRejected + s.placementRejected + s.obstaclePenalized + s.overlapAccepted,
        0);
}

TEST(LabelCandidate, Validity)
{
    const struct {
        const char* name;
        QString text;
        QRectF bounds;
        bool valid;
    } cases[] = {
        {"plain", QStringLiteral("A"), QRectF(0, 0, 10, 5), true},
        {"padded text", QStringLiteral("  A "), QRectF(0, 0, 10, 5), true},
        {"empty text", QString(), QRectF(0, 0, 10, 5), false},
        {"blank text", QStringLiteral(" \t\n "), QRectF(0, 0, 10, 5), false},
        {"zero width", QStringLiteral("A"), QRectF(0, 0, 0, 5), false},
        {"zero height", QStringLiteral("A"), QRectF(0, 0, 10, 0), false},
        {"null", QStringLiteral("A"), QRectF(), false},
        {"negative width", QStringLiteral("A"), QRectF(10, 0, -10, 5), false},
        {"NaN width", QStringLiteral("A"), QRectF(0, 0, NaN, 5), false},
        {"infinite x", QStringLiteral("A"), QRectF(Inf, 0, 10, 5), false},
        {"infinite width", QStringLiteral("A"), QRectF(0, 0, Inf, 5), false},
        {"NaN y", QStringLiteral("A"), QRectF(0, NaN, 10, 5), false},
        // The width vanishes in rounding at this magnitude: right() == left().
        {"huge x", QStringLiteral("A"), QRectF(1e308, 0, 20, 5), false},
        {"overflowing right edge", QStringLiteral("A"), QRectF(1.7e308, 0, 1e308, 5), false},
        {"large but usable", QStringLiteral("A"), QRectF(1e9, -1e9, 20, 5), true},
    };
    for (const auto& c : cases) {
        const LabelCandidate candidate = candidateWith(c.text, c.bounds);
        EXPECT_EQ(candidate.isValid(), c.valid) << c.name;

        LabelPlacementAlternative alternative;
        alternative.bounds = c.bounds;
        const bool boundsUsable = c.valid || c.text.trimmed().isEmpty();
        EXPECT_EQ(alternative.isValid(), boundsUsable) << c.name;

        LabelObstacle obstacle;
        obstacle.bounds = c.bounds;
        EXPECT_EQ(obstacle.isValid(), boundsUsable) << c.name;
    }
}

TEST(LabelCandidate, ObstacleNeedsPositiveWeight)
{
    for (const double weight : {-1.0, 0.0, NaN}) {
        LabelObstacle obstacle;
        obstacle.bounds = QRectF(0, 0, 5, 5);
        obstacle.weight = weight;
        EXPECT_FALSE(obstacle.isValid()) << weight;
    }
    LabelObstacle light;
    light.bounds = QRectF(0, 0, 5, 5);
    light.weight = 0.01;
    EXPECT_TRUE(light.isValid());
}

TEST(LabelCandidate, VisibilityAtScaleHasNoEnabledFlag)
{
    const struct {
        double minimumScale;
        double maximumScale;
        double scale;
        bool visible;
    } cases[] = {
        {0, 0, 123, true},
        {1000, 0, 1000, true},
        {1000, 0, 999, false},
        {0, 5000, 5000, true},
        {0, 5000, 5001, false},
        {1000, 5000, 0, true},
        {1000, 5000, -3, true},
    };
    for (const auto& c : cases) {
        LabelCandidate candidate;
        candidate.minimumScale = c.minimumScale;
        candidate.maximumScale = c.maximumScale;
        EXPECT_EQ(candidate.isVisibleAtScale(c.scale), c.visible) << c.scale;
    }
}

TEST(LabelCandidate, AddPlacementAlternativeKeepsOnlyUsableBoxes)
{
    LabelCandidate candidate = candidateWith(QStringLiteral("A"), QRectF(0, 0, 10, 5));
    for (const QRectF& rect : {QRectF(), QRectF(0, 0, 0, 5), QRectF(0, 0, 5, -1),
             QRectF(1e308, 0, 20, 5), QRectF(0, Inf, 5, 5)}) {
        LabelPlacementAlternative alternative;
        alternative.bounds = rect;
        candidate.addPlacementAlternative(alternative);
    }
    EXPECT_FALSE(candidate.hasPlacementAlternatives());

    LabelPlacementAlternative good;
    good.bounds = QRectF(1, 2, 3, 4);
    good.index = 7;
    candidate.addPlacementAlternative(good);
    ASSERT_EQ(candidate.alternatives.size(), 1);
    EXPECT_EQ(candidate.alternatives.first().index, 7);
    EXPECT_TRUE(candidate.hasPlacementAlternatives());
}

TEST(LabelCandidate, WithPlacementAlternativeReplacesOnlyThePlacement)
{
    LabelCandidate c = candidateWith(QStringLiteral("River"), QRectF(0, 0, 40, 10));
    c.layerName = QStringLiteral("rivers");
    c.featureId = 12;
    c.anchor = QPointF(20, 5);
    c.featureBounds = QRectF(-5, -5, 100, 100);
    c.font = QFont(QStringLiteral("Courier"), 9);
    c.color = QColor(1, 2, 3);
    c.haloEnabled = true;
    c.haloColor = QColor(4, 5, 6);
    c.haloWidth = 2.5;
    c.allowOverlap = true;
    c.priority = 321;
    c.rotationDegrees = 15;
    c.minimumScale = 10;
    c.maximumScale = 20;
    c.repeatDistance = 30;
    c.sequence = 99;
    c.alternativeIndex = 1;
    c.placementCost = 4;
    c.position = 3;
    c.placementMode = LabelPlacementMode::AlongPath;
    c.path = QPolygonF({QPointF(0, 0), QPointF(40, 0)});
    for (int i = 0; i < 3; ++i) {
        LabelPlacementAlternative a;
        a.bounds = QRectF(i * 50, 0, 40, 10);
        a.index = i;
        c.addPlacementAlternative(a);
    }

    LabelPlacementAlternative target;
    target.position = 6;
    target.anchor = QPointF(70, 80);
    target.bounds = QRectF(50, 75, 40, 10);
    target.path = QPolygonF({QPointF(50, 80), QPointF(90, 80)});
    target.rotationDegrees = -30;
    target.cost = 2.5;
    target.index = 5;

    const LabelCandidate p = c.withPlacementAlternative(target, 8);
    EXPECT_EQ(p.anchor, target.anchor);
    EXPECT_EQ(p.bounds, target.bounds);
    EXPECT_EQ(p.path, target.path);
    EXPECT_EQ(p.rotationDegrees, -30);
    EXPECT_EQ(p.placementCost, 2.5);
    EXPECT_EQ(p.position, 6);
    EXPECT_EQ(p.alternativeIndex, 8);

    EXPECT_EQ(p.text, c.text);
    EXPECT_EQ(p.layerName, c.layerName);
    EXPECT_EQ(p.featureId, 12);
    EXPECT_EQ(p.featureBounds, c.featureBounds);
    EXPECT_EQ(p.font, c.font);
    EXPECT_EQ(p.color, c.color);
    EXPECT_TRUE(p.haloEnabled);
    EXPECT_EQ(p.haloColor, c.haloColor);
    EXPECT_EQ(p.haloWidth, 2.5);
    EXPECT_TRUE(p.allowOverlap);
    EXPECT_EQ(p.priority, 321);
    EXPECT_EQ(p.minimumScale, 10);
    EXPECT_EQ(p.maximumScale, 20);
    EXPECT_EQ(p.repeatDistance, 30);
    EXPECT_EQ(p.sequence, 99);
    EXPECT_EQ(p.placementMode, LabelPlacementMode::AlongPath);
    ASSERT_EQ(p.alternatives.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(p.alternatives.at(i).bounds, c.alternatives.at(i).bounds);
}
