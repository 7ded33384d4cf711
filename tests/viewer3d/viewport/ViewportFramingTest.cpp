#include "VectorLayerTestScene.h"

#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using Vantrel3D::CameraState;
using Vantrel3D::CityJsonModelData;
using Vantrel3D::CityJsonModelFace;
using Vantrel3D::PlacedModel;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainVertex;
using Vantrel3D::Vec3d;
using Vantrel3D::VulkanViewport;
using Vantrel3D::Testing::VectorSceneTriangle;
using Vantrel3D::Testing::vectorSceneMesh;

void framingInstall(VulkanViewport& viewport, TerrainMesh mesh)
{
    viewport.scene.mesh = std::move(mesh);
    ++viewport.scene.revision;
}

// A camera high above everything, so that constrainCamera never moves it.
void framingStartCamera(VulkanViewport& viewport)
{
    viewport.camera.state = CameraState{30.0f, 60.0f, 5.0f, 0.0f, 3.0f, 0.0f};
}

void framingExpectTarget(const VulkanViewport& viewport, float x, float y, float z)
{
    const CameraState c = viewport.cameraState();
    EXPECT_NEAR(c.x, x, 1e-5f);
    EXPECT_NEAR(c.y, y, 1e-5f);
    EXPECT_NEAR(c.z, z, 1e-5f);
}

void framingExpectUnchanged(const VulkanViewport& viewport)
{
    const CameraState c = viewport.cameraState();
    EXPECT_EQ(c.distance, 5.0f);
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 3.0f);
    EXPECT_EQ(c.z, 0.0f);
    EXPECT_EQ(c.pitch, 60.0f);
}

// One city face of three model vertices at (x, y, z).
CityJsonModelFace framingCityFace(const QString& object, const QStringList& buildings, std::uint64_t first)
{
    CityJsonModelFace face;
    face.objectId = object;
    face.buildingIds = buildings;
    face.lod = QStringLiteral("2");
    face.firstVertex = first;
    face.vertexCount = 3;
    face.visible = true;
    face.opacity = 1.0f;
    return face;
}

void framingAddModelTriangle(PlacedModel& model, float x, float y, float z)
{
    for (int i = 0; i < 3; ++i) {
        TerrainVertex v;
        v.position[0] = x + (i == 1 ? 0.02f : 0.0f);
        v.position[1] = y;
        v.position[2] = z + (i == 2 ? 0.02f : 0.0f);
        model.vertices.push_back(v);
    }
}

// Faces: 0 and 1 object "wall-a" and "roof-a" of building "b1", 2 object
// "tree" outside any building, 3 of building "b1" at another LoD.
std::shared_ptr<const PlacedModel> framingCityModel(const VulkanViewport& viewport)
{
    auto model = std::make_shared<PlacedModel>();
    model->reference = viewport.scene.mesh.reference;
    framingAddModelTriangle(*model, 0.10f, 0.0f, 0.10f);
    framingAddModelTriangle(*model, 0.30f, 0.2f, 0.10f);
    framingAddModelTriangle(*model, -0.50f, 0.0f, -0.50f);
    framingAddModelTriangle(*model, 0.90f, 0.0f, 0.90f);
    auto city = std::make_shared<CityJsonModelData>();
    city->activeLod = QStringLiteral("2");
    city->faces.push_back(framingCityFace(QStringLiteral("wall-a"), {QStringLiteral("b1")}, 0));
    city->faces.push_back(framingCityFace(QStringLiteral("roof-a"), {QStringLiteral("b1")}, 3));
    city->faces.push_back(framingCityFace(QStringLiteral("tree"), {}, 6));
    city->faces.push_back(framingCityFace(QStringLiteral("roof-a"), {QStringLiteral("b1")}, 9));
    city->faces.back().lod = QStringLiteral("1");
    model->cityJson = std::move(city);
    return model;
}

TEST(ViewportFraming, FitBoundsUsesTheNarrowerHalfAngle)
{
    struct Case {
        int width;
        int height;
        float distance;
    };
    const Case cases[] = {{1000, 500, 3.0051f}, {500, 1000, 5.6705f}, {800, 800, 3.0051f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        VulkanViewport viewport;
        viewport.resize(c.width, c.height);
        framingStartCamera(viewport);
        // Half-diagonal 1 around (0.5, 3, 0).
        viewport.fitBounds(QVector3D(0.5f, 3.0f, -1.0f), QVector3D(0.5f, 3.0f, 1.0f));
        const CameraState state = viewport.cameraState();
        EXPECT_NEAR(state.distance, c.distance, 1e-4f);
        EXPECT_EQ(state.yaw, 30.0f);
        EXPECT_EQ(state.pitch, 60.0f);
        framingExpectTarget(viewport, 0.5f, 3.0f, 0.0f);
    }
}

TEST(ViewportFraming, FitBoundsClampsAndRefusesWhatCannotBeFramed)
{
    VulkanViewport viewport;
    viewport.resize(640, 480);
    framingStartCamera(viewport);
    viewport.fitBounds(QVector3D(0.2f, 3.0f, 0.2f), QVector3D(0.2f, 3.0f, 0.2f));
    EXPECT_FLOAT_EQ(viewport.cameraState().distance, 0.005f);
    viewport.fitBounds(QVector3D(-100.0f, 3.0f, -100.0f), QVector3D(100.0f, 3.0f, 100.0f));
    EXPECT_FLOAT_EQ(viewport.cameraState().distance, 20.0f);

    framingStartCamera(viewport);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    viewport.fitBounds(QVector3D(nan, 0.0f, 0.0f), QVector3D(1.0f, 1.0f, 1.0f));
    framingExpectUnchanged(viewport);
    viewport.resize(0, 480);
    viewport.fitBounds(QVector3D(0.0f, 0.0f, 0.0f), QVector3D(1.0f, 1.0f, 1.0f));
    framingExpectUnchanged(viewport);
}

TEST(ViewportFraming, FitRangesSkipsIndicesPastTheTableAndStopsOnRangesPastTheArray)
{
    VulkanViewport viewport;
    viewport.resize(640, 480);
    viewport.display.heightScale = 2.0f;
    framingInstall(viewport, vectorSceneMesh({{0.5f, 0.5f, 0.25f}}, {{-0.5f, -0.5f, 0.1f}}));
    framingStartCamera(viewport);
    viewport.fitRanges({0, 99});
    // The road triangle (0.5..0.51, y 0.25 x 2, 0.5..0.51).
    framingExpectTarget(viewport, 0.505f, 0.5f, 0.505f);

    framingStartCamera(viewport);
    viewport.scene.mesh.featureRanges[1].vertexCount = 6;
    viewport.fitRanges({0, 1});
    framingExpectUnchanged(viewport);
    viewport.fitRanges({});
    framingExpectUnchanged(viewport);
}

TEST(ViewportFraming, FitRangesReadsVectorVerticesFromTheRetainedSource)
{
    VulkanViewport viewport;
    viewport.resize(640, 480);
    TerrainMesh mesh = vectorSceneMesh({{0.5f, 0.5f, 0.25f}}, {{-0.5f, -0.5f, 0.1f}});
    Vantrel3D::Testing::vectorSceneRetainVectors(mesh);
    // A released array keeps its terrain queries in the mesh.
    auto clearance = std::make_shared<Vantrel3D::TerrainClearance>();
    Vantrel3D::buildTerrainClearance(*clearance, mesh, 1u << 20, 1u << 20, 1u << 20);
    mesh.clearance = std::move(clearance);
    mesh.clearanceRevision = mesh.revision;
    mesh.residentCount = mesh.vertices.size();
    mesh.vertices.clear();
    ASSERT_TRUE(Vantrel3D::clearanceCurrent(mesh));
    framingInstall(viewport, std::move(mesh));
    framingStartCamera(viewport);
    viewport.fitRanges({1});
    framingExpectTarget(viewport, -0.495f, 0.1f, -0.495f);
}

TEST(ViewportFraming, FocusLayerFollowsTheFilterMaskAndIgnoresUnknownNames)
{
    VulkanViewport viewport;
    viewport.resize(640, 480);
    framingInstall(viewport, vectorSceneMesh({}, {{0.5f, 0.5f, 0.2f}, {-0.5f, -0.5f, 0.2f}}));
    framingStartCamera(viewport);
    viewport.focusLayer(QStringLiteral("no such layer"));
    framingExpectUnchanged(viewport);

    viewport.presentation.filterMask = {0, 1};
    viewport.focusLayer(Vantrel3D::Testing::vectorSceneBuildings);
    framingExpectTarget(viewport, -0.495f, 0.2f, -0.495f);

    viewport.presentation.filterMask.clear();
    viewport.focusLayer(Vantrel3D::Testing::vectorSceneBuildings);
    framingExpectTarget(viewport, 0.005f, 0.2f, 0.005f);
}

TEST(ViewportFraming, FocusBuildingsTakesTheDensestRoofCell)
{
    VulkanViewport viewport;
    viewport.resize(640, 480);
    // Two roofs in the cell at (0.5, 0.5); one in the cell at (-0.5, -0.5);
    // a wall elsewhere.
    framingInstall(viewport, vectorSceneMesh({}, {{-0.51f, -0.51f, 0.1f},
                                                  {0.51f, 0.51f, 0.2f},
                                                  {0.512f, 0.512f, 0.4f},
                                                  {0.8f, 0.8f, 0.3f, 0.0f}}));
    framingStartCamera(viewport);
    viewport.focusBuildings();
    const CameraState state = viewport.cameraState();
    EXPECT_FLOAT_EQ(state.distance, 0.12f);
    EXPECT_FLOAT_EQ(state.pitch, 50.0f);
    EXPECT_EQ(state.yaw, 30.0f);
    // Mean of six roof vertices of the two triangles (size 0.01).
    framingExpectTarget(viewport, (0.51f + 0.512f) / 2.0f + 0.01f / 3.0f, 0.3f,
                        (0.51f + 0.512f) / 2.0f + 0.01f / 3.0f);
}

TEST(ViewportFraming, FocusBuildingsTieGoesToTheSmallerCellAndNoRoofKeepsTheTarget)
{
    VulkanViewport viewport;
    viewport.resize(640, 480);
    framingInstall(viewport, vectorSceneMesh({}, {{0.51f, 0.51f, 0.2f}, {-0.52f, 0.61f, 0.1f}}));
    framingStartCamera(viewport);
    viewport.focusBuildings();
    framingExpectTarget(viewport, -0.52f + 0.01f / 3.0f, 0.1f, 0.61f + 0.01f / 3.0f);

    VulkanViewport walls;
    walls.resize(640, 480);
    framingInstall(walls, vectorSceneMesh({}, {{0.5f, 0.5f, 0.2f, 0.0f}}));
    framingStartCamera(walls);
    walls.focusBuildings();
    const CameraState state = walls.cameraState();
    framingExpectTarget(walls, 0.0f, 3.0f, 0.0f);
    EXPECT_FLOAT_EQ(state.distance, 0.12f);
    EXPECT_FLOAT_EQ(state.pitch, 50.0f);

    VulkanViewport none;
    none.resize(640, 480);
    framingInstall(none, vectorSceneMesh({{0.5f, 0.5f, 0.2f}}, {}));
    framingStartCamera(none);
    none.focusBuildings();
    framingExpectUnchanged(none);
}

TEST(ViewportFraming, FocusEnuBoundsChecksItsBoxAndTheWindow)
{
    VulkanViewport viewport;
    viewport.resize(640, 480);
    framingInstall(viewport, vectorSceneMesh({}, {}));
    framingStartCamera(viewport);
    EXPECT_FALSE(viewport.focusEnuBounds(Vec3d{10.0, 0.0, 0.0}, Vec3d{-10.0, 10.0, 10.0}));
    EXPECT_FALSE(viewport.focusEnuBounds(Vec3d{0.0, 0.0, std::nan("")}, Vec3d{10.0, 10.0, 10.0}));
    framingExpectUnchanged(viewport);

    viewport.display.heightScale = 2.0f;
    EXPECT_TRUE(viewport.focusEnuBounds(Vec3d{-100.0, 200.0, 500.0}, Vec3d{100.0, 400.0, 1500.0}));
    const Vec3d centre = viewport.scene.mesh.reference->toRender(Vec3d{0.0, 300.0, 1000.0}, 1.0);
    framingExpectTarget(viewport, float(centre.x), float(centre.y * 2.0), float(centre.z));

    VulkanViewport preview;
    preview.resize(640, 480);
    framingInstall(preview, vectorSceneMesh({}, {}));
    preview.preview.modelPreview = true;
    EXPECT_FALSE(preview.focusEnuBounds(Vec3d{-1.0, -1.0, -1.0}, Vec3d{1.0, 1.0, 1.0}));

    VulkanViewport empty;
    empty.resize(640, 480);
    EXPECT_FALSE(empty.focusEnuBounds(Vec3d{-1.0, -1.0, -1.0}, Vec3d{1.0, 1.0, 1.0}));
}

TEST(ViewportFraming, FocusRasterWidensToTheTerrainHeights)
{
    VulkanViewport viewport;
    viewport.resize(640, 480);
    viewport.display.heightScale = 2.0f;
    TerrainMesh mesh = vectorSceneMesh({}, {});
    mesh.rasterExtents[1] = {{-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    framingInstall(viewport, std::move(mesh));
    framingStartCamera(viewport);
    viewport.focusRaster(0);
    viewport.focusRaster(2);
    viewport.focusRaster(-1);
    framingExpectUnchanged(viewport);
    viewport.focusRaster(1);
    // Terrain at height 0 widens [0.5, 0.5] to [0, 0.5], then x 2.
    framingExpectTarget(viewport, 0.0f, 0.5f, 0.0f);
}

TEST(ViewportFraming, FocusSelectionFramesTheVisibleSelectedRanges)
{
    VulkanViewport viewport;
    viewport.resize(640, 480);
    framingInstall(viewport, vectorSceneMesh({{0.5f, 0.5f, 0.2f}}, {{-0.5f, -0.5f, 0.1f}}));
    framingStartCamera(viewport);
    viewport.selection.ranges = {0, 1};
    viewport.display.layers[std::size_t(Vantrel3D::DisplayLayer::Roads)].visible = false;
    viewport.focusSelection();
    framingExpectTarget(viewport, -0.495f, 0.1f, -0.495f);
}

TEST(ViewportFraming, CitySelectionFramesTheObjectOrTheWholeBuilding)
{
    VulkanViewport viewport;
    viewport.resize(640, 480);
    framingInstall(viewport, vectorSceneMesh({}, {}));
    viewport.models.placed.model = framingCityModel(viewport);
    framingStartCamera(viewport);
    viewport.focusCitySelection(false);
    framingExpectUnchanged(viewport);

    viewport.selection.citySurface = 1;
    viewport.focusCitySelection(false);
    // roof-a at this LoD alone.
    framingExpectTarget(viewport, 0.31f, 0.2f, 0.11f);
    viewport.focusCitySelection(true);
    // Both faces of building b1 at the active LoD.
    framingExpectTarget(viewport, 0.21f, 0.1f, 0.11f);

    viewport.selection.citySurface = 2;
    viewport.focusCitySelection(true);
    framingExpectTarget(viewport, -0.49f, 0.0f, -0.49f);

    // focusSelection frames the selected surface alone.
    viewport.selection.citySurface = 0;
    viewport.focusSelection();
    framingExpectTarget(viewport, 0.11f, 0.0f, 0.11f);

    // A surface at an inactive LoD is not framed.
    framingStartCamera(viewport);
    viewport.selection.citySurface = 3;
    viewport.focusCitySelection(true);
    viewport.focusSelection();
    framingExpectUnchanged(viewport);
}

TEST(ViewportFraming, FocusVisibleCityFramesEveryDrawnSurface)
{
    VulkanViewport viewport;
    viewport.resize(640, 480);
    framingInstall(viewport, vectorSceneMesh({}, {}));
    EXPECT_FALSE(viewport.focusVisibleCity());
    viewport.models.placed.model = framingCityModel(viewport);
    framingStartCamera(viewport);
    EXPECT_TRUE(viewport.focusVisibleCity());
    framingExpectTarget(viewport, (-0.5f + 0.32f) / 2.0f, 0.1f, (-0.5f + 0.12f) / 2.0f);

    // A model placed for another scene reference, or a non-finite vertex.
    auto other = std::make_shared<PlacedModel>(*framingCityModel(viewport));
    other->reference = std::make_shared<Vantrel3D::SceneReference>();
    viewport.models.placed.model = other;
    EXPECT_FALSE(viewport.focusVisibleCity());
    auto broken = std::make_shared<PlacedModel>(*framingCityModel(viewport));
    broken->vertices[4].position[1] = std::numeric_limits<float>::infinity();
    viewport.models.placed.model = broken;
    EXPECT_FALSE(viewport.focusVisibleCity());
    viewport.preview.modelPreview = true;
    viewport.models.placed.model = framingCityModel(viewport);
    EXPECT_FALSE(viewport.focusVisibleCity());
}

TEST(ViewportFraming, FocusSelectionFramesTileContentAndBooleanTriangles)
{
    VulkanViewport viewport;
    viewport.resize(640, 480);
    framingInstall(viewport, vectorSceneMesh({}, {}));
    auto tiles = std::make_shared<PlacedModel>();
    tiles->reference = viewport.scene.mesh.reference;
    framingAddModelTriangle(*tiles, 0.0f, 0.0f, 0.0f);
    framingAddModelTriangle(*tiles, 0.4f, 0.2f, 0.4f);
    framingAddModelTriangle(*tiles, -0.6f, 0.0f, -0.6f);
    Vantrel3D::TileContentRange first;
    first.vertexCount = 6;
    Vantrel3D::TileContentRange second;
    second.firstVertex = 6;
    second.vertexCount = 3;
    second.contentIndex = 1;
    tiles->tileContents = {first, second};
    viewport.models.placed.model = tiles;
    framingStartCamera(viewport);
    viewport.selection.tileTriangle = 5;
    viewport.focusSelection();
    framingExpectUnchanged(viewport);
    viewport.selection.tileTriangle = 1;
    viewport.focusSelection();
    // The whole first content: triangles 0 and 1.
    framingExpectTarget(viewport, 0.21f, 0.1f, 0.21f);

    viewport.selection.tileTriangle.reset();
    auto analysis = std::make_shared<PlacedModel>(*tiles);
    viewport.models.analysis.model = analysis;
    viewport.selection.booleanTriangle = 2;
    viewport.display.heightScale = 3.0f;
    viewport.focusSelection();
    framingExpectTarget(viewport, -0.59f, 0.0f, -0.59f);
    framingStartCamera(viewport);
    viewport.models.analysisVisible = false;
    viewport.focusSelection();
    framingExpectUnchanged(viewport);
}

TEST(ViewportFramingPoint, APickedPointNeverMovesTheCameraFurtherAway)
{
    VulkanViewport viewport;
    viewport.resize(640, 480);
    framingInstall(viewport, vectorSceneMesh({}, {}));
    viewport.display.heightScale = 2.0f;
    framingStartCamera(viewport);
    viewport.selection.pointPosition = Vantrel3D::Vec3f{0.25f, 1.0f, -0.25f};
    viewport.focusSelection();
    framingExpectTarget(viewport, 0.25f, 2.0f, -0.25f);
    EXPECT_FLOAT_EQ(viewport.cameraState().distance, 0.1f);
    // Closer than 0.1 stays closer.
    viewport.camera.state.distance = 0.05f;
    viewport.focusSelection();
    EXPECT_FLOAT_EQ(viewport.cameraState().distance, 0.05f);
}

} // namespace
