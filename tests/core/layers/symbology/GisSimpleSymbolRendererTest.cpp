#include "core/layers/symbology/GisSimpleSymbolRenderer.h"

#include <gtest/gtest.h>

using Vantrel::Core::Layers::GisLayerStyle;
using namespace Vantrel::Core::Symbology;

namespace {

// Overrides only the pure functions, to see the base answers.
class MinimalRenderer : public GisSymbolRenderer {
public:
    GisSymbolRendererType type() const override { return GisSymbolRendererType::RuleBased; }
    GisLayerStyle styleForFeature(const GisSymbolContext&) const override { return {}; }
    std::unique_ptr<GisSymbolRenderer> clone() const override { return std::make_unique<MinimalRenderer>(); }
};

} // namespace

TEST(GisSymbolRenderer, RecordDefaults)
{
    const GisSymbolContext context;
    EXPECT_EQ(context.featureId, -1);
    EXPECT_EQ(context.rowIndex, -1);
    EXPECT_EQ(int(context.shapeType), 0);
    EXPECT_TRUE(context.attributes.isEmpty());
    EXPECT_EQ(context.scale, 0.0);

    const GisSymbolLegendItem item;
    EXPECT_TRUE(item.enabled);
    EXPECT_TRUE(item.label.isEmpty());
    EXPECT_EQ(item.style.fillColor(), GisLayerStyle().fillColor());
}

TEST(GisSymbolRenderer, BaseDefaults)
{
    const MinimalRenderer renderer;
    EXPECT_TRUE(renderer.legendItems().isEmpty());
    EXPECT_TRUE(renderer.usesFeatureAttributes());
}

TEST(GisSimpleSymbolRenderer, OneStyleForEveryFeature)
{
    GisLayerStyle style;
    style.setFillColor(QStringLiteral("#112233"));
    const GisSimpleSymbolRenderer renderer(style);
    EXPECT_EQ(renderer.type(), GisSymbolRendererType::Simple);
    EXPECT_FALSE(renderer.usesFeatureAttributes());

    GisSymbolContext context;
    EXPECT_EQ(renderer.styleForFeature(context).fillColor(), QStringLiteral("#112233"));
    context.featureId = 7;
    context.attributes.insert(QStringLiteral("fillColor"), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(renderer.styleForFeature(context).fillColor(), QStringLiteral("#112233"));
}

TEST(GisSimpleSymbolRenderer, LegendHasOneSymbolEntry)
{
    for (const GisSimpleSymbolRenderer& renderer : {GisSimpleSymbolRenderer(), GisSimpleSymbolRenderer([] {
             GisLayerStyle s;
             s.setLineColor(QStringLiteral("red"));
             return s;
         }())}) {
        const QList<GisSymbolLegendItem> legend = renderer.legendItems();
        ASSERT_EQ(legend.size(), 1);
        EXPECT_EQ(legend[0].label, QStringLiteral("Symbol"));
        EXPECT_TRUE(legend[0].enabled);
        EXPECT_EQ(legend[0].style.lineColor(), renderer.style().lineColor());
    }
}

TEST(GisSimpleSymbolRenderer, ClonesShareNothing)
{
    GisSimpleSymbolRenderer original;
    std::unique_ptr<GisSymbolRenderer> cloned = original.clone();
    auto* copy = dynamic_cast<GisSimpleSymbolRenderer*>(cloned.get());
    ASSERT_NE(copy, nullptr);

    GisLayerStyle changed;
    changed.setPointColor(QStringLiteral("#000000"));
    copy->setStyle(changed);
    EXPECT_EQ(original.style().pointColor(), QStringLiteral("#2F80C2"));
    changed.setPointColor(QStringLiteral("#ABCDEF"));
    original.setStyle(changed);
    EXPECT_EQ(copy->style().pointColor(), QStringLiteral("#000000"));
}
