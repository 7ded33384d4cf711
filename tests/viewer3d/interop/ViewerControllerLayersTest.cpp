#include "tests/support/ExceptionMessage.h"
#include "tests/viewer3d/interop/ControllerLayersTestScene.h"
#include "tests/viewer3d/interop/InteropTestThreads.h"
#include "viewer3d/geometry/SceneReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel::Testing::exceptionMessage;
using Vantrel3D::DisplayLayer;
using Vantrel3D::LayerAppearance;

using ViewerControllerLayersTest = Vantrel3D::Testing::ControllerLayersSceneTest;

struct LayersAppearanceCase {
    const char* name;
    DisplayLayer layer;
    LayerAppearance appearance;
    // Empty: accepted.
    std::string failure;
};

TEST_F(ViewerControllerLayersTest, ValidatesAndStoresLayerAppearance)
{
    ASSERT_TRUE(showLayersScene());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<LayersAppearanceCase> cases = {
        {"terrain opaque red", DisplayLayer::Terrain, {true, 0.5f, QColor(255, 0, 0)}, "Invalid layer appearance"},
        {"terrain source colour", DisplayLayer::Terrain, {true, 0.5f, QColor()}, ""},
        {"roads opacity 1.5", DisplayLayer::Roads, {true, 1.5f, QColor()}, "Invalid layer appearance"},
        {"roads opacity NaN", DisplayLayer::Roads, {true, nan, QColor()}, "Invalid layer appearance"},
        {"roads opacity -0.1", DisplayLayer::Roads, {true, -0.1f, QColor()}, "Invalid layer appearance"},
        {"roads opacity 1", DisplayLayer::Roads, {true, 1.0f, QColor()}, ""},
        {"roads opacity 0", DisplayLayer::Roads, {false, 0.0f, QColor()}, ""},
        {"buildings half alpha", DisplayLayer::Buildings, {true, 1.0f, QColor(0, 0, 255, 128)},
         "Invalid layer appearance"},
        {"buildings opaque blue", DisplayLayer::Buildings, {true, 0.25f, QColor(0, 0, 255)}, ""},
        {"layer 3", DisplayLayer(3), {true, 1.0f, QColor()}, "Invalid display layer"},
    };
    for (const LayersAppearanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<LayerAppearance> before = {controller.layerAppearance(DisplayLayer::Terrain),
                                                     controller.layerAppearance(DisplayLayer::Roads),
                                                     controller.layerAppearance(DisplayLayer::Buildings)};
        const std::string message = exceptionMessage<std::invalid_argument>(
            [&] { controller.setLayerAppearance(c.layer, c.appearance); });
        if (!c.failure.empty()) {
            EXPECT_EQ(message, c.failure);
            for (std::size_t i = 0; i < 3; ++i) {
                const LayerAppearance now = controller.layerAppearance(DisplayLayer(i));
                EXPECT_EQ(now.visible, before[i].visible);
                EXPECT_EQ(now.opacity, before[i].opacity);
                EXPECT_EQ(now.colour, before[i].colour);
            }
            continue;
        }
        EXPECT_EQ(message, "no exception");
        const LayerAppearance stored = controller.layerAppearance(c.layer);
        EXPECT_EQ(stored.visible, c.appearance.visible);
        EXPECT_EQ(stored.opacity, c.appearance.opacity);
        EXPECT_EQ(stored.colour, c.appearance.colour);
    }
    EXPECT_EQ(exceptionMessage<std::invalid_argument>([&] { controller.layerAppearance(DisplayLayer(7)); }),
              "Invalid display layer");
    // The terrain never reports a colour of its own.
    viewport().display.layers[0].colour = QColor(1, 2, 3);
    EXPECT_FALSE(controller.layerAppearance(DisplayLayer::Terrain).colour.isValid());
}

TEST_F(ViewerControllerLayersTest, HidingALayerDropsItsSelection)
{
    ASSERT_TRUE(showLayersScene());
    ASSERT_EQ(viewport().scene.mesh.featureRanges.size(), 4u);
    controller.setMultipleSelectionEnabled(true);
    ASSERT_TRUE(controller.selectFeatureRanges({0, 3}));
    ASSERT_EQ(controller.selectedIndices().size(), 2u);
    controller.setLayerAppearance(DisplayLayer::Roads, {false, 1.0f, QColor()});
    EXPECT_EQ(viewport().selection.ranges.size(), 1u);
}

TEST_F(ViewerControllerLayersTest, LayerColourReplacesTheFirstTheme)
{
    ASSERT_TRUE(showLayersScene());
    const QString roads = layerId(2);
    const QString buildings = layerId(3);
    controller.setTheme(roads, QStringLiteral("kind"));
    controller.setTheme(buildings, QStringLiteral("kind"));
    ASSERT_EQ(controller.theme(buildings), QStringLiteral("kind"));

    EXPECT_EQ(exceptionMessage<std::invalid_argument>(
                  [&] { controller.setLayerColor(DisplayLayer::Buildings, QColor(0, 0, 255, 128)); }),
              "Expected opaque vector color");
    EXPECT_EQ(exceptionMessage<std::invalid_argument>(
                  [&] { controller.setLayerColor(DisplayLayer::Terrain, QColor(0, 0, 255)); }),
              "Expected opaque vector color");
    EXPECT_EQ(exceptionMessage<std::invalid_argument>([&] { controller.setLayerColor(DisplayLayer(3), QColor()); }),
              "Invalid display layer");
    EXPECT_EQ(controller.theme(buildings), QStringLiteral("kind"));
    EXPECT_EQ(controller.theme(roads), QStringLiteral("kind"));

    controller.setLayerAppearance(DisplayLayer::Roads, {false, 0.4f, QColor()});
    controller.setLayerColor(DisplayLayer::Roads, QColor(200, 10, 10));
    EXPECT_TRUE(controller.theme(roads).isEmpty());
    EXPECT_EQ(controller.theme(buildings), QStringLiteral("kind"));
    const LayerAppearance coloured = controller.layerAppearance(DisplayLayer::Roads);
    EXPECT_FALSE(coloured.visible);
    EXPECT_EQ(coloured.opacity, 0.4f);
    EXPECT_EQ(coloured.colour, QColor(200, 10, 10));
}

TEST_F(ViewerControllerLayersTest, RestoringSourceColoursKeepsVisibilityAndOpacity)
{
    ASSERT_TRUE(showLayersScene());
    const QString roads = layerId(2);
    const QString buildings = layerId(3);
    controller.setLayerAppearance(DisplayLayer::Roads, {false, 0.3f, QColor(255, 0, 0)});
    controller.setLayerAppearance(DisplayLayer::Buildings, {true, 0.6f, QColor(0, 255, 0)});
    controller.setTheme(roads, QStringLiteral("name"));
    controller.setTheme(buildings, QStringLiteral("kind"));

    controller.restoreSourceColors();
    const LayerAppearance road = controller.layerAppearance(DisplayLayer::Roads);
    const LayerAppearance building = controller.layerAppearance(DisplayLayer::Buildings);
    EXPECT_FALSE(road.visible);
    EXPECT_EQ(road.opacity, 0.3f);
    EXPECT_FALSE(road.colour.isValid());
    EXPECT_TRUE(building.visible);
    EXPECT_EQ(building.opacity, 0.6f);
    EXPECT_FALSE(building.colour.isValid());
    EXPECT_TRUE(controller.theme(roads).isEmpty());
    EXPECT_TRUE(controller.theme(buildings).isEmpty());
}

TEST_F(ViewerControllerLayersTest, QueryMaskOverFourRecords)
{
    ASSERT_TRUE(showLayersScene());
    const Vantrel3D::TerrainMesh& mesh = viewport().scene.mesh;
    ASSERT_EQ(mesh.featureRanges.size(), 4u);
    const Vantrel3D::SceneGeometryCounts counts = controller.sceneGeometryCounts();
    const std::uint64_t roadEnd = counts.terrainVertices + counts.roadVertices;

    const Vantrel3D::VectorQueryMask all = controller.vectorQueryMask();
    EXPECT_TRUE(all.filter.empty());
    EXPECT_EQ(all.mask, std::vector<std::uint8_t>(4, 1));
    EXPECT_TRUE(controller.matchesVectorQueryFilter({}));
    EXPECT_FALSE(controller.matchesVectorQueryFilter({1, 1, 1, 1}));

    controller.setLayerAppearance(DisplayLayer::Roads, {false, 1.0f, QColor()});
    const Vantrel3D::VectorQueryMask noRoads = controller.vectorQueryMask();
    int roadRecords = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const bool road = mesh.featureRanges[i].firstVertex < roadEnd;
        roadRecords += road ? 1 : 0;
        EXPECT_EQ(noRoads.mask[i], road ? 0 : 1) << i;
    }
    EXPECT_EQ(roadRecords, 2);

    controller.setFilter(layerId(3), {QStringLiteral("name"), QStringLiteral("B")});
    const std::vector<std::uint8_t> bytes = viewport().presentation.filterMask;
    ASSERT_EQ(bytes.size(), 4u);
    EXPECT_TRUE(controller.matchesVectorQueryFilter(bytes));
    std::vector<std::uint8_t> flipped = bytes;
    flipped[0] = flipped[0] ? 0 : 1;
    EXPECT_FALSE(controller.matchesVectorQueryFilter(flipped));
    EXPECT_FALSE(controller.matchesVectorQueryFilter({bytes.begin(), bytes.end() - 1}));
    EXPECT_EQ(controller.vectorQueryMask().filter, bytes);

    viewport().presentation.filterMask = {1, 1, 1};
    EXPECT_EQ(exceptionMessage<std::runtime_error>([&] { controller.vectorQueryMask(); }),
              "Layer filter changed. Retry the query.");
}

TEST_F(ViewerControllerLayersTest, FilterSummaryCountsRecordsMatchesAndDrawableRanges)
{
    EXPECT_FALSE(controller.filterSummary(QStringLiteral("roads")).has_value());
    ASSERT_TRUE(showLayersScene());
    const QString roads = layerId(2);
    const QString buildings = layerId(3);
    EXPECT_FALSE(controller.filterSummary(QStringLiteral("no such layer")).has_value());

    struct Expected {
        const char* text;
        std::uint64_t matching;
        std::uint64_t drawable;
    };
    for (const Expected& e : {Expected{"", 2, 2}, Expected{"primary", 1, 1}, Expected{"nothing at all", 0, 0}}) {
        SCOPED_TRACE(e.text);
        controller.setFilter(roads, {QStringLiteral("kind"), QString::fromUtf8(e.text)});
        EXPECT_EQ(controller.filter(roads).text, QString::fromUtf8(e.text));
        const std::optional<Vantrel3D::LayerFilterSummary> summary = controller.filterSummary(roads);
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->records, 2u);
        EXPECT_EQ(summary->matchingRecords, e.matching);
        EXPECT_EQ(summary->drawableRanges, e.drawable);
    }
    // The drawable ranges follow the filter bytes, not the filter.
    viewport().presentation.filterMask = {1, 1, 1, 1};
    const std::optional<Vantrel3D::LayerFilterSummary> bytesOnly = controller.filterSummary(roads);
    ASSERT_TRUE(bytesOnly.has_value());
    EXPECT_EQ(bytesOnly->matchingRecords, 0u);
    EXPECT_EQ(bytesOnly->drawableRanges, 2u);
    viewport().presentation.filterMask.clear();
    EXPECT_EQ(controller.filterSummary(roads)->drawableRanges, 2u);

    const std::optional<Vantrel3D::LayerFilterSummary> unfiltered = controller.filterSummary(buildings);
    ASSERT_TRUE(unfiltered.has_value());
    EXPECT_EQ(unfiltered->records, 2u);
    EXPECT_EQ(unfiltered->matchingRecords, 2u);
    EXPECT_TRUE(controller.filter(buildings).field.isEmpty());
}

TEST_F(ViewerControllerLayersTest, ThemesAndTimeFilterReadBack)
{
    ASSERT_TRUE(showLayersScene());
    const QString buildings = layerId(3);
    EXPECT_TRUE(controller.theme(buildings).isEmpty());
    controller.setTheme(buildings, QStringLiteral("kind"));
    EXPECT_EQ(controller.theme(buildings), QStringLiteral("kind"));
    controller.setTheme(buildings, QString());
    EXPECT_TRUE(controller.theme(buildings).isEmpty());

    Vantrel3D::SceneTimeFilter broken;
    broken.enabled = true;
    EXPECT_THROW(controller.setTimeFilter(broken), std::invalid_argument);
    EXPECT_FALSE(controller.timeFilter().enabled);

    Vantrel3D::SceneTimeFilter valid;
    valid.enabled = true;
    valid.instant = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    valid.fromField = QStringLiteral("from");
    valid.toField = QStringLiteral("to");
    controller.setTimeFilter(valid);
    const Vantrel3D::SceneTimeFilter read = controller.timeFilter();
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.instant, valid.instant);
    EXPECT_EQ(read.fromField, QStringLiteral("from"));
    EXPECT_EQ(read.toField, QStringLiteral("to"));
}

TEST_F(ViewerControllerLayersTest, RemovesOnlyRoadAndBuildingLayers)
{
    QString error = QStringLiteral("stale");
    EXPECT_FALSE(controller.removeVectorLayer(QStringLiteral("roads"), error));
    EXPECT_EQ(error, QStringLiteral("Select a road or building layer"));
    ASSERT_TRUE(showLayersScene());
    for (const QString& refused : {layerId(0), QStringLiteral("no such layer")}) {
        error = QStringLiteral("stale");
        EXPECT_FALSE(controller.removeVectorLayer(refused, error));
        EXPECT_EQ(error, QStringLiteral("Select a road or building layer"));
    }
    error = QStringLiteral("stale");
    const QString roads = layerId(2);
    EXPECT_TRUE(controller.removeVectorLayer(roads, error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(viewport().scene.mesh.featureRanges.size(), 2u);
    // The emptied layer stays in the scene.
    EXPECT_TRUE(controller.filterSummary(roads).has_value());
}

TEST_F(ViewerControllerLayersTest, RemovingImageryReplacesTheReference)
{
    int sceneChanges = 0;
    controller.addSceneChangedHandler([&sceneChanges] { ++sceneChanges; });
    controller.removeImagery();
    EXPECT_FALSE(controller.reference());
    EXPECT_EQ(sceneChanges, 0);

    ASSERT_TRUE(showLayersScene());
    sceneChanges = 0;
    const std::shared_ptr<const Vantrel3D::SceneReference> before = controller.reference();
    ASSERT_TRUE(before);
    const QString terrainCrs = before->terrainCrs;
    controller.removeImagery();
    EXPECT_EQ(sceneChanges, 1);
    const std::shared_ptr<const Vantrel3D::SceneReference> after = controller.reference();
    ASSERT_TRUE(after);
    EXPECT_NE(after.get(), before.get());
    EXPECT_TRUE(after->imageryCrs.isEmpty());
    EXPECT_EQ(after->terrainCrs, terrainCrs);
    EXPECT_EQ(after->origin.latitude, before->origin.latitude);
    // Scene-bound members no longer answer for the old reference.
    EXPECT_EQ(controller.terrainTriangleCount(before), 0u);
    EXPECT_GT(controller.terrainTriangleCount(after), 0u);
}

TEST_F(ViewerControllerLayersTest, MembersKeepTheThreadRule)
{
    const std::string expected = Vantrel3D::Testing::messageFromWorkerThread([this] { controller.scene(); });
    EXPECT_EQ(Vantrel3D::Testing::messageFromWorkerThread([this] { controller.filterSummary(QString()); }),
              expected);
    EXPECT_EQ(Vantrel3D::Testing::messageFromWorkerThread(
                  [this] { controller.setLayerColor(DisplayLayer::Roads, QColor()); }),
              expected);
    EXPECT_EQ(Vantrel3D::Testing::messageFromWorkerThread([this] { controller.removeImagery(); }), expected);
}

} // namespace
