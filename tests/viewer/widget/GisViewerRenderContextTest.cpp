#include "support/viewer/widget/GisViewerTestAccess.h"
#include "WidgetTestSupport.h"

#include "core/foundation/shapes/GisShapePolyline.h"
#include "core/layers/layers/GisLayerRaster.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderMetrics.h"
#include "viewer/widget/GisViewer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace Vantrel::Viewer::Tests {
namespace {

using Core::Layers::GisLayerStyle;
using Core::Layers::GisLayerVector;
using Core::Shapes::GisShapePolyline;
using Rendering::RenderContext;

// A vector layer whose path the test sets.
struct PathLayer : GisLayerVector {
    using GisLayerVector::setPath;
};

void expectExtent(const GisExtent& actual, const GisExtent& expected)
{
    ASSERT_FALSE(actual.isEmpty());
    EXPECT_DOUBLE_EQ(actual.xMin(), expected.xMin());
    EXPECT_DOUBLE_EQ(actual.yMin(), expected.yMin());
    EXPECT_DOUBLE_EQ(actual.xMax(), expected.xMax());
    EXPECT_DOUBLE_EQ(actual.yMax(), expected.yMax());
}

std::unique_ptr<GisLayerVector> pointLayer(double x, double y, const QString& name = QString())
{
    auto layer = std::make_unique<GisLayerVector>();
    layer->addShape(std::make_unique<GisShapePoint>(x, y));
    layer->setName(name);
    return layer;
}

TEST(GisViewerRenderContext, GridTilesRowByRow)
{
    GisViewer viewer;
    viewer.setUseHardwareAcceleration(false);
    viewer.addLayer(pointLayer(0, 0));
    viewer.resize(1000, 700);
    const QList<QRect> expected{QRect(0, 0, 512, 512), QRect(512, 0, 488, 512), QRect(0, 512, 512, 188),
                                QRect(512, 512, 488, 188)};
    EXPECT_EQ(viewer.createRenderTiles(viewer.createRenderContext(0)), expected);
    RenderContext obsolete = viewer.createRenderContext(0);
    obsolete.obsoletePreview = true;
    EXPECT_EQ(GisViewer::renderTileSize(obsolete), 384);
    EXPECT_EQ(viewer.createRenderTiles(obsolete).size(), 6);
    viewer.resize(0, 700);
    EXPECT_TRUE(viewer.createRenderTiles(viewer.createRenderContext(0)).isEmpty());
    RenderContext flat = viewer.createRenderContext(0);
    flat.size = QSize(10, 0);
    EXPECT_TRUE(viewer.createRenderTiles(flat).isEmpty());
}

TEST(GisViewerRenderContext, VisibleLabelsGiveOneTile)
{
    struct Case {
        const char* name;
        bool showLabels;
        bool layerVisible;
        double labelMaxScale;
        qsizetype tiles;
    };
    const Case cases[] = {
        {"labels off", false, true, 0.0, 4},
        {"labels on", true, true, 0.0, 1},
        {"labels on, layer hidden", true, false, 0.0, 4},
        {"labels on, outside their scale range", true, true, 1e-9, 4},
    };
    for (const Case& c : cases) {
        GisViewer viewer;
        viewer.setUseHardwareAcceleration(false);
        auto layer = pointLayer(0, 0);
        layer->style().setShowLabels(c.showLabels);
        layer->style().setLabelMaxVisibleScale(c.labelMaxScale);
        layer->setVisible(c.layerVisible);
        viewer.addLayer(std::move(layer));
        viewer.addLayer(pointLayer(10, 10));
        viewer.resize(1000, 700);
        const RenderContext context = viewer.createRenderContext(0);
        const QList<QRect> tiles = viewer.createRenderTiles(context);
        EXPECT_EQ(tiles.size(), c.tiles) << c.name;
        if (c.tiles == 1)
            EXPECT_EQ(tiles.first(), QRect(0, 0, 1000, 700)) << c.name;
        EXPECT_EQ(viewer.hasVisibleLabels(context), c.tiles == 1) << c.name;
    }
}

TEST(GisViewerRenderContext, TileSizeRules)
{
    RenderContext context;
    context.size = QSize(3000, 900);
    EXPECT_EQ(GisViewer::renderTileSize(context), 512);
    GisLayerVector vector;
    vector.addShape(std::make_unique<GisShapePoint>(0, 0));
    context.layers.append(LayerEntry{&vector, nullptr});
    context.hardwareRequested = false;
    EXPECT_EQ(GisViewer::renderTileSize(context), 512);
    context.obsoletePreview = true;
    EXPECT_EQ(GisViewer::renderTileSize(context), 384);
    context.hardwareRequested = true;
    context.backendPreference = 3;
    EXPECT_EQ(GisViewer::renderTileSize(context), 512);
    context.backendPreference = 1;
    EXPECT_EQ(GisViewer::renderTileSize(context), 384);
}

class GisViewerRenderContextFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(makeFixtures(folder.path(), fixtures));
    }
    QTemporaryDir folder;
    WidgetFixtures fixtures;
};

TEST_F(GisViewerRenderContextFiles, VisibleRasterGivesOneTile)
{
    GisViewer viewer;
    viewer.resize(1000, 700);
    viewer.addLayer(pointLayer(0, 0));
    QString error;
    ASSERT_TRUE(viewer.addLayerFromPath(fixtures.worldTiff, &error)) << error.toStdString();
    EXPECT_EQ(viewer.createRenderTiles(viewer.createRenderContext(0)), QList<QRect>{QRect(0, 0, 1000, 700)});
    for (int i = 0; i < viewer.layerCount(); ++i) {
        if (dynamic_cast<const Core::Layers::GisLayerRaster*>(viewer.mapLayerAt(i)))
            viewer.setLayerVisible(i, false);
    }
    EXPECT_EQ(viewer.createRenderTiles(viewer.createRenderContext(0)).size(), 4);
}

TEST_F(GisViewerRenderContextFiles, MetricsNamesAndSources)
{
    GisViewer viewer;
    viewer.resize(100, 100);
    QString error;
    ASSERT_TRUE(viewer.addLayerFromPath(fixtures.roadsShp, &error)) << error.toStdString();
    RenderContext context = viewer.createRenderContext(4);
    ASSERT_EQ(context.layers.size(), 1);
    ASSERT_TRUE(context.layers[0].featureSource);
    context.layers[0].layer->setName(QStringLiteral("roads"));
    const auto unnamed = pointLayer(0, 0);
    const auto named = pointLayer(1, 1, QStringLiteral("named"));
    context.layers.prepend(LayerEntry{named.get(), nullptr});
    context.layers.prepend(LayerEntry{unnamed.get(), nullptr});
    context.preview = true;
    context.backendPreference = 2;
    context.hardwareRequested = false;
    context.layers.append(LayerEntry{});
    const auto metrics = viewer.createRenderMetrics(context);
    std::lock_guard<std::mutex> lock(metrics->mutex);
    EXPECT_EQ(metrics->generation, 4);
    EXPECT_TRUE(metrics->preview);
    EXPECT_FALSE(metrics->hardwareRequested);
    EXPECT_EQ(metrics->backendPreference, QStringLiteral("SkiaCpu"));
    EXPECT_EQ(metrics->totalMs, 0);
    EXPECT_EQ(metrics->tileCount, 0);
    EXPECT_TRUE(metrics->backend.isEmpty());
    ASSERT_EQ(metrics->layers.size(), 4);
    const QStringList names{QStringLiteral("Layer 1"), QStringLiteral("named"), QStringLiteral("roads"),
                            QStringLiteral("Layer 4")};
    const QStringList sources{QString(), QStringLiteral("named"), fixtures.roadsShp, QString()};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(metrics->layers[i].layerIndex, i);
        EXPECT_EQ(metrics->layers[i].name, names[i]);
        EXPECT_EQ(metrics->layers[i].source, sources[i]) << i;
        EXPECT_TRUE(metrics->layers[i].extent.isEmpty());
        EXPECT_EQ(metrics->layers[i].featureCount, 0);
        EXPECT_FALSE(metrics->layers[i].featureContinuityEnabled);
    }
    const struct {
        int preference;
        const char* name;
    } preferences[] = {{0, "Auto"}, {1, "QtPainter"}, {3, "SkiaGpu"}, {9, "Auto"}, {-1, "Auto"}};
    for (const auto& p : preferences) {
        context.backendPreference = p.preference;
        EXPECT_EQ(viewer.createRenderMetrics(context)->backendPreference, QString::fromLatin1(p.name));
    }
}

TEST(GisViewerRenderContext, FrameExtentScaleAndPaddings)
{
    GisViewer viewer;
    viewer.resize(200, 100);
    RenderContext nothing = viewer.createRenderContext(2);
    EXPECT_TRUE(nothing.extent.isEmpty());
    EXPECT_EQ(nothing.scale, 0.0);
    EXPECT_EQ(nothing.horizontalPadding, 0.0);
    EXPECT_EQ(nothing.verticalPadding, 0.0);
    EXPECT_EQ(nothing.generation, 2);
    EXPECT_EQ(nothing.target, QRect(0, 0, 200, 100));
    ASSERT_TRUE(nothing.externalComplete);
    EXPECT_TRUE(*nothing.externalComplete);
    EXPECT_EQ(nothing.workers, 1);

    // With shapes only, the frame shows the extent fitted around them.
    GisShapePolyline line;
    line.parts().append({GisShapePoint(0, 0), GisShapePoint(10, 10)});
    viewer.addShape(&line, GisLayerStyle());
    RenderContext full = viewer.createRenderContext(0);
    expectExtent(full.extent, viewer.viewExtent());
    expectExtent(full.queryExtent, full.extent);
    EXPECT_TRUE(full.extent.contains(GisShapePoint(0, 0)) && full.extent.contains(GisShapePoint(10, 10)));
    const double expectedScale = std::min(100.0 / full.extent.height(), 200.0 / full.extent.width());
    EXPECT_DOUBLE_EQ(full.scale, expectedScale);
    EXPECT_NEAR(full.horizontalPadding, (200.0 - full.extent.width() * expectedScale) / 2.0, 1e-9);
    EXPECT_NEAR(full.verticalPadding, (100.0 - full.extent.height() * expectedScale) / 2.0, 1e-9);

    viewer.setViewExtent(GisExtent(100, 100, 140, 120));
    RenderContext view = viewer.createRenderContext(0);
    expectExtent(view.extent, viewer.viewExtent());
    EXPECT_DOUBLE_EQ(view.scale, 5.0);
    EXPECT_EQ(view.shapes.size(), 1);
    viewer.clearShapes();
}

TEST(GisViewerRenderContext, GmlGuard)
{
    GisViewer viewer;
    viewer.resize(100, 100);
    viewer.setUseHardwareAcceleration(true);
    viewer.setRenderBackendPreference(Rendering::RenderBackendPreference::SkiaGpu);
    auto gml = std::make_unique<PathLayer>();
    gml->addShape(std::make_unique<GisShapePoint>(0, 0));
    gml->setPath(QStringLiteral("/data/roads.GML"));
    GisLayerVector* gmlLayer = gml.get();
    viewer.addLayer(pointLayer(5, 5));
    viewer.addLayer(std::move(gml));
    RenderContext guarded = viewer.createRenderContext(0);
    EXPECT_FALSE(guarded.hardwareRequested);
    EXPECT_EQ(guarded.backendPreference, 1);
    gmlLayer->setVisible(false);
    RenderContext free = viewer.createRenderContext(0);
    EXPECT_TRUE(free.hardwareRequested);
    EXPECT_EQ(free.backendPreference, 3);
}

TEST(GisViewerRenderContext, TileContextWidensTheQueryByEightPixels)
{
    GisViewer viewer;
    viewer.resize(200, 100);
    viewer.addLayer(pointLayer(0, 0));
    viewer.setViewExtent(GisExtent(0, 0, 20, 10));
    const RenderContext frame = viewer.createRenderContext(1);
    ASSERT_DOUBLE_EQ(frame.scale, 10.0);
    const QRect tile(100, 0, 100, 50);
    const RenderContext context = viewer.createTileRenderContext(frame, tile);
    EXPECT_EQ(context.target, tile);
    expectExtent(context.extent, frame.extent);
    EXPECT_DOUBLE_EQ(context.queryExtent.xMin(), 10.0 - 0.8);
    EXPECT_DOUBLE_EQ(context.queryExtent.xMax(), 10.0 + 9.9 + 0.8);
    EXPECT_DOUBLE_EQ(context.queryExtent.yMax(), 10.0 + 0.8);
    EXPECT_DOUBLE_EQ(context.queryExtent.yMin(), 10.0 - 4.9 - 0.8);
    EXPECT_NE(context.externalComplete, frame.externalComplete);
    *context.externalComplete = false;
    EXPECT_TRUE(*frame.externalComplete);
    EXPECT_EQ(context.layers.size(), frame.layers.size());
    EXPECT_EQ(context.generation, 1);

    RenderContext flat = frame;
    flat.scale = 0.0;
    expectExtent(viewer.createTileRenderContext(flat, tile).queryExtent, frame.extent);
}

TEST(GisViewerRenderContext, InvalidationTable)
{
    const struct {
        bool tiles;
        bool layers;
        const char* detail;
    } cases[] = {{false, false, "renderTileCacheCleared=0;layerRenderCacheCleared=0"},
                 {true, false, "renderTileCacheCleared=1;layerRenderCacheCleared=0"},
                 {false, true, "renderTileCacheCleared=0;layerRenderCacheCleared=1"},
                 {true, true, "renderTileCacheCleared=1;layerRenderCacheCleared=1"}};
    for (const auto& c : cases) {
        GisViewer viewer;
        GisViewerTestAccess::fillRenderCaches(viewer);
        const int before = viewer.renderGeneration();
        viewer.invalidateRenderCache(c.tiles, c.layers);
        EXPECT_EQ(viewer.renderGeneration(), before + 1);
        EXPECT_EQ(GisViewerTestAccess::frameTileCount(viewer), 0);
        EXPECT_TRUE(GisViewerTestAccess::externalStateReset(viewer));
        EXPECT_TRUE(GisViewerTestAccess::fullRenderPending(viewer));
        EXPECT_EQ(GisViewerTestAccess::renderTileCacheSize(viewer), c.tiles ? 0 : 1);
        EXPECT_EQ(GisViewerTestAccess::renderTileCachePixels(viewer), c.tiles ? 0 : 4);
        EXPECT_EQ(GisViewerTestAccess::layerRenderCacheSize(viewer), c.layers ? 0 : 1);
        EXPECT_EQ(GisViewerTestAccess::screenGeometryCacheSize(viewer), c.layers ? 0 : 1);
        EXPECT_EQ(GisViewerTestAccess::screenGeometryCacheMaxCost(viewer), c.layers ? 1200000 : 10);
        // The committed frame stays on screen; only the preview goes with the layer caches.
        EXPECT_EQ(GisViewerTestAccess::renderSnapshot(viewer).generation, 5);
        EXPECT_EQ(GisViewerTestAccess::previewSnapshot(viewer).generation, c.layers ? -1 : 6);
        viewer.invalidateRenderCache(false, false);
        EXPECT_EQ(viewer.renderGeneration(), before + 2);
    }
}

TEST(GisViewerRenderContext, InvalidationCancelsPendingQueriesAndMakesContextsStale)
{
    GisViewer viewer;
    viewer.resize(100, 100);
    viewer.addLayer(pointLayer(0, 0));
    const RenderContext context = viewer.createRenderContext(viewer.renderGeneration());
    EXPECT_FALSE(viewer.isRenderCancelled(context));
    viewer.invalidateRenderCache(false, false);
    EXPECT_TRUE(viewer.isRenderCancelled(context));
}

TEST(GisViewerRenderContext, ClearRoutingGraph)
{
    GisViewer viewer;
    GisViewerTestAccess::routingLayerIndex(viewer) = 3;
    GisViewerTestAccess::setRoutingDefaultSpeed(viewer, 80.0);
    viewer.clearRoutingGraph();
    EXPECT_EQ(GisViewerTestAccess::routingLayerIndex(viewer), -1);
    EXPECT_EQ(GisViewerTestAccess::routingDefaultSpeed(viewer), 50.0);
}

TEST(GisViewerRenderContext, CursorTable)
{
    const struct {
        int tool;
        Qt::CursorShape shape;
    } cases[] = {{-1, Qt::ArrowCursor},    {0, Qt::OpenHandCursor}, {1, Qt::CrossCursor},
                 {2, Qt::WhatsThisCursor}, {3, Qt::PointingHandCursor}, {4, Qt::CrossCursor},
                 {5, Qt::CrossCursor},     {6, Qt::CrossCursor},     {7, Qt::SizeAllCursor},
                 {8, Qt::CrossCursor},     {9, Qt::CrossCursor},     {10, Qt::ArrowCursor}};
    for (const auto& c : cases)
        EXPECT_EQ(GisViewer::cursorForTool(static_cast<GisViewerTool>(c.tool)).shape(), c.shape) << c.tool;
}

TEST(GisViewerRenderContext, IntersectExtents)
{
    const GisExtent a(0, 0, 10, 10);
    expectExtent(GisViewer::intersectExtents(a, GisExtent(5, 5, 20, 20)), GisExtent(5, 5, 10, 10));
    const GisExtent touching = GisViewer::intersectExtents(a, GisExtent(10, 2, 20, 4));
    EXPECT_FALSE(touching.isEmpty());
    expectExtent(touching, GisExtent(10, 2, 10, 4));
    EXPECT_TRUE(GisViewer::intersectExtents(a, GisExtent(11, 0, 20, 10)).isEmpty());
    EXPECT_TRUE(GisViewer::intersectExtents(GisExtent::empty(), a).isEmpty());
    EXPECT_TRUE(GisViewer::intersectExtents(a, GisExtent::empty()).isEmpty());
}

TEST_F(GisViewerRenderContextFiles, DefaultAttributes)
{
    GisViewer viewer;
    QString error;
    ASSERT_TRUE(viewer.addLayerFromPath(fixtures.geoJson4326, &error)) << error.toStdString();
    ASSERT_TRUE(viewer.addLayerFromPath(fixtures.worldTiff, &error)) << error.toStdString();
    // New layers go on top: the raster is at 0, the vector at 1.
    const auto* vector = dynamic_cast<const GisLayerVector*>(viewer.mapLayerAt(1));
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(viewer.defaultAttributesForLayer(1), vector->defaultAttributes());
    EXPECT_FALSE(viewer.defaultAttributesForLayer(1).isEmpty());
    EXPECT_TRUE(viewer.defaultAttributesForLayer(0).isEmpty());
    EXPECT_TRUE(viewer.defaultAttributesForLayer(-1).isEmpty());
    EXPECT_TRUE(viewer.defaultAttributesForLayer(viewer.layerCount()).isEmpty());
}

} // namespace
} // namespace Vantrel::Viewer::Tests
