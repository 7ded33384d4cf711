#include "support/viewer/widget/GisViewerTestAccess.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/render/RenderContext.h"
#include "viewer/widget/GisViewer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Vantrel::Viewer::Tests {
namespace {

using Core::CoordinateSystems::CoordinateSystemFactory;
using Core::CoordinateSystems::CoordinateTransformer;
using Core::Layers::GisLayerVector;

std::unique_ptr<GisLayerVector> pointLayer(int epsg, double x, double y)
{
    auto layer = std::make_unique<GisLayerVector>();
    layer->addShape(std::make_unique<GisShapePoint>(x, y));
    if (epsg > 0)
        layer->setCoordinateSystem(CoordinateSystemFactory::fromEpsg(epsg));
    return layer;
}

TEST(GisViewerTransforms, PassThroughWithoutSystems)
{
    GisViewer viewer;
    viewer.resize(200, 200);
    auto layer = pointLayer(0, 5, 5);
    viewer.setCoordinateSystem(CoordinateSystemFactory::fromEpsg(3857));
    EXPECT_FALSE(viewer.canTransform(layer.get()));
    EXPECT_FALSE(viewer.canTransform(nullptr));
    const GisShapePoint p = viewer.projectPoint(GisShapePoint(7, 8), layer.get());
    EXPECT_EQ(p.x(), 7.0);
    EXPECT_EQ(viewer.mapPointToLayerCrs(GisShapePoint(7, 8), layer.get()).y(), 8.0);
    EXPECT_EQ(viewer.mapToleranceToLayerCrs(GisShapePoint(1, 1), 10, layer.get()), 10.0);
    EXPECT_EQ(viewer.mapToleranceToLayerCrs(GisShapePoint(1, 1), -1, layer.get()), 0.0);
    auto same = pointLayer(3857, 5, 5);
    EXPECT_FALSE(viewer.canTransform(same.get()));
    EXPECT_EQ(viewer.mapToleranceToLayerCrs(GisShapePoint(1, 1), 10, same.get()), 10.0);
}

TEST(GisViewerTransforms, PointsAndTolerancesAcrossSystems)
{
    GisViewer viewer;
    viewer.resize(200, 200);
    viewer.setCoordinateSystem(CoordinateSystemFactory::fromEpsg(3857));
    auto layer = pointLayer(4326, 10, 45);
    ASSERT_TRUE(viewer.canTransform(layer.get()));
    const GisShapePoint projected = viewer.projectPoint(GisShapePoint(10, 45), layer.get());
    EXPECT_NEAR(projected.x(), 1113194.9079327357, 1e-3);
    const GisShapePoint back = viewer.mapPointToLayerCrs(projected, layer.get());
    EXPECT_NEAR(back.x(), 10.0, 1e-9);
    EXPECT_NEAR(back.y(), 45.0, 1e-9);
    // 1000 m east of 10 E is about 0.009 degrees.
    const double tolerance = viewer.mapToleranceToLayerCrs(projected, 1000.0, layer.get());
    EXPECT_NEAR(tolerance, 1000.0 / 111319.49079327357, 1e-4);
    // A point outside Web Mercator's domain cannot be mapped back.
    EXPECT_TRUE(viewer.mapPointToLayerCrs(GisShapePoint(1e30, 1e30), layer.get()).isEmpty());
}

TEST(GisViewerTransforms, ToleranceExtents)
{
    EXPECT_TRUE(GisViewer::pointToleranceExtent(GisShapePoint(), 3).isEmpty());
    const GisExtent degenerate = GisViewer::pointToleranceExtent(GisShapePoint(5, 5), -3);
    EXPECT_EQ(degenerate.xMin(), 5.0);
    EXPECT_EQ(degenerate.yMax(), 5.0);
    const GisExtent square = GisViewer::pointToleranceExtent(GisShapePoint(5, 5), 2);
    EXPECT_EQ(square.xMin(), 3.0);
    EXPECT_EQ(square.yMax(), 7.0);
}

TEST(GisViewerTransforms, DensifiedExtents)
{
    GisViewer viewer;
    const auto geographic = CoordinateSystemFactory::fromEpsg(4326);
    const auto mercator = CoordinateSystemFactory::fromEpsg(3857);
    CoordinateTransformer transformer(*geographic, *mercator);
    EXPECT_TRUE(viewer.transformExtent(GisExtent::empty(), transformer, 24).isEmpty());
    const GisExtent box(0, 0, 10, 10);
    const GisExtent zero = viewer.transformExtent(box, transformer, 0);
    const GisExtent one = viewer.transformExtent(box, transformer, 1);
    EXPECT_EQ(zero.xMax(), one.xMax());
    EXPECT_EQ(zero.yMax(), one.yMax());
    EXPECT_NEAR(viewer.transformExtent(box, transformer, 24).xMax(), 1113194.9079327357, 1e-3);
    // Points that fail (the poles in Web Mercator) are skipped, not fatal.
    const GisExtent poles = viewer.transformExtent(GisExtent(-10, 80, 10, 90), transformer, 4);
    EXPECT_FALSE(poles.isEmpty());
    EXPECT_TRUE(std::isfinite(poles.yMax()));
}

TEST(GisViewerTransforms, AreaOfUseAndIntersections)
{
    const auto mercator = CoordinateSystemFactory::fromEpsg(3857);
    const GisExtent area = GisViewer::geographicAreaOfUse(mercator.get());
    EXPECT_EQ(area.yMax(), 85.0511287798066);
    EXPECT_EQ(area.xMin(), -180.0);
    EXPECT_TRUE(GisViewer::geographicAreaOfUse(nullptr).isEmpty());
    EXPECT_FALSE(GisViewer::geographicAreaOfUse(CoordinateSystemFactory::fromEpsg(32633).get()).isEmpty());

    const struct {
        GisExtent a;
        GisExtent b;
        bool empty;
    } cases[] = {{GisExtent(0, 0, 2, 2), GisExtent(1, 1, 3, 3), false},
                 {GisExtent(0, 0, 1, 1), GisExtent(1, 1, 3, 3), false},
                 {GisExtent(0, 0, 1, 1), GisExtent(2, 2, 3, 3), true},
                 {GisExtent::empty(), GisExtent(2, 2, 3, 3), true}};
    for (const auto& c : cases)
        EXPECT_EQ(GisViewer::intersectExtents(c.a, c.b).isEmpty(), c.empty);
}

TEST(GisViewerTransforms, ProjectedVectorExtentAndFrameQueries)
{
    auto layer = pointLayer(4326, 10, 45);
    layer->addShape(std::make_unique<GisShapePoint>(11, 46));
    GisViewer viewer;
    viewer.resize(200, 200);
    viewer.addLayer(*layer);
    viewer.setCoordinateSystem(CoordinateSystemFactory::fromEpsg(3857));
    const GisExtent projected = viewer.projectedExtent(*layer);
    EXPECT_NEAR(projected.xMin(), 1113194.9079327357, 1.0);
    EXPECT_NEAR(projected.xMax(), 1224514.3987260093, 1.0);

    Rendering::RenderContext context = viewer.createRenderContext(viewer.renderGeneration());
    const GisExtent viewport = viewer.layerViewportQueryExtent(layer.get(), context);
    EXPECT_LT(viewport.xMin(), 10.0);
    EXPECT_GT(viewport.xMax(), 11.0);
    const GisExtent query = viewer.layerQueryExtent(layer.get(), context);
    EXPECT_NEAR(query.xMin(), 10.0, 1e-6);
    EXPECT_NEAR(query.xMax(), 11.0, 1e-6);
    EXPECT_EQ(viewer.layerQueryExtent(nullptr, context).xMin(), context.extent.xMin());
}

TEST(GisViewerTransforms, CloneCoordinateSystem)
{
    EXPECT_EQ(GisViewerTestAccess::clone(nullptr)->epsgCode(), 4326);
    const auto utm = CoordinateSystemFactory::fromEpsg(32633);
    const auto copy = GisViewerTestAccess::clone(utm.get());
    EXPECT_NE(copy.get(), utm.get());
    EXPECT_EQ(copy->epsgCode(), 32633);
    const auto custom = CoordinateSystemFactory::fromUserInput(
        QStringLiteral("+proj=tmerc +lat_0=0 +lon_0=7 +k=1 +x_0=0 +y_0=0 +ellps=GRS80 +units=m +no_defs"));
    ASSERT_NE(custom, nullptr);
    const auto customCopy = GisViewerTestAccess::clone(custom.get());
    EXPECT_TRUE(CoordinateSystemFactory::areEquivalent(*customCopy, *custom));
}

} // namespace
} // namespace Vantrel::Viewer::Tests
