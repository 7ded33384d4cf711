#include "viewer/draw/LabelSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include "tests/support/TestNumbers.h"

using Vantrel::Viewer::Labeling::LabelPlacementMode;
using Vantrel::Viewer::Labeling::LabelSettings;

using Vantrel::Testing::NaN;

TEST(LabelSettings, Defaults)
{
    const LabelSettings settings;
    EXPECT_FALSE(settings.enabled());
    EXPECT_TRUE(settings.fieldName().isEmpty());
    EXPECT_EQ(settings.font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(settings.font().pointSize(), 10);
    EXPECT_EQ(settings.font().weight(), QFont::Normal);
    EXPECT_FALSE(settings.font().italic());
    EXPECT_EQ(settings.color(), QColor(Qt::yellow));
    EXPECT_FALSE(settings.haloEnabled());
    EXPECT_EQ(settings.haloColor(), QColor(Qt::black));
    EXPECT_DOUBLE_EQ(settings.haloWidth(), 1.5);
    EXPECT_EQ(settings.priority(), 0);
    EXPECT_TRUE(settings.priorityFieldName().isEmpty());
    EXPECT_EQ(settings.minimumScale(), 0.0);
    EXPECT_EQ(settings.maximumScale(), 0.0);
    EXPECT_EQ(settings.placementMode(), LabelPlacementMode::Automatic);
    EXPECT_EQ(static_cast<int>(settings.placementMode()), 1);
    EXPECT_EQ(settings.repeatDistance(), 0.0);
    EXPECT_FALSE(settings.showAllLabels());
    EXPECT_TRUE(settings.avoidLabelOverlap());
    EXPECT_TRUE(settings.avoidObstacles());
    EXPECT_DOUBLE_EQ(settings.obstacleWeight(), 1.0);
    EXPECT_EQ(settings.maxCandidatesPerFeature(), 9);
    EXPECT_FALSE(settings.hasScaleRange());
}

TEST(LabelSettings, ConstantsBoundTheClamps)
{
    EXPECT_EQ(LabelSettings::MinimumPriority, 0);
    EXPECT_EQ(LabelSettings::MaximumPriority, 1000);
    EXPECT_EQ(LabelSettings::MinimumCandidatesPerFeature, 1);
    EXPECT_EQ(LabelSettings::MaximumCandidatesPerFeature, 16);
}

TEST(LabelSettings, PriorityAndCandidateClamps)
{
    const struct {
        int value;
        int priority;
        int candidates;
    } cases[] = {
        {-5, 0, 1}, {0, 0, 1}, {1, 1, 1}, {9, 9, 9}, {16, 16, 16}, {17, 17, 16},
        {1000, 1000, 16}, {5000, 1000, 16},
    };
    for (const auto& c : cases) {
        LabelSettings settings;
        settings.setPriority(c.value);
        settings.setMaxCandidatesPerFeature(c.value);
        EXPECT_EQ(settings.priority(), c.priority) << c.value;
        EXPECT_EQ(settings.maxCandidatesPerFeature(), c.candidates) << c.value;
    }
}

TEST(LabelSettings, DoubleSettersKeepOnlyPositiveValues)
{
    using Setter = std::function<void(LabelSettings&, double)>;
    using Getter = std::function<double(const LabelSettings&)>;
    const struct {
        const char* name;
        Setter set;
        Getter get;
    } fields[] = {
        {"haloWidth", &LabelSettings::setHaloWidth, &LabelSettings::haloWidth},
        {"minimumScale", &LabelSettings::setMinimumScale, &LabelSettings::minimumScale},
        {"maximumScale", &LabelSettings::setMaximumScale, &LabelSettings::maximumScale},
        {"repeatDistance", &LabelSettings::setRepeatDistance, &LabelSettings::repeatDistance},
        {"obstacleWeight", &LabelSettings::setObstacleWeight, &LabelSettings::obstacleWeight},
    };
    const struct {
        double value;
        double stored;
    } values[] = {{-2.0, 0.0}, {NaN, 0.0}, {0.0, 0.0}, {0.25, 0.25}, {3.0, 3.0}};
    for (const auto& field : fields) {
        for (const auto& v : values) {
            LabelSettings settings;
            field.set(settings, 7.0);
            field.set(settings, v.value);
            EXPECT_EQ(field.get(settings), v.stored) << field.name << " " << v.value;
        }
    }
}

TEST(LabelSettings, ShowAllAndAvoidOverlapAreNeverBothTrue)
{
    LabelSettings settings;
    settings.setAvoidLabelOverlap(true);
    settings.setShowAllLabels(true);
    EXPECT_TRUE(settings.showAllLabels());
    EXPECT_FALSE(settings.avoidLabelOverlap());

    settings.setAvoidLabelOverlap(true);
    EXPECT_TRUE(settings.avoidLabelOverlap());
    EXPECT_FALSE(settings.showAllLabels());

    // Switching one off leaves the other as it was.
    settings.setShowAllLabels(false);
    EXPECT_TRUE(settings.avoidLabelOverlap());
    settings.setAvoidLabelOverlap(false);
    EXPECT_FALSE(settings.avoidLabelOverlap());
    EXPECT_FALSE(settings.showAllLabels());
}

TEST(LabelSettings, PlainSettersStoreTheirValues)
{
    LabelSettings settings;
    settings.setEnabled(true);
    settings.setFieldName(QStringLiteral("name"));
    settings.setFont(QFont(QStringLiteral("Courier"), 12));
    settings.setColor(QColor(10, 20, 30));
    settings.setHaloEnabled(true);
    settings.setHaloColor(QColor(Qt::white));
    settings.setPriorityFieldName(QStringLiteral("rank"));
    settings.setPlacementMode(LabelPlacementMode::AlongPath);
    settings.setAvoidObstacles(false);
    EXPECT_TRUE(settings.enabled());
    EXPECT_EQ(settings.fieldName(), QStringLiteral("name"));
    EXPECT_EQ(settings.font().family(), QStringLiteral("Courier"));
    EXPECT_EQ(settings.color(), QColor(10, 20, 30));
    EXPECT_TRUE(settings.haloEnabled());
    EXPECT_EQ(settings.haloColor(), QColor(Qt::white));
    EXPECT_EQ(settings.priorityFieldName(), QStringLiteral("rank"));
    EXPECT_EQ(static_cast<int>(settings.placementMode()), 2);
    EXPECT_FALSE(settings.avoidObstacles());
}

TEST(LabelSettings, VisibilityAtScale)
{
    const struct {
        bool enabled;
        double minimumScale;
        double maximumScale;
        double scale;
        bool visible;
    } cases[] = {
        {false, 0, 0, 500, false},
        {false, 0, 0, 0, false},
        {false, 1000, 5000, 2000, false},
        {true, 0, 0, 1e-9, true},
        {true, 0, 0, 1e12, true},
        {true, 1000, 0, 1000, true},
        {true, 1000, 0, 999, false},
        {true, 0, 5000, 5000, true},
        {true, 0, 5000, 5001, false},
        {true, 1000, 5000, 3000, true},
        {true, 1000, 5000, 0, true},
        {true, 1000, 5000, -1, true},
    };
    for (const auto& c : cases) {
        LabelSettings settings;
        settings.setEnabled(c.enabled);
        settings.setMinimumScale(c.minimumScale);
        settings.setMaximumScale(c.maximumScale);
        EXPECT_EQ(settings.isVisibleAtScale(c.scale), c.visible)
            << c.enabled << " " << c.minimumScale << " " << c.maximumScale << " " << c.scale;
        EXPECT_EQ(settings.hasScaleRange(), c.minimumScale > 0 || c.maximumScale > 0);
    }
}
