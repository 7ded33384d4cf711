#include "tests/viewer3d/viewport/PickingTestScene.h"
#include "viewer3d/scene/FeatureDrawRange.h"
#include "viewer3d/viewport/ViewportPicking.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

using Vantrel3D::noActiveRange;
using Vantrel3D::PlacedModel;
using Vantrel3D::VulkanViewport;
namespace T = Vantrel3D::Testing;

// Six road strips along x at height 0.05 (ranges 0-5) and one roof at 0.3
// (range 6), seen from above through a 200 x 100 window.
class ViewportSelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        viewport.resize(200, 100);
        std::vector<T::PickRect> roads;
        for (int i = 0; i < 6; ++i) {
            const float x = -0.5f + 0.2f * float(i);
            roads.push_back({x - 0.04f, -0.05f, x + 0.04f, 0.05f, 0.05f});
        }
        T::installPickScene(viewport, roads, {{0.4f, 0.3f, 0.6f, 0.5f, 0.3f}});
        T::pickLookDown(viewport, {0.0f, 0.0f, 0.0f});
        viewport.notifications.selectionChanged = [this] { ++callbacks; };
    }

    QPointF road(int i) const
    {
        return T::pickWindowPosition(viewport, {-0.5f + 0.2f * float(i), 0.05f, 0.0f});
    }
    QPointF bareTerrain() const { return T::pickWindowPosition(viewport, {0.0f, 0.0f, 0.6f}); }

    VulkanViewport viewport;
    int callbacks = 0;
};

TEST_F(ViewportSelectionTest, ClickOnARoadSelectsItsRangeAndFeature)
{
    const std::uint64_t revision = viewport.presentation.appearanceRevision;
    viewport.selectAt(road(2));
    EXPECT_EQ(viewport.selection.ranges, (std::set<std::uint64_t>{2}));
    EXPECT_EQ(viewport.selection.activeRange, 2u);
    ASSERT_NE(viewport.selectedRange(), nullptr);
    EXPECT_EQ(viewport.selectedRange()->featureId, QStringLiteral("r2"));
    ASSERT_NE(viewport.selectedFeature(), nullptr);
    EXPECT_EQ(viewport.selectedFeature()->id, QStringLiteral("r2"));
    EXPECT_EQ(viewport.selectedIndices(), (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(viewport.presentation.appearanceRevision, revision + 1);
    EXPECT_GT(viewport.selection.lastPick.trianglesTested, 0u);

    // The roof is a building range.
    viewport.selectAt(T::pickWindowPosition(viewport, {0.5f, 0.3f, 0.4f}));
    EXPECT_EQ(viewport.selection.ranges, (std::set<std::uint64_t>{6}));
}

TEST_F(ViewportSelectionTest, ClickOutsideOrOnBareTerrainClearsOnceWithOneCallback)
{
    for (const QPointF outside : {QPointF(-1.0, 10.0), QPointF(200.0, 10.0), QPointF(10.0, 100.0)}) {
        viewport.selectAt(road(1));
        viewport.selection.tileTriangle = 3;
        callbacks = 0;
        const std::uint64_t revision = viewport.presentation.appearanceRevision;
        viewport.selectAt(outside);
        EXPECT_TRUE(viewport.selection.ranges.empty());
        EXPECT_EQ(viewport.selection.activeRange, noActiveRange);
        EXPECT_FALSE(viewport.selection.tileTriangle);
        EXPECT_EQ(callbacks, 1);
        EXPECT_EQ(viewport.presentation.appearanceRevision, revision + 1);
    }
    viewport.selectAt(road(1));
    callbacks = 0;
    viewport.selectAt(bareTerrain());
    EXPECT_TRUE(viewport.selection.ranges.empty());
    EXPECT_EQ(callbacks, 1);
}

TEST_F(ViewportSelectionTest, MultipleSelectionTogglesRangesAndMovesTheActiveOne)
{
    viewport.selection.multipleSelection = true;
    struct Step {
        int road;
        std::set<std::uint64_t> ranges;
        std::uint64_t active;
    };
    const std::vector<Step> steps{{5, {5}, 5}, {3, {3, 5}, 3}, {3, {5}, 5}, {5, {}, noActiveRange}};
    for (const Step& step : steps) {
        viewport.selectAt(road(step.road));
        EXPECT_EQ(viewport.selection.ranges, step.ranges) << "after road " << step.road;
        EXPECT_EQ(viewport.selection.activeRange, step.active) << "after road " << step.road;
    }
}

TEST_F(ViewportSelectionTest, PreviewWindowNeverSelectsRoadsAndCastsNoSceneRay)
{
    viewport.preview.modelPreview = true;
    viewport.selectAt(road(0));
    EXPECT_TRUE(viewport.selection.ranges.empty());
    EXPECT_EQ(viewport.selection.lastPick.trianglesTested, 0u);
    EXPECT_EQ(callbacks, 1);
}

TEST_F(ViewportSelectionTest, HiddenRoadsAreNotPickedThroughFiltersOrAppearance)
{
    viewport.display.layers[std::size_t(Vantrel3D::DisplayLayer::Roads)].visible = false;
    viewport.selectAt(road(4));
    EXPECT_TRUE(viewport.selection.ranges.empty());
    viewport.display.layers[std::size_t(Vantrel3D::DisplayLayer::Roads)].visible = true;
    viewport.presentation.filterMask = {1, 1, 1, 1, 0, 1, 1};
    viewport.selectAt(road(4));
    EXPECT_TRUE(viewport.selection.ranges.empty());
    viewport.selectAt(road(3));
    EXPECT_EQ(viewport.selection.ranges, (std::set<std::uint64_t>{3}));
}

TEST_F(ViewportSelectionTest, BooleanTriangleIsPickedOnlyInFrontOfTheTerrain)
{
    auto layer = std::make_shared<Vantrel3D::CityBooleanAnalysisLayer>();
    layer->reference = viewport.scene.mesh.reference;
    layer->faces = {{0, 0}, {0, 1}};
    viewport.models.analysisBoolean = layer;
    struct Case {
        float height;
        bool selected;
    };
    for (const Case c : {Case{-0.2f, false}, Case{0.5f, true}}) {
        std::vector<Vantrel3D::TerrainVertex> vertices;
        T::pickQuad(vertices, {-0.3f, 0.3f, 0.3f, 0.7f, c.height});
        T::pickInstall(viewport.models.analysis, T::pickModel(viewport, vertices), 6);
        viewport.selectAt(bareTerrain());
        EXPECT_EQ(bool(viewport.selection.booleanTriangle), c.selected) << c.height;
        EXPECT_TRUE(viewport.selection.ranges.empty());
    }
    // A triangle beyond the Boolean record's entries is no hit.
    layer->faces.resize(0);
    viewport.selectAt(bareTerrain());
    EXPECT_FALSE(viewport.selection.booleanTriangle);
    // Nor is a model of another scene.
    layer->faces = {{0, 0}, {0, 1}};
    auto foreign = T::pickModel(viewport, viewport.models.analysis.model->vertices);
    foreign->reference = std::make_shared<Vantrel3D::SceneReference>(Vantrel3D::Geodetic{9.0, 50.0, 100.0});
    T::pickInstall(viewport.models.analysis, foreign, 6);
    viewport.selectAt(bareTerrain());
    EXPECT_FALSE(viewport.selection.booleanTriangle);
}

TEST_F(ViewportSelectionTest, TileTriangleBehindACitySurfaceWinsOverIt)
{
    // City faces: 0 at 0.6 and 1 at 0.4 (the tile triangle's vertices); the
    // tile material covers only the lower triangle.
    std::vector<Vantrel3D::TerrainVertex> vertices;
    T::pickTriangle(vertices, {-0.3f, 0.6f, 0.3f}, {-0.3f, 0.6f, 0.9f}, {0.3f, 0.6f, 0.9f});
    T::pickTriangle(vertices, {-0.3f, 0.4f, 0.3f}, {-0.3f, 0.4f, 0.9f}, {0.3f, 0.4f, 0.9f});
    auto city = std::make_shared<Vantrel3D::CityJsonModelData>();
    city->activeLod = QStringLiteral("2");
    for (std::uint64_t i = 0; i < 2; ++i) {
        Vantrel3D::CityJsonModelFace face;
        face.lod = QStringLiteral("2");
        face.firstVertex = 3 * i;
        face.vertexCount = 3;
        face.visible = true;
        city->faces.push_back(face);
    }
    auto both = T::pickTileModel(viewport, vertices, {{3, 3, -1.0f, 0}});
    both->cityJson = city;
    auto cityOnly = T::pickModel(viewport, vertices);
    cityOnly->cityJson = city;

    const QPointF click = T::pickWindowPosition(viewport, {-0.25f, 0.0f, 0.8f});
    T::pickInstall(viewport.models.placed, cityOnly, 6);
    viewport.selectAt(click);
    EXPECT_EQ(viewport.selection.citySurface, std::optional<std::uint64_t>(0));

    T::pickInstall(viewport.models.placed, both, 6);
    viewport.selectAt(click);
    EXPECT_FALSE(viewport.selection.citySurface);
    EXPECT_EQ(viewport.selection.tileTriangle, std::optional<std::uint64_t>(1));
    EXPECT_EQ(viewport.selection.tileFeatureId, std::optional<std::uint64_t>(0));

    // A model whose drawn count does not match is not pickable.
    T::pickInstall(viewport.models.placed, both, 3);
    viewport.selectAt(click);
    EXPECT_FALSE(viewport.selection.tileTriangle);
    EXPECT_FALSE(viewport.selection.citySurface);
}

TEST_F(ViewportSelectionTest, SelectCitySurfaceOnlyForTheShownPlacedModel)
{
    std::vector<Vantrel3D::TerrainVertex> vertices;
    T::pickTriangle(vertices, {-0.3f, 0.6f, 0.3f}, {-0.3f, 0.6f, 0.9f}, {0.3f, 0.6f, 0.9f});
    T::pickTriangle(vertices, {-0.3f, 0.4f, 0.3f}, {-0.3f, 0.4f, 0.9f}, {0.3f, 0.4f, 0.9f});
    auto city = std::make_shared<Vantrel3D::CityJsonModelData>();
    city->activeLod = QStringLiteral("2");
    for (std::uint64_t i = 0; i < 3; ++i) {
        Vantrel3D::CityJsonModelFace face;
        face.lod = i == 2 ? QStringLiteral("1") : QStringLiteral("2");
        face.firstVertex = 3 * (i % 2);
        face.vertexCount = 3;
        face.visible = i != 1;
        city->faces.push_back(face);
    }
    auto model = T::pickModel(viewport, vertices);
    model->cityJson = city;
    viewport.models.placed.model = model;
    viewport.selectFeatureRange(1);
    callbacks = 0;

    EXPECT_FALSE(viewport.selectCitySurface(model, 1)) << "hidden";
    EXPECT_FALSE(viewport.selectCitySurface(model, 2)) << "another LoD";
    EXPECT_FALSE(viewport.selectCitySurface(model, 3)) << "out of range";
    EXPECT_FALSE(viewport.selectCitySurface(T::pickModel(viewport, vertices), 0)) << "not the placed model";
    EXPECT_EQ(callbacks, 0);
    EXPECT_EQ(viewport.selection.ranges.size(), 1u);

    EXPECT_TRUE(viewport.selectCitySurface(model, 0));
    EXPECT_EQ(viewport.selection.citySurface, std::optional<std::uint64_t>(0));
    EXPECT_TRUE(viewport.selection.ranges.empty());
    EXPECT_EQ(viewport.selection.activeRange, noActiveRange);
    EXPECT_EQ(callbacks, 1);
}

TEST_F(ViewportSelectionTest, SelectFeatureRangesIsAllOrNothing)
{
    EXPECT_TRUE(viewport.selectFeatureRanges({4, 1}));
    EXPECT_EQ(viewport.selection.ranges, (std::set<std::uint64_t>{1, 4}));
    EXPECT_EQ(viewport.selection.activeRange, 4u);
    EXPECT_EQ(callbacks, 1);

    // An unknown index refuses the whole request.
    EXPECT_FALSE(viewport.selectFeatureRanges({2, 99}));
    EXPECT_EQ(viewport.selection.ranges, (std::set<std::uint64_t>{1, 4}));
    EXPECT_EQ(callbacks, 1);

    // The active range stays the first requested one while hidden ranges
    // drop out of what the selection shows.
    viewport.display.layers[std::size_t(Vantrel3D::DisplayLayer::Roads)].opacity = 0.0f;
    EXPECT_EQ(viewport.selectedRange(), nullptr);
    EXPECT_EQ(viewport.selectedFeature(), nullptr);
    EXPECT_TRUE(viewport.selectedIndices().empty());
    EXPECT_EQ(viewport.selection.activeRange, 4u);
    EXPECT_FALSE(viewport.selectFeatureRange(2)) << "a hidden range cannot be selected";
    viewport.display.layers[std::size_t(Vantrel3D::DisplayLayer::Roads)].opacity = 1.0f;

    EXPECT_TRUE(viewport.selectFeatureRanges({}));
    EXPECT_TRUE(viewport.selection.ranges.empty());
    EXPECT_EQ(viewport.selection.activeRange, noActiveRange);

    VulkanViewport empty;
    EXPECT_FALSE(empty.selectFeatureRange(0)) << "no scene";
}

TEST_F(ViewportSelectionTest, ActivateSelectionAndClearPointSelection)
{
    viewport.selectFeatureRanges({1, 4});
    callbacks = 0;
    const std::uint64_t revision = viewport.presentation.appearanceRevision;
    viewport.activateSelection(3);
    EXPECT_EQ(viewport.selection.activeRange, 1u);
    EXPECT_EQ(callbacks, 0);
    viewport.activateSelection(4);
    EXPECT_EQ(viewport.selection.activeRange, 4u);
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(viewport.presentation.appearanceRevision, revision + 1);

    viewport.clearPointSelection();
    EXPECT_EQ(callbacks, 1) << "no point, no callback";
    viewport.selection.point = Vantrel3D::PointSelection{};
    viewport.clearPointSelection();
    EXPECT_FALSE(viewport.selection.point);
    EXPECT_EQ(callbacks, 2);
}

TEST_F(ViewportSelectionTest, TerrainPointAtIgnoresRoadsAndBuildings)
{
    QVector3D point;
    ASSERT_TRUE(viewport.terrainPointAt(road(2), point));
    EXPECT_NEAR(point.y(), 0.0f, 1e-5f);
    EXPECT_NEAR(point.x(), -0.1f, 0.01f);
    viewport.display.heightScale = 2.0f;
    EXPECT_FALSE(viewport.terrainPointAt(QPointF(-1.0, 5.0), point));
    EXPECT_FALSE(viewport.terrainPointAt(QPointF(5.0, 100.0), point));
    viewport.scene.mesh.reference.reset();
    EXPECT_FALSE(viewport.terrainPointAt(road(2), point));
}

// Forty points to the right of the click, 0.001 apart along x, just above the
// terrain; a roof at 0.1 hides those whose view ray crosses it (seen from
// height 1, a point at x crosses the roof at x * 0.9 / 0.99).
class ViewportPointSelectionTest : public ViewportSelectionTest {
protected:
    static constexpr float centreX = 0.0f;
    static constexpr float centreZ = 0.6f;

    void installCloud(std::size_t count, float spacing)
    {
        std::vector<Vantrel3D::TerrainVertex> vertices(count);
        auto attributes = std::make_shared<Vantrel3D::PointAttributes>();
        attributes->crs = QStringLiteral("EPSG:25832");
        attributes->heightNote = QStringLiteral("Source Z; height reference not assigned");
        attributes->points.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            vertices[i].position[0] = centreX + spacing * float(i);
            vertices[i].position[1] = 0.01f;
            vertices[i].position[2] = centreZ;
            attributes->points[i].sourceIndex = 1000 + i;
        }
        auto cloud = T::pickModel(viewport, std::move(vertices));
        cloud->pointAttributes = attributes;
        T::pickInstall(viewport.models.pointCloud, cloud, count);
    }

    // Roof over [centre - 0.05, centre + reach] in x.
    void installRoof(float reach)
    {
        T::installPickScene(viewport, {}, {{centreX - 0.05f, centreZ - 0.05f, centreX + reach, centreZ + 0.05f, 0.1f}});
        T::pickLookDown(viewport, {centreX, 0.0f, centreZ}, 1.0f);
    }

    QPointF click() const { return T::pickWindowPosition(viewport, {centreX, 0.01f, centreZ}); }
};

TEST_F(ViewportPointSelectionTest, OnlyTheThirtyTwoNearestCandidatesAreTried)
{
    struct Case {
        float reach;
        std::optional<std::uint64_t> selected;
    };
    // Roof edges lie half-way between the crossings of two points' rays.
    const auto between = [](int k) { return 0.001f * (0.9f / 0.99f) * (float(k) + 0.5f); };
    const std::vector<Case> cases{{between(0), 1}, {between(30), 31}, {between(31), std::nullopt}};
    for (const Case& c : cases) {
        installRoof(c.reach);
        installCloud(40, 0.001f);
        callbacks = 0;
        viewport.selectPointAt(click());
        if (c.selected) {
            ASSERT_TRUE(viewport.selection.point) << c.reach;
            EXPECT_EQ(viewport.selection.point->vertex, *c.selected);
            ASSERT_EQ(viewport.selection.point->attributes.points.size(), 1u);
            EXPECT_EQ(viewport.selection.point->attributes.points[0].sourceIndex, 1000 + *c.selected);
            EXPECT_EQ(viewport.selection.point->attributes.heightNote,
                      QStringLiteral("Source Z; height reference not assigned"));
            EXPECT_EQ(viewport.selection.point->attributes.crs, QStringLiteral("EPSG:25832"));
            EXPECT_FLOAT_EQ(viewport.selection.pointPosition->y, 0.01f);
            EXPECT_EQ(callbacks, 2) << "the clear, then the point";
        } else {
            EXPECT_FALSE(viewport.selection.point) << c.reach;
            EXPECT_EQ(callbacks, 1);
        }
    }
}

TEST_F(ViewportPointSelectionTest, MoreThanTheLimitOfPointsSelectsNothing)
{
    installRoof(-0.04f);
    installCloud(Vantrel3D::pointPickPointLimit + 1, 0.0f);
    viewport.selectPointAt(click());
    EXPECT_FALSE(viewport.selection.point);
    installCloud(Vantrel3D::pointPickPointLimit, 0.0f);
    viewport.selectPointAt(click());
    ASSERT_TRUE(viewport.selection.point);
    EXPECT_EQ(viewport.selection.point->vertex, 0u) << "equal distance and depth: lowest index";
}

TEST_F(ViewportPointSelectionTest, PointPicksNeedAPickablePointCloud)
{
    installRoof(-0.04f);
    installCloud(4, 0.002f);
    viewport.models.pointCloud.uploadPending = true;
    viewport.selectPointAt(click());
    EXPECT_FALSE(viewport.selection.point);
    viewport.models.pointCloud.uploadPending = false;
    viewport.models.pointCloud.drawnVertices = 3;
    viewport.selectPointAt(click());
    EXPECT_FALSE(viewport.selection.point);
    viewport.models.pointCloud.drawnVertices = 4;
    viewport.selectPointAt(click());
    EXPECT_TRUE(viewport.selection.point);
    // Every pick drops the point selection.
    viewport.selectAt(click());
    EXPECT_FALSE(viewport.selection.point);
}

TEST_F(ViewportSelectionTest, AFailingPickClearsTheSelectionAndKeepsItsText)
{
    viewport.selectAt(road(2));
    callbacks = 0;
    // A terrain count beyond the vertex array makes the query grid build
    // refuse.
    viewport.scene.mesh.firstVectorVertex = std::uint32_t(viewport.scene.mesh.vertices.size() + 3);
    ++viewport.scene.revision;
    viewport.selectAt(road(2));
    EXPECT_TRUE(viewport.selection.ranges.empty());
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(viewport.tilePick.errorText, QStringLiteral("Invalid terrain clearance extent"));
}

} // namespace
