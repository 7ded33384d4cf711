#include "WidgetTestSupport.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/widget/GisViewer.h"

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using Core::Layers::GisLayerStyle;
using Core::Shapes::GisShapePolygon;
using Core::Shapes::GisShapePolyline;

class GisViewerShapesTest : public ::testing::Test {
protected:
    void SetUp() override { viewer.resize(400, 300); }
    GisViewer viewer;
};

TEST_F(GisViewerShapesTest, PolygonLayerDefaultsAndClosedRing)
{
    GisLayerStyle style;
    style.setFillColor(QStringLiteral("#123456"));
    EXPECT_EQ(viewer.addPolygonLayer(QString(), {{GisShapePoint(0, 0), GisShapePoint(1, 0), GisShapePoint(1, 1)}},
                                     style, nullptr),
              0);
    Core::Layers::GisLayerVector* layer = viewer.layerAt(0);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->name(), QStringLiteral("Polygons"));
    ASSERT_NE(layer->coordinateSystem(), nullptr);
    EXPECT_EQ(layer->coordinateSystem()->epsgCode(), 4326);
    EXPECT_EQ(layer->style().fillColor(), QStringLiteral("#123456"));
    EXPECT_TRUE(layer->isOpen());
    EXPECT_TRUE(layer->useSpatialIndex());
    ASSERT_EQ(layer->count(), 1);
    const auto* polygon = dynamic_cast<const GisShapePolygon*>(layer->items().front());
    ASSERT_NE(polygon, nullptr);
    ASSERT_EQ(polygon->parts().front().size(), 4);
    EXPECT_EQ(polygon->parts().front().back().x(), 0.0);
    EXPECT_EQ(polygon->parts().front().back().y(), 0.0);
}

TEST_F(GisViewerShapesTest, ClosedRingsStayAsTheyAreAndShortRingsAreSkipped)
{
    EXPECT_EQ(viewer.addPolygonLayer(QStringLiteral("P"),
                                     {{GisShapePoint(0, 0), GisShapePoint(1, 0), GisShapePoint(1, 1),
                                       GisShapePoint(0, 0)},
                                      {GisShapePoint(5, 5), GisShapePoint(6, 6)}},
                                     GisLayerStyle(), nullptr),
              0);
    EXPECT_EQ(viewer.layerAt(0)->count(), 1);
    const auto* polygon = dynamic_cast<const GisShapePolygon*>(viewer.layerAt(0)->items().front());
    EXPECT_EQ(polygon->parts().front().size(), 4);
    EXPECT_EQ(viewer.addPolygonLayer(QString(), {{GisShapePoint(0, 0), GisShapePoint(1, 1)}}, GisLayerStyle(),
                                     nullptr),
              -1);
}

TEST_F(GisViewerShapesTest, PolylineLayers)
{
    SignalRecorder recorder(viewer);
    EXPECT_EQ(viewer.addPolylineLayer(QString(), {{GisShapePoint(0, 0)}, {GisShapePoint(1, 1)}}, GisLayerStyle(),
                                      nullptr),
              -1);
    EXPECT_TRUE(recorder.names.isEmpty());
    EXPECT_EQ(viewer.addPolylineLayer(QString(), GisShapePolyline(), GisLayerStyle(),
                                      Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(3857)),
              -1);
    EXPECT_TRUE(recorder.names.isEmpty());
    EXPECT_EQ(viewer.addPolylineLayer(QString(), {{GisShapePoint(0, 0), GisShapePoint(1, 1)}}, GisLayerStyle(),
                                      nullptr),
              0);
    EXPECT_EQ(viewer.mapLayerAt(0)->name(), QStringLiteral("Polylines"));
    GisShapePolyline line;
    line.parts().append({GisShapePoint(2, 2), GisShapePoint(3, 3)});
    EXPECT_EQ(viewer.addPolylineLayer(QStringLiteral("L"), line, GisLayerStyle(), nullptr), 0);
    EXPECT_EQ(viewer.mapLayerAt(0)->name(), QStringLiteral("L"));
    EXPECT_EQ(viewer.layerCount(), 2);
}

TEST_F(GisViewerShapesTest, PointLayers)
{
    EXPECT_EQ(viewer.addPointLayer(QString(), {}, GisLayerStyle(), nullptr), 0);
    EXPECT_EQ(viewer.mapLayerAt(0)->name(), QStringLiteral("Points"));
    const GisExtent world = viewer.mapLayerAt(0)->extent();
    EXPECT_EQ(world.xMin(), -180.0);
    EXPECT_EQ(world.yMax(), 90.0);
    EXPECT_EQ(viewer.addPointLayer(QString(), {GisShapePoint()}, GisLayerStyle(), nullptr), -1);
    EXPECT_EQ(viewer.addPointLayer(QStringLiteral("P"), {GisShapePoint(), GisShapePoint(1, 2)}, GisLayerStyle(),
                                   nullptr),
              0);
    EXPECT_EQ(viewer.layerAt(0)->count(), 1);
}

TEST_F(GisViewerShapesTest, OverlayShapes)
{
    EXPECT_TRUE(viewer.addWktShape(QStringLiteral("POINT (3 4)"), GisLayerStyle()));
    EXPECT_EQ(viewer.shapeCount(), 1);
    EXPECT_TRUE(viewer.hasViewExtent());
    EXPECT_NEAR(viewer.viewExtent().center().x(), 3.0, 1e-6);
    EXPECT_FALSE(viewer.addWktShape(QStringLiteral("not wkt"), GisLayerStyle()));
    EXPECT_EQ(viewer.shapeCount(), 1);
    GisShapePoint kept(10, 10);
    viewer.addShape(&kept, GisLayerStyle());
    viewer.addShape(nullptr, GisLayerStyle());
    GisShapePoint empty;
    viewer.addShape(&empty, GisLayerStyle());
    viewer.addOwnedShape(std::make_unique<GisShapePoint>(), GisLayerStyle());
    EXPECT_EQ(viewer.shapeCount(), 2);
    viewer.clearShapes();
    EXPECT_EQ(viewer.shapeCount(), 0);
}

TEST_F(GisViewerShapesTest, CloseProjectEmptiesEverything)
{
    viewer.addPointLayer(QString(), {GisShapePoint(1, 1)}, GisLayerStyle(), nullptr);
    SignalRecorder recorder(viewer);
    viewer.closeProject();
    EXPECT_EQ(recorder.names.front(), QStringLiteral("projectClosing"));
    EXPECT_EQ(recorder.names.back(), QStringLiteral("projectClosed"));
    EXPECT_EQ(recorder.names.at(recorder.names.size() - 2), QStringLiteral("layersChanged"));
    EXPECT_EQ(viewer.layerCount(), 0);
    EXPECT_EQ(viewer.coordinateSystem(), nullptr);
    EXPECT_FALSE(viewer.hasViewExtent());
}

} // namespace
} // namespace Vantrel::Viewer::Tests
