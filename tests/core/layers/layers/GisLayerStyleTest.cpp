#include "core/layers/layers/GisLayerStyle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "tests/support/TestNumbers.h"

using Vantrel::Core::Layers::GisLayerStyle;
using Vantrel::Core::Layers::LabelPlacementMode;

namespace {

using Vantrel::Testing::Inf;
using Vantrel::Testing::NaN;

void expectSameStyle(const GisLayerStyle& a, const GisLayerStyle& b)
{
    EXPECT_EQ(a.fillColor(), b.fillColor());
    EXPECT_EQ(a.fillOpacity(), b.fillOpacity());
    EXPECT_EQ(a.lineColor(), b.lineColor());
    EXPECT_EQ(a.lineWidth(), b.lineWidth());
    EXPECT_EQ(a.pointColor(), b.pointColor());
    EXPECT_EQ(a.pointSize(), b.pointSize());
    EXPECT_EQ(a.selectedLineColor(), b.selectedLineColor());
    EXPECT_EQ(a.selectedLineWidth(), b.selectedLineWidth());
    EXPECT_EQ(a.showLabels(), b.showLabels());
    EXPECT_EQ(a.labelField(), b.labelField());
    EXPECT_EQ(a.labelColor(), b.labelColor());
    EXPECT_EQ(a.labelFontSize(), b.labelFontSize());
    EXPECT_EQ(a.labelHaloEnabled(), b.labelHaloEnabled());
    EXPECT_EQ(a.labelHaloColor(), b.labelHaloColor());
    EXPECT_EQ(a.labelHaloWidth(), b.labelHaloWidth());
    EXPECT_EQ(a.labelFontFamily(), b.labelFontFamily());
    EXPECT_EQ(a.labelBold(), b.labelBold());
    EXPECT_EQ(a.labelItalic(), b.labelItalic());
    EXPECT_EQ(a.labelMinVisibleScale(), b.labelMinVisibleScale());
    EXPECT_EQ(a.labelMaxVisibleScale(), b.labelMaxVisibleScale());
    EXPECT_EQ(a.labelAllowOverlap(), b.labelAllowOverlap());
    EXPECT_EQ(a.labelPriority(), b.labelPriority());
    EXPECT_EQ(a.labelPriorityField(), b.labelPriorityField());
    EXPECT_EQ(a.labelAvoidObstacles(), b.labelAvoidObstacles());
    EXPECT_EQ(a.labelObstacleWeight(), b.labelObstacleWeight());
    EXPECT_EQ(a.labelMaxCandidatesPerFeature(), b.labelMaxCandidatesPerFeature());
    EXPECT_EQ(a.labelPlacementMode(), b.labelPlacementMode());
    EXPECT_EQ(a.labelOffsetX(), b.labelOffsetX());
    EXPECT_EQ(a.labelOffsetY(), b.labelOffsetY());
    EXPECT_EQ(a.labelRotationDegrees(), b.labelRotationDegrees());
    EXPECT_EQ(a.labelRepeatDistance(), b.labelRepeatDistance());
}

} // namespace

TEST(GisLayerStyle, Defaults)
{
    const GisLayerStyle s;
    EXPECT_EQ(s.fillColor(), QStringLiteral("#C8D6D2"));
    EXPECT_EQ(s.fillOpacity(), 215);
    EXPECT_EQ(s.lineColor(), QStringLiteral("#6F8380"));
    EXPECT_EQ(s.lineWidth(), 0.9f);
    EXPECT_EQ(s.pointColor(), QStringLiteral("#2F80C2"));
    EXPECT_EQ(s.pointSize(), 8.0f);
    EXPECT_EQ(s.selectedLineColor(), QStringLiteral("#F59E0B"));
    EXPECT_EQ(s.selectedLineWidth(), 3.0f);
    EXPECT_FALSE(s.showLabels());
    EXPECT_TRUE(s.labelField().isEmpty());
    EXPECT_EQ(s.labelColor(), QStringLiteral("#253238"));
    EXPECT_EQ(s.labelFontSize(), 8.0f);
    EXPECT_TRUE(s.labelHaloEnabled());
    EXPECT_EQ(s.labelHaloColor(), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(s.labelHaloWidth(), 2.0f);
    EXPECT_EQ(s.labelFontFamily(), QStringLiteral("Arial"));
    EXPECT_FALSE(s.labelBold());
    EXPECT_FALSE(s.labelItalic());
    EXPECT_EQ(s.labelMinVisibleScale(), 0.0);
    EXPECT_EQ(s.labelMaxVisibleScale(), 0.0);
    EXPECT_FALSE(s.labelAllowOverlap());
    EXPECT_EQ(s.labelPriority(), 0);
    EXPECT_TRUE(s.labelPriorityField().isEmpty());
    EXPECT_TRUE(s.labelAvoidObstacles());
    EXPECT_EQ(s.labelObstacleWeight(), 1.0);
    EXPECT_EQ(s.labelMaxCandidatesPerFeature(), 9);
    EXPECT_EQ(s.labelPlacementMode(), LabelPlacementMode::Automatic);
    EXPECT_EQ(int(s.labelPlacementMode()), 0);
    EXPECT_EQ(s.labelOffsetX(), 0.0f);
    EXPECT_EQ(s.labelOffsetY(), 0.0f);
    EXPECT_EQ(s.labelRotationDegrees(), 0.0f);
    EXPECT_EQ(s.labelRepeatDistance(), 0.0);
}

TEST(GisLayerStyle, CopiesAreMemberwise)
{
    GisLayerStyle s;
    s.setFillColor(QStringLiteral("red"));
    s.setFillOpacity(400); // unchecked
    s.setLineWidth(2.5f);
    s.setLabelField(QStringLiteral("NAME"));
    s.setLabelMinVisibleScale(10);
    s.setLabelPlacementMode(LabelPlacementMode::AlongPath);
    s.setLabelRepeatDistance(30);
    const GisLayerStyle copy(s);
    expectSameStyle(copy, s);
    GisLayerStyle assigned;
    assigned = s;
    expectSameStyle(assigned, s);
    EXPECT_EQ(copy.fillOpacity(), 400);
    EXPECT_EQ(copy.fillColor(), QStringLiteral("red"));

    GisLayerStyle moved(std::move(assigned));
    expectSameStyle(moved, s);
}

TEST(GisLayerStyle, Clamps)
{
    const struct {
        int input;
        int stored;
    } candidates[] = {{0, 1}, {-7, 1}, {1, 1}, {9, 9}, {16, 16}, {40, 16}};
    for (const auto& c : candidates) {
        GisLayerStyle s;
        s.setLabelMaxCandidatesPerFeature(c.input);
        EXPECT_EQ(s.labelMaxCandidatesPerFeature(), c.stored) << c.input;
    }

    const struct {
        double input;
        double scale;       // min/max visible scale
        double nonNegative; // obstacle weight, repeat distance
    } doubles[] = {{-5, 0, 0}, {NaN, 0, 0}, {Inf, 0, Inf}, {-Inf, 0, 0}, {0, 0, 0},
                   {-0.0, 0, 0}, {2.5, 2.5, 2.5}, {-1, 0, 0}};
    for (const auto& c : doubles) {
        GisLayerStyle s;
        s.setLabelMinVisibleScale(c.input);
        s.setLabelMaxVisibleScale(c.input);
        s.setLabelObstacleWeight(c.input);
        s.setLabelRepeatDistance(c.input);
        EXPECT_EQ(s.labelMinVisibleScale(), c.scale) << c.input;
        EXPECT_EQ(s.labelMaxVisibleScale(), c.scale) << c.input;
        EXPECT_EQ(s.labelObstacleWeight(), c.nonNegative) << c.input;
        EXPECT_EQ(s.labelRepeatDistance(), c.nonNegative) << c.input;
        EXPECT_FALSE(std::signbit(s.labelObstacleWeight())) << c.input;
        EXPECT_FALSE(std::signbit(s.labelRepeatDistance())) << c.input;
    }
}
