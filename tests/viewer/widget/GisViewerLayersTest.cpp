#include "support/viewer/widget/GisViewerTestAccess.h"
#include "WidgetTestSupport.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "core/layers/layers/GisLayerVector.h"
#include "formats/web/wfs/GisLayerWFS.h"
#include "formats/web/wms/GisLayerWMS.h"
#include "formats/web/wmts/GisLayerWMTS.h"
#include "formats/web/xyz/GisLayerXYZ.h"
#include "viewer/data/loading/LayerLoadOptions.h"
#include "viewer/widget/GisViewer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using Core::CoordinateSystems::CoordinateSystemFactory;
using Core::Layers::GisLayerVector;
using Core::Shapes::GisShapePolyline;
using Access = GisViewerTestAccess;

// A vector layer with one line, in the given system (none for 0).
std::unique_ptr<GisLayerVector> lineLayer(const QString& name, int epsg, double offset = 0.0)
{
    auto layer = std::make_unique<GisLayerVector>();
    layer->setName(name);
    auto line = std::make_unique<GisShapePolyline>();
    line->parts().append({GisShapePoint(offset, offset), GisShapePoint(offset + 1.0, offset + 1.0)});
    layer->addShape(std::move(line));
    if (epsg > 0)
        layer->setCoordinateSystem(CoordinateSystemFactory::fromEpsg(epsg));
    return layer;
}

// A hit on the layer's first shape, at the given list index.
FeatureSources::FeatureHitTestResult hitOn(GisLayerVector& layer, int index)
{
    FeatureSources::FeatureHitTestResult hit;
    hit.layer = &layer;
    hit.shape = layer.items().front();
    hit.layerIndex = index;
    return hit;
}

class GisViewerLayersTest : public ::testing::Test {
protected:
    void SetUp() override { viewer.resize(400, 300); }
    GisViewer viewer;
};

TEST_F(GisViewerLayersTest, FirstAddEmitsTheDocumentedSequenceAndAdoptsACopyOfTheSystem)
{
    SignalRecorder recorder(viewer);
    auto layer = lineLayer(QStringLiteral("A"), 3857);
    const auto* layerSystem = layer->coordinateSystem();
    viewer.addLayer(std::move(layer));
    EXPECT_EQ(recorder.names,
              (QStringList{QStringLiteral("layerAdding"), QStringLiteral("visibleExtentChanged"),
                           QStringLiteral("zoomChanged"), QStringLiteral("viewChanged"),
                           QStringLiteral("layersChanged"), QStringLiteral("layerAdded")}));
    ASSERT_NE(viewer.coordinateSystem(), nullptr);
    EXPECT_NE(viewer.coordinateSystem(), layerSystem);
    EXPECT_EQ(viewer.coordinateSystem()->epsgCode(), 3857);
    // 5 % margins around the 1 x 1 line.
    const GisExtent view = viewer.viewExtent();
    EXPECT_LE(view.xMin(), -0.05 + 1e-9);
    EXPECT_GE(view.yMax(), 1.05 - 1e-9);
    EXPECT_EQ(Access::ownedLayerCount(viewer), 1u);
}

TEST_F(GisViewerLayersTest, RejectedLayersEmitNothing)
{
    SignalRecorder recorder(viewer);
    viewer.addLayer(std::make_unique<GisLayerVector>());
    GisLayerVector empty;
    viewer.addLayer(empty);
    viewer.addLayer(std::unique_ptr<Core::Layers::GisLayer>());
    EXPECT_EQ(viewer.layerCount(), 0);
    EXPECT_TRUE(recorder.names.isEmpty());
}

TEST_F(GisViewerLayersTest, SecondLayerKeepsTheSystemAndRemovalSwitchesIt)
{
    viewer.addLayer(lineLayer(QStringLiteral("A"), 3857));
    viewer.addLayer(lineLayer(QStringLiteral("B"), 4326));
    EXPECT_EQ(viewer.coordinateSystem()->epsgCode(), 3857);
    EXPECT_EQ(viewer.mapLayerAt(0)->name(), QStringLiteral("B"));
    // Removing B keeps A's system; removing A instead switches to B's.
    ASSERT_TRUE(viewer.moveLayer(1, 0));
    EXPECT_EQ(viewer.mapLayerAt(0)->name(), QStringLiteral("A"));
    const GisExtent before = viewer.viewExtent();
    ASSERT_TRUE(viewer.removeLayer(0));
    EXPECT_EQ(viewer.coordinateSystem()->epsgCode(), 4326);
    EXPECT_EQ(viewer.viewExtent().xMin(), before.xMin());
    EXPECT_EQ(viewer.viewExtent().yMax(), before.yMax());
}

TEST_F(GisViewerLayersTest, LastRemovalEmitsEmptyViewBetweenRemovingAndRemoved)
{
    viewer.addLayer(lineLayer(QStringLiteral("A"), 4326));
    SignalRecorder recorder(viewer);
    ASSERT_TRUE(viewer.removeLayer(0));
    EXPECT_EQ(recorder.names,
              (QStringList{QStringLiteral("layerRemoving"), QStringLiteral("visibleExtentChanged"),
                           QStringLiteral("zoomChanged"), QStringLiteral("viewChanged"),
                           QStringLiteral("layersChanged"), QStringLiteral("layerRemoved")}));
    EXPECT_TRUE(recorder.lastExtent.isEmpty());
    EXPECT_EQ(recorder.lastZoom, 0.0);
    EXPECT_EQ(viewer.coordinateSystem(), nullptr);
    EXPECT_FALSE(viewer.hasViewExtent());
}

TEST_F(GisViewerLayersTest, MoveLayerSignalsAndBounds)
{
    viewer.addLayer(lineLayer(QStringLiteral("A"), 0));
    viewer.addLayer(lineLayer(QStringLiteral("B"), 0));
    SignalRecorder recorder(viewer);
    EXPECT_TRUE(viewer.moveLayer(0, 0));
    EXPECT_FALSE(viewer.moveLayer(0, 5));
    EXPECT_FALSE(viewer.moveLayer(-1, 0));
    EXPECT_TRUE(recorder.names.isEmpty());
    EXPECT_TRUE(viewer.moveLayer(1, 0));
    EXPECT_EQ(recorder.names, (QStringList{QStringLiteral("layersChanged"), QStringLiteral("layerOrderChanged")}));
    EXPECT_EQ(viewer.mapLayerAt(0)->name(), QStringLiteral("A"));
}

TEST_F(GisViewerLayersTest, ClearLayersClearsSelectionFirstThenPairsThenView)
{
    auto a = lineLayer(QStringLiteral("A"), 4326);
    GisLayerVector* rawA = a.get();
    viewer.addLayer(std::move(a));
    viewer.addLayer(lineLayer(QStringLiteral("B"), 4326));
    viewer.setSelectedFeature(hitOn(*rawA, 1));
    SignalRecorder recorder(viewer);
    viewer.clearLayers();
    EXPECT_EQ(recorder.names,
              (QStringList{QStringLiteral("selectionChanged"), QStringLiteral("layerRemoving"),
                           QStringLiteral("layerRemoved"), QStringLiteral("layerRemoving"),
                           QStringLiteral("layerRemoved"), QStringLiteral("layersChanged"),
                           QStringLiteral("visibleExtentChanged"), QStringLiteral("zoomChanged"),
                           QStringLiteral("viewChanged")}));
    EXPECT_EQ(viewer.selectedFeatureCount(), 0);
    EXPECT_EQ(viewer.layerCount(), 0);
    EXPECT_EQ(viewer.coordinateSystem(), nullptr);
}

TEST_F(GisViewerLayersTest, ClearAllDropsSelectionSketchAndEditLayer)
{
    auto a = lineLayer(QStringLiteral("A"), 4326);
    GisLayerVector* rawA = a.get();
    viewer.addLayer(std::move(a));
    viewer.setSelectedFeature(hitOn(*rawA, 0));
    Access::activeEditLayerIndex(viewer) = 0;
    Access::sketchPoints(viewer).append(GisShapePoint(1, 1));
    SignalRecorder recorder(viewer);
    viewer.clearAll();
    // The owned layer is gone: nothing may still point at it.
    EXPECT_EQ(viewer.selectedFeatureCount(), 0);
    EXPECT_EQ(Access::activeEditLayerIndex(viewer), -1);
    EXPECT_TRUE(Access::sketchPoints(viewer).isEmpty());
    EXPECT_EQ(recorder.names.value(0), QStringLiteral("selectionChanged"));
    EXPECT_EQ(viewer.shapeCount(), 0);
}

TEST_F(GisViewerLayersTest, EditAndRoutingIndexesFollowTheirLayers)
{
    for (const char* name : {"A", "B", "C"})
        viewer.addLayer(lineLayer(QString::fromLatin1(name), 0));
    Access::activeEditLayerIndex(viewer) = 2;
    Access::routingLayerIndex(viewer) = 1;
    viewer.addLayer(lineLayer(QStringLiteral("D"), 0));
    EXPECT_EQ(Access::activeEditLayerIndex(viewer), 3);
    EXPECT_EQ(Access::routingLayerIndex(viewer), 2);
    ASSERT_TRUE(viewer.removeLayer(0));
    EXPECT_EQ(Access::activeEditLayerIndex(viewer), 2);
    EXPECT_EQ(Access::routingLayerIndex(viewer), 1);
    Access::sketchPoints(viewer).append(GisShapePoint(1, 1));
    ASSERT_TRUE(viewer.removeLayer(2));
    EXPECT_EQ(Access::activeEditLayerIndex(viewer), -1);
    EXPECT_TRUE(Access::sketchPoints(viewer).isEmpty());
    ASSERT_TRUE(viewer.removeLayer(1));
    EXPECT_EQ(Access::routingLayerIndex(viewer), -1);
}

TEST_F(GisViewerLayersTest, HitIndexesMoveWithAddAndMove)
{
    auto a = lineLayer(QStringLiteral("A"), 0);
    GisLayerVector* rawA = a.get();
    viewer.addLayer(std::move(a));
    viewer.addLayer(lineLayer(QStringLiteral("B"), 0));
    viewer.setSelectedFeature(hitOn(*rawA, 1));
    Access::activeEditVertex(viewer) = hitOn(*rawA, 1);
    Access::dragVertex(viewer) = hitOn(*rawA, 1);
    viewer.addLayer(lineLayer(QStringLiteral("C"), 0));
    EXPECT_EQ(Access::selection(viewer).front().layerIndex, 2);
    EXPECT_EQ(Access::activeEditVertex(viewer).layerIndex, 2);
    EXPECT_EQ(Access::dragVertex(viewer).layerIndex, 2);
    ASSERT_TRUE(viewer.moveLayer(2, 0));
    EXPECT_EQ(viewer.mapLayerAt(0), rawA);
    EXPECT_EQ(Access::selection(viewer).front().layerIndex, 0);
    EXPECT_EQ(Access::activeEditVertex(viewer).layerIndex, 0);
    EXPECT_EQ(Access::dragVertex(viewer).layerIndex, 0);
}

TEST_F(GisViewerLayersTest, VisibilitySignalsAndNoOps)
{
    auto a = lineLayer(QStringLiteral("A"), 0);
    GisLayerVector* raw = a.get();
    viewer.addLayer(std::move(a));
    SignalRecorder recorder(viewer);
    EXPECT_TRUE(viewer.setLayerVisible(0, true));
    EXPECT_FALSE(viewer.setLayerVisible(1, false));
    EXPECT_FALSE(viewer.setLayerVisible(-1, false));
    EXPECT_TRUE(recorder.names.isEmpty());
    const int generation = viewer.renderGeneration();
    EXPECT_TRUE(viewer.setLayerVisible(0, false));
    EXPECT_FALSE(raw->visible());
    EXPECT_GT(viewer.renderGeneration(), generation);
    EXPECT_EQ(recorder.names,
              (QStringList{QStringLiteral("layerVisibilityChanged"), QStringLiteral("layersChanged")}));
    // A hidden layer leaves the full extent.
    EXPECT_TRUE(viewer.calculateFullExtent().isEmpty());
}

TEST_F(GisViewerLayersTest, LayersRemovedDuringARenderStayAliveUntilIdle)
{
    auto a = lineLayer(QStringLiteral("A"), 0);
    viewer.addLayer(std::move(a));
    Access::setRenderInProgress(viewer, true);
    ASSERT_TRUE(viewer.removeLayer(0));
    EXPECT_EQ(Access::retiredLayerCount(viewer), 1u);
    viewer.releaseRetiredRenderObjectsIfIdle();
    EXPECT_EQ(Access::retiredLayerCount(viewer), 1u);
    Access::setRenderInProgress(viewer, false);
    viewer.releaseRetiredRenderObjectsIfIdle();
    EXPECT_EQ(Access::retiredLayerCount(viewer), 0u);
}

TEST_F(GisViewerLayersTest, NamesTextsAndLookups)
{
    auto a = lineLayer(QStringLiteral("Roads"), 0);
    GisLayerVector* raw = a.get();
    viewer.addLayer(std::move(a));
    EXPECT_EQ(viewer.mapLayerByName(QStringLiteral("Roads")), raw);
    EXPECT_EQ(viewer.mapLayerByName(QStringLiteral("roads")), nullptr);
    EXPECT_FALSE(viewer.removeLayerByName(QStringLiteral("roads")));
    EXPECT_EQ(viewer.layerDisplayText(0), QStringLiteral("Roads"));
    ASSERT_TRUE(raw->beginEdit());
    EXPECT_EQ(viewer.layerDisplayText(0), QStringLiteral("Roads [editing]"));
    raw->addShapeEdit(std::make_unique<GisShapePoint>(5, 5));
    EXPECT_EQ(viewer.layerDisplayText(0), QStringLiteral("Roads * [editing]"));
    EXPECT_TRUE(viewer.isLayerEditing(0));
    EXPECT_TRUE(viewer.isLayerDirty(0));
    EXPECT_FALSE(viewer.isLayerEditing(3));
    EXPECT_EQ(viewer.layerDisplayText(3), QString());
    EXPECT_EQ(viewer.mapLayerIndex(raw), 0);
    EXPECT_EQ(viewer.mapLayerIndex(nullptr), -1);
    EXPECT_EQ(viewer.layerAt(0), raw);
    EXPECT_EQ(viewer.layerAt(1), nullptr);
    EXPECT_EQ(viewer.layerShapeType(0), Core::Shapes::GisShapeType::Polyline);
    EXPECT_EQ(viewer.layerShapeType(9), Core::Shapes::GisShapeType::None);
    GisLayerVector unnamed;
    EXPECT_EQ(GisViewer::layerDisplayName(unnamed), QStringLiteral("Layer"));
    EXPECT_TRUE(viewer.removeLayerByName(QStringLiteral("Roads")));
}

TEST(GisViewerLayerTypes, SuffixTable)
{
    const struct {
        const char* path;
        const char* type;
    } cases[] = {{"/data/Parcels.GPKG", "gpkg"}, {"/data/archive.tar.gz", "gz"}, {"/data/README", ""},
                 {"roads.shp", "shp"}};
    for (const auto& c : cases)
        EXPECT_EQ(GisViewer::layerTypeForPath(QString::fromLatin1(c.path)), QString::fromLatin1(c.type)) << c.path;
}

TEST(GisViewerLayerTypes, ServiceLayersBeforeTheirXyzBase)
{
    using Formats::Raster::Wfs::GisLayerWFS;
    using Formats::Raster::Wms::GisLayerWMS;
    using Formats::Raster::Wmts::GisLayerWMTS;
    using Formats::Raster::Xyz::GisLayerXYZ;
    const GisLayerXYZ xyz(QStringLiteral("x"), QStringLiteral("https://t.example/{z}/{x}/{y}.png"), 0, 19, 256,
                          QString());
    const GisLayerWMS wms(QStringLiteral("w"), QStringLiteral("https://w.example/wms"), QStringLiteral("roads"),
                          QString(), QStringLiteral("1.3.0"), QStringLiteral("EPSG:3857"), QStringLiteral("image/png"),
                          true, 0, 19, 256, QString());
    const GisLayerWMTS wmts(QStringLiteral("t"), QStringLiteral("https://m.example/{z}/{y}/{x}"), 0, 19, 256,
                            QString());
    const GisLayerWFS wfs(QStringLiteral("f"), QStringLiteral("https://f.example/wfs"), QStringLiteral("roads"),
                          QStringLiteral("1.1.0"), QStringLiteral("EPSG:4326"), QStringLiteral("application/json"), 0);
    const struct {
        const Core::Layers::GisLayer* layer;
        QString path;
        const char* type;
    } cases[] = {{&xyz, xyz.urlTemplate(), "xyz"},
                 {&wms, wms.getMapUrlTemplate(), "wms"},
                 {&wmts, wmts.getTileUrlTemplate(), "wmts"},
                 {&wfs, wfs.featureUrl(), "wfs"}};
    for (const auto& c : cases) {
        EXPECT_FALSE(c.path.isEmpty()) << c.type;
        EXPECT_EQ(GisViewer::layerPath(*c.layer), c.path) << c.type;
        EXPECT_EQ(GisViewer::layerTypeForLayer(*c.layer, QStringLiteral("a.shp")), QString::fromLatin1(c.type));
    }
}

TEST_F(GisViewerLayersTest, OpenStreetMapLayerGoesOnTopAndCountsAsAWebRaster)
{
    viewer.addLayer(lineLayer(QStringLiteral("Roads"), 3857));
    EXPECT_EQ(viewer.addOpenStreetMapLayer(false), 0);
    ASSERT_EQ(viewer.layerCount(), 2);
    ASSERT_NE(viewer.mapLayerAt(0), nullptr);
    EXPECT_EQ(GisViewer::layerTypeForLayer(*viewer.mapLayerAt(0), QString()), QStringLiteral("xyz"));
    EXPECT_EQ(viewer.mapLayerAt(1)->name(), QStringLiteral("Roads"));
    EXPECT_TRUE(viewer.hasVisibleNonFileRasterLayer());
    EXPECT_FALSE(viewer.hasVisibleFileRasterLayer());
}

class GisViewerFileLayersTest : public GisViewerLayersTest {
protected:
    void SetUp() override
    {
        GisViewerLayersTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(makeFixtures(folder.path(), fixtures));
    }
    QTemporaryDir folder;
    WidgetFixtures fixtures;
};

TEST_F(GisViewerFileLayersTest, UnnamedShapefileShowsItsFileName)
{
    QString error;
    ASSERT_TRUE(viewer.addLayerFromPath(fixtures.roadsShp, &error)) << error.toStdString();
    viewer.mapLayerAt(0)->setName(QString());
    EXPECT_EQ(GisViewer::layerDisplayName(*viewer.mapLayerAt(0)), QStringLiteral("roads.shp"));
    EXPECT_EQ(GisViewer::layerPath(*viewer.mapLayerAt(0)), fixtures.roadsShp);
    EXPECT_EQ(GisViewer::layerTypeForLayer(*viewer.mapLayerAt(0), fixtures.roadsShp), QStringLiteral("shp"));
    EXPECT_EQ(viewer.layerShapeType(0), Core::Shapes::GisShapeType::Polyline);
}

TEST_F(GisViewerFileLayersTest, AddLayerFromPathReportsCancelMessageAndRejection)
{
    QString error;
    Loading::LayerLoadOptions cancelled;
    cancelled.cancellationCallback = [] { return true; };
    EXPECT_FALSE(viewer.addLayerFromPath(fixtures.geoJson4326, cancelled, &error));
    EXPECT_EQ(error, QStringLiteral("Layer load cancelled."));
    EXPECT_FALSE(viewer.addLayerFromPath(folder.path() + QStringLiteral("/missing.xyz123"), &error));
    EXPECT_EQ(viewer.layerCount(), 0);

    // A raster whose georeferencing is not a number does not open: the
    // open error is reported and nothing reaches the list.
    const QString nanRaster = folder.path() + QStringLiteral("/nan.tif");
    ASSERT_TRUE(runGdalTool(QStringLiteral("gdal_create"),
                            {QStringLiteral("-of"), QStringLiteral("GTiff"), QStringLiteral("-outsize"),
                             QStringLiteral("4"), QStringLiteral("4"), QStringLiteral("-bands"), QStringLiteral("1"),
                             QStringLiteral("-a_ullr"), QStringLiteral("nan"), QStringLiteral("nan"),
                             QStringLiteral("nan"), QStringLiteral("nan"), nanRaster}));
    SignalRecorder recorder(viewer);
    error.clear();
    EXPECT_FALSE(viewer.addLayerFromPath(nanRaster, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot open raster with GDAL: GDAL could not open raster: ")))
        << error.toStdString();
    EXPECT_TRUE(recorder.names.isEmpty());
    EXPECT_EQ(viewer.layerCount(), 0);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
