// The attribute fields a layer's drawing reads, the label collector's view
// of a shape and the union extent of the viewer's content.
#include "DrawTestSupport.h"

#include "core/layers/symbology/GisCategorizedSymbolRenderer.h"
#include "core/layers/symbology/GisGraduatedSymbolRenderer.h"
#include "core/layers/symbology/GisRuleBasedSymbolRenderer.h"
#include "core/layers/symbology/GisSimpleSymbolRenderer.h"
#include "viewer/draw/LayerDrawingSupport.h"
#include "viewer/widget/GisViewer.h"

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using namespace Core::Symbology;
using Core::Shapes::GisShapeType;

struct FieldCase {
    const char* name;
    bool showLabels;
    QString labelField;
    QString priorityField;
    std::function<std::unique_ptr<GisSymbolRenderer>()> renderer;
    QStringList expected;
};

std::unique_ptr<GisSymbolRenderer> ruleBased()
{
    auto renderer = std::make_unique<GisRuleBasedSymbolRenderer>();
    QList<GisSymbolRule> rules;
    GisSymbolRule a;
    a.field = QStringLiteral("class");
    GisSymbolRule off;
    off.field = QStringLiteral("hidden");
    off.enabled = false;
    GisSymbolRule b;
    b.field = QStringLiteral(" CLASS ");
    GisSymbolRule c;
    c.field = QStringLiteral("lanes");
    rules << a << off << b << c;
    renderer->setRules(rules);
    return renderer;
}

TEST(RequiredAttributeFieldNamesTest, Table)
{
    const FieldCase cases[] = {
        {"nothing", false, QStringLiteral("name"), QStringLiteral("rank"), nullptr, {}},
        {"labels", true, QStringLiteral(" name "), QStringLiteral("rank"), nullptr,
         {QStringLiteral("name"), QStringLiteral("rank")}},
        {"blank label fields", true, QStringLiteral("  "), QString(), nullptr, {}},
        {"categorized differing in case", true, QStringLiteral("  Name "), QString(),
         [] { return std::make_unique<GisCategorizedSymbolRenderer>(QStringLiteral("NAME")); },
         {QStringLiteral("Name")}},
        {"graduated", false, QString(), QString(),
         [] { return std::make_unique<GisGraduatedSymbolRenderer>(QStringLiteral(" pop ")); },
         {QStringLiteral("pop")}},
        {"rule based, enabled rules in order", true, QStringLiteral("label"), QString(), ruleBased,
         {QStringLiteral("label"), QStringLiteral("class"), QStringLiteral("lanes")}},
        {"simple renderer adds nothing", true, QStringLiteral("label"), QString(),
         [] { return std::make_unique<GisSimpleSymbolRenderer>(); }, {QStringLiteral("label")}},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = memoryLayer(GisShapeType::Point);
        layer->style().setShowLabels(c.showLabels);
        layer->style().setLabelField(c.labelField);
        layer->style().setLabelPriorityField(c.priorityField);
        if (c.renderer)
            layer->setSymbolRenderer(c.renderer());
        EXPECT_EQ(requiredAttributeFieldNames(*layer), c.expected);
    }
}

TEST(FeatureGeometryFromShapeTest, PartsSkipEmptyOnesAndPolygonsAreType5)
{
    const GisShapePoint point(3, 4);
    const FeatureSources::GisFeatureGeometry p = featureGeometryFromShape(point);
    EXPECT_EQ(p.shapeType, GisShapeType::Point);
    EXPECT_EQ(p.points.size(), 1);
    EXPECT_TRUE(p.partStarts.isEmpty());

    const auto line = polylineOf({{GisShapePoint(0, 0), GisShapePoint(1, 1)}, {}, {GisShapePoint(2, 2)}});
    const FeatureSources::GisFeatureGeometry l = featureGeometryFromShape(*line);
    EXPECT_EQ(l.shapeType, GisShapeType::Polyline);
    EXPECT_EQ(l.partStarts, QList<int>({0, 2}));
    EXPECT_EQ(l.points.size(), 3);
    EXPECT_FALSE(l.simplified);
    EXPECT_FALSE(l.collapsedToPoint);

    const auto polygon = polygonOf({rectRing(0, 0, 1, 1), rectRing(2, 2, 3, 3)});
    const FeatureSources::GisFeatureGeometry g = featureGeometryFromShape(*polygon);
    EXPECT_EQ(g.shapeType, GisShapeType::Polygon);
    EXPECT_EQ(g.partStarts, QList<int>({0, 5}));
    EXPECT_EQ(g.extent.xMax(), 3.0);
}

TEST(CalculateFullExtentTest, Table)
{
    struct Case {
        const char* name;
        bool addVisible;
        bool addHidden;
        bool addShape;
        GisExtent expected;
    } cases[] = {
        {"empty", false, false, false, GisExtent::empty()},
        {"hidden layer ignored", false, true, false, GisExtent::empty()},
        {"visible layer", true, true, false, GisExtent(0, 0, 10, 10)},
        {"overlay shape counted", true, false, true, GisExtent(0, 0, 50, 60)},
        {"only an overlay shape", false, false, true, GisExtent(40, 40, 50, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GisViewer viewer;
        viewer.resize(100, 100);
        if (c.addVisible) {
            auto layer = memoryLayer(GisShapeType::Polygon);
            layer->addShape(polygonOf({rectRing(0, 0, 10, 10)}));
            viewer.addLayer(std::unique_ptr<Core::Layers::GisLayer>(std::move(layer)));
        }
        if (c.addHidden) {
            auto layer = memoryLayer(GisShapeType::Polygon);
            layer->addShape(polygonOf({rectRing(-500, -500, 500, 500)}));
            layer->setVisible(false);
            viewer.addLayer(std::unique_ptr<Core::Layers::GisLayer>(std::move(layer)));
        }
        if (c.addShape)
            viewer.addOwnedShape(polygonOf({rectRing(40, 40, 50, 60)}), Core::Layers::GisLayerStyle());
        const GisExtent extent = viewer.calculateFullExtent();
        EXPECT_EQ(extent.isEmpty(), c.expected.isEmpty());
        if (!c.expected.isEmpty()) {
            EXPECT_DOUBLE_EQ(extent.xMin(), c.expected.xMin());
            EXPECT_DOUBLE_EQ(extent.yMin(), c.expected.yMin());
            EXPECT_DOUBLE_EQ(extent.xMax(), c.expected.xMax());
            EXPECT_DOUBLE_EQ(extent.yMax(), c.expected.yMax());
        }
    }
}

} // namespace
} // namespace Vantrel::Viewer::Tests
