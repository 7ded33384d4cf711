#include "core/layers/layers/GisLayer.h"
#include "core/layers/symbology/GisSimpleSymbolRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "tests/support/TestNumbers.h"

using Vantrel::Core::Layers::GisLayer;
using Vantrel::Core::Shapes::GisExtent;

namespace {

using Vantrel::Testing::Inf;
using Vantrel::Testing::NaN;

// Counts the core hooks and lets a test decide their answers.
class TestLayer : public GisLayer {
public:
    GisExtent extent() const override { return {}; }
    void open() override { setIsOpen(true); }
    void close() override { setIsOpen(false); }
    bool canEdit() const override { return editable; }

    using GisLayer::clearContentDirty;
    using GisLayer::markContentDirty;
    using GisLayer::setIsOpen;

    bool editable = true;
    bool beginResult = true;
    bool rollbackResult = true;
    int hookCalls = 0;

protected:
    bool beginEditCore() override { ++hookCalls; return beginResult; }
    bool commitEditCore() override { ++hookCalls; return true; }
    bool rollbackEditCore() override { ++hookCalls; return rollbackResult; }
};

} // namespace

TEST(GisLayer, Defaults)
{
    TestLayer layer;
    EXPECT_TRUE(layer.name().isEmpty());
    EXPECT_TRUE(layer.visible());
    EXPECT_EQ(layer.opacity(), 1.0);
    EXPECT_EQ(layer.minVisibleScale(), 0.0);
    EXPECT_EQ(layer.maxVisibleScale(), 0.0);
    EXPECT_FALSE(layer.hasVisibleScaleRange());
    EXPECT_FALSE(layer.isOpen());
    EXPECT_FALSE(layer.isEditing());
    EXPECT_FALSE(layer.isDirty());
    EXPECT_EQ(layer.contentRevision(), 0u);
    EXPECT_EQ(layer.symbolRenderer(), nullptr);
    EXPECT_EQ(layer.coordinateSystem(), nullptr);
    EXPECT_EQ(layer.layerProvider(), nullptr);
}

TEST(GisLayer, OpacityAndScaleSetters)
{
    struct Case {
        double input;
        double opacity;
        double scale;
    };
    const Case cases[] = {
        {1.5, 1.0, 1.5}, {-0.2, 0.0, 0.0}, {NaN, 1.0, 0.0}, {Inf, 1.0, 0.0}, {-Inf, 1.0, 0.0}, {0.25, 0.25, 0.25},
        {-100.0, 0.0, 0.0}, {5000.0, 1.0, 5000.0},
    };
    for (const Case& c : cases) {
        TestLayer layer;
        layer.setOpacity(c.input);
        layer.setMinVisibleScale(c.input);
        layer.setMaxVisibleScale(c.input);
        EXPECT_EQ(layer.opacity(), c.opacity) << c.input;
        EXPECT_EQ(layer.minVisibleScale(), c.scale) << c.input;
        EXPECT_EQ(layer.maxVisibleScale(), c.scale) << c.input;
        EXPECT_EQ(layer.hasVisibleScaleRange(), c.scale > 0.0) << c.input;
    }
}

TEST(GisLayer, VisibilityAtScaleHasInclusiveBounds)
{
    TestLayer layer;
    layer.setMinVisibleScale(1000);
    layer.setMaxVisibleScale(50000);
    const struct {
        double scale;
        bool visible;
    } cases[] = {{999, false}, {1000, true}, {20000, true}, {50000, true}, {50001, false},
                 {0, true},    {-5, true},   {NaN, true},   {Inf, true}};
    for (const auto& c : cases)
        EXPECT_EQ(layer.isVisibleAtScale(c.scale), c.visible) << c.scale;
    layer.setVisible(false);
    for (const auto& c : cases)
        EXPECT_FALSE(layer.isVisibleAtScale(c.scale)) << c.scale;
}

TEST(GisLayer, OnlyLowerOrUpperBound)
{
    TestLayer lower;
    lower.setMinVisibleScale(100);
    EXPECT_FALSE(lower.isVisibleAtScale(50));
    EXPECT_TRUE(lower.isVisibleAtScale(1e12));
    TestLayer upper;
    upper.setMaxVisibleScale(100);
    EXPECT_TRUE(upper.isVisibleAtScale(1e-6));
    EXPECT_FALSE(upper.isVisibleAtScale(101));
}

TEST(GisLayer, EditProtocol)
{
    TestLayer layer;
    ASSERT_TRUE(layer.beginEdit());
    EXPECT_TRUE(layer.isEditing());
    EXPECT_FALSE(layer.isDirty());
    EXPECT_FALSE(layer.beginEdit());
    EXPECT_EQ(layer.hookCalls, 1);

    layer.markContentDirty();
    EXPECT_TRUE(layer.isDirty());
    EXPECT_EQ(layer.contentRevision(), 1u);
    layer.clearContentDirty();
    EXPECT_FALSE(layer.isDirty());
    EXPECT_EQ(layer.contentRevision(), 1u);

    layer.markContentDirty();
    EXPECT_TRUE(layer.commitEdit());
    EXPECT_FALSE(layer.isEditing());
    EXPECT_FALSE(layer.isDirty());
    EXPECT_FALSE(layer.commitEdit());
    EXPECT_FALSE(layer.rollbackEdit());

    layer.markContentDirty();
    EXPECT_FALSE(layer.isDirty());
    EXPECT_EQ(layer.contentRevision(), 3u);
}

TEST(GisLayer, FailingHooks)
{
    TestLayer readOnly;
    readOnly.editable = false;
    EXPECT_FALSE(readOnly.beginEdit());
    EXPECT_EQ(readOnly.hookCalls, 0);

    TestLayer refusing;
    refusing.beginResult = false;
    EXPECT_FALSE(refusing.beginEdit());
    EXPECT_FALSE(refusing.isEditing());

    TestLayer stuck;
    stuck.rollbackResult = false;
    ASSERT_TRUE(stuck.beginEdit());
    stuck.markContentDirty();
    EXPECT_FALSE(stuck.rollbackEdit());
    EXPECT_TRUE(stuck.isEditing());
    EXPECT_TRUE(stuck.isDirty());
}

TEST(GisLayer, ClosingLeavesEditModeWithoutHooks)
{
    TestLayer layer;
    layer.open();
    ASSERT_TRUE(layer.beginEdit());
    layer.markContentDirty();
    const int calls = layer.hookCalls;
    layer.close();
    EXPECT_FALSE(layer.isOpen());
    EXPECT_FALSE(layer.isEditing());
    EXPECT_FALSE(layer.isDirty());
    EXPECT_EQ(layer.hookCalls, calls);
}

TEST(GisLayer, BaseLayerCannotEdit)
{
    struct PlainLayer : GisLayer {
        GisExtent extent() const override { return {}; }
        void open() override {}
        void close() override {}
    } plain;
    EXPECT_FALSE(plain.canEdit());
    EXPECT_FALSE(plain.beginEdit());
}

TEST(GisLayer, OwnsItsRenderer)
{
    TestLayer layer;
    layer.setSymbolRenderer(std::make_unique<Vantrel::Core::Symbology::GisSimpleSymbolRenderer>());
    ASSERT_NE(layer.symbolRenderer(), nullptr);
    EXPECT_FALSE(layer.symbolRenderer()->usesFeatureAttributes());
    layer.clearSymbolRenderer();
    EXPECT_EQ(layer.symbolRenderer(), nullptr);
}
