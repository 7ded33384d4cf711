#include "tests/viewer3d/interop/InteropTestScene.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/interop/SceneVectorSnapshot.h"
#include "viewer3d/scene/FeatureFilter.h"
#include "viewer3d/scene/Layer.h"
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/scene/Scene.h"
#include "viewer3d/scene/SceneOptions.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "tests/support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel3D::FeatureDrawRange;
using Vantrel3D::SceneVectorSnapshot;
using Vantrel3D::SceneVectorSnapshotAccess;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainVertex;
using Vantrel3D::makeSceneVectorSnapshot;

constexpr std::uint64_t snapshotTestNoLimit = std::numeric_limits<std::uint64_t>::max();

// A mesh of `terrain` terrain vertices followed by road and building vertices
// whose x is their index, one draw record per vector triangle, and a reference
// with an ellipsoidal datum.
TerrainMesh snapshotTestMesh(std::uint32_t terrain, std::uint32_t roads, std::uint32_t buildings)
{
    TerrainMesh mesh;
    mesh.revision = 7;
    auto reference = std::make_shared<Vantrel3D::SceneReference>(Vantrel3D::Geodetic{15.0, 45.0, 100.0});
    reference->terrainHeight.datum = Vantrel3D::HeightDatum::Ellipsoidal;
    mesh.reference = std::move(reference);
    mesh.firstVectorVertex = terrain;
    mesh.roadVertexCount = roads;
    mesh.buildingVertexCount = buildings;
    const std::uint32_t total = terrain + roads + buildings;
    mesh.vertices.resize(total);
    for (std::uint32_t i = 0; i < total; ++i)
        mesh.vertices[i].position[0] = float(i);
    for (std::uint32_t first = terrain; first + 3 <= total; first += 3)
        mesh.featureRanges.push_back({first < terrain + roads ? QStringLiteral("roads") : QStringLiteral("buildings"),
                                      QString::number(first), first, 3});
    return mesh;
}

// The retained copy the loader keeps of the mesh's vector vertices.
void snapshotTestRetain(TerrainMesh& mesh)
{
    auto source = std::make_shared<Vantrel3D::TerrainVectorSource>();
    source->revision = mesh.revision;
    source->firstVectorVertex = mesh.firstVectorVertex;
    source->roadVertexCount = mesh.roadVertexCount;
    source->buildingVertexCount = mesh.buildingVertexCount;
    source->vertices.assign(mesh.vertices.begin() + mesh.firstVectorVertex, mesh.vertices.end());
    mesh.vectorSource = std::move(source);
}

TEST(SceneVectorSnapshotTest, SceneWithoutVectorsKeepsDrawRecordsAndFilter)
{
    TerrainMesh mesh = snapshotTestMesh(6, 0, 0);
    mesh.featureRanges.push_back({QStringLiteral("roads"), QStringLiteral("a"), 6, 0});
    const std::vector<std::uint8_t> filter{0};

    const std::unique_ptr<SceneVectorSnapshot> snapshot = makeSceneVectorSnapshot(mesh, filter, 0);
    const TerrainMesh& copy = SceneVectorSnapshotAccess::mesh(*snapshot);
    EXPECT_EQ(copy.roadVertexCount, 0u);
    EXPECT_EQ(copy.buildingVertexCount, 0u);
    EXPECT_EQ(copy.firstVectorVertex, 6u);
    EXPECT_EQ(copy.revision, 7u);
    EXPECT_EQ(copy.reference, mesh.reference);
    EXPECT_FALSE(copy.vectorSource);
    EXPECT_TRUE(copy.vertices.empty());
    EXPECT_FALSE(copy.scene);
    ASSERT_EQ(copy.featureRanges.size(), 1u);
    EXPECT_EQ(copy.featureRanges[0].featureId, QStringLiteral("a"));
    EXPECT_EQ(SceneVectorSnapshotAccess::filter(*snapshot), filter);
}

TEST(SceneVectorSnapshotTest, CopiesTheVectorVerticesFromTheMainArrayAtTheTerrainCount)
{
    const TerrainMesh mesh = snapshotTestMesh(9, 6, 3);
    const std::unique_ptr<SceneVectorSnapshot> snapshot = makeSceneVectorSnapshot(mesh, {}, snapshotTestNoLimit);
    const TerrainMesh& copy = SceneVectorSnapshotAccess::mesh(*snapshot);
    ASSERT_TRUE(copy.vectorSource);
    EXPECT_EQ(copy.vectorSource->revision, 7u);
    EXPECT_EQ(copy.vectorSource->firstVectorVertex, 9u);
    EXPECT_EQ(copy.vectorSource->roadVertexCount, 6u);
    EXPECT_EQ(copy.vectorSource->buildingVertexCount, 3u);
    ASSERT_EQ(copy.vectorSource->vertices.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ(copy.vectorSource->vertices[i].position[0], float(9 + i));
    EXPECT_EQ(copy.featureRanges.size(), 3u);
    EXPECT_TRUE(SceneVectorSnapshotAccess::filter(*snapshot).empty());
    EXPECT_TRUE(copy.vertices.empty());
}

TEST(SceneVectorSnapshotTest, LimitAndTriangleChecks)
{
    struct Case {
        std::uint32_t roads;
        std::uint32_t buildings;
        std::uint64_t limit;
        bool accepted;
    };
    const Case cases[] = {
        {6, 9, 15, true},
        {6, 9, 14, false},
        {0, 0, 0, true},
        {301, 0, snapshotTestNoLimit, false},
        {3, 4, snapshotTestNoLimit, false},
    };
    for (const Case& c : cases) {
        const TerrainMesh mesh = snapshotTestMesh(3, c.roads, c.buildings);
        const std::string message =
            Vantrel::Testing::exceptionMessage<std::runtime_error>([&] { makeSceneVectorSnapshot(mesh, {}, c.limit); });
        EXPECT_EQ(message, c.accepted ? "no exception" : "Vector snapshot limit exceeded or incomplete triangles")
            << c.roads << " + " << c.buildings << " with limit " << c.limit;
    }
}

TEST(SceneVectorSnapshotTest, RefusesScenesWithoutAKnownDatum)
{
    TerrainMesh unknown = snapshotTestMesh(3, 3, 0);
    auto reference = std::make_shared<Vantrel3D::SceneReference>(*unknown.reference);
    reference->terrainHeight.datum = Vantrel3D::HeightDatum::Unknown;
    unknown.reference = reference;
    TerrainMesh none = snapshotTestMesh(3, 3, 0);
    none.reference.reset();
    for (const TerrainMesh* mesh : {&unknown, &none})
        EXPECT_EQ(Vantrel::Testing::exceptionMessage<std::runtime_error>([&] { makeSceneVectorSnapshot(*mesh, {}, snapshotTestNoLimit); }),
                  "Globe vectors require a known scene datum");
}

TEST(SceneVectorSnapshotTest, RefusesAStaleFilter)
{
    const TerrainMesh mesh = snapshotTestMesh(3, 6, 3);
    for (const std::vector<std::uint8_t>& filter : {std::vector<std::uint8_t>{1, 0}, std::vector<std::uint8_t>(4, 1)})
        EXPECT_EQ(Vantrel::Testing::exceptionMessage<std::runtime_error>([&] { makeSceneVectorSnapshot(mesh, filter, snapshotTestNoLimit); }),
                  "Stale feature filter");
    EXPECT_NO_THROW(makeSceneVectorSnapshot(mesh, {1, 0, 1}, snapshotTestNoLimit));
}

TEST(SceneVectorSnapshotTest, ReleasedVerticesWithoutACurrentSourceAreRefused)
{
    TerrainMesh released = snapshotTestMesh(3, 6, 3);
    released.vertices.resize(11); // one vector vertex short
    TerrainMesh stale = snapshotTestMesh(3, 6, 3);
    snapshotTestRetain(stale);
    stale.vertices.resize(2); // not even the terrain
    stale.revision = 8;       // the retained copy belongs to an older mesh
    for (const TerrainMesh* mesh : {&released, &stale})
        EXPECT_EQ(Vantrel::Testing::exceptionMessage<std::runtime_error>([&] { makeSceneVectorSnapshot(*mesh, {}, snapshotTestNoLimit); }),
                  "Vector source is unavailable; reload the scene");

    // A current retained copy stands in for the released array.
    TerrainMesh retained = snapshotTestMesh(3, 6, 3);
    snapshotTestRetain(retained);
    retained.vertices.clear();
    EXPECT_NO_THROW(makeSceneVectorSnapshot(retained, {}, snapshotTestNoLimit));
}

TEST(SceneVectorSnapshotTest, SnapshotsShareACurrentRetainedSource)
{
    TerrainMesh mesh = snapshotTestMesh(3, 6, 3);
    snapshotTestRetain(mesh);
    const auto first = makeSceneVectorSnapshot(mesh, {}, snapshotTestNoLimit);
    const auto second = makeSceneVectorSnapshot(mesh, {}, snapshotTestNoLimit);
    EXPECT_EQ(SceneVectorSnapshotAccess::mesh(*first).vectorSource, mesh.vectorSource);
    EXPECT_EQ(SceneVectorSnapshotAccess::mesh(*first).vectorSource.get(),
              SceneVectorSnapshotAccess::mesh(*second).vectorSource.get());

    // The shared record outlives the mesh that retained it.
    const std::weak_ptr<Vantrel3D::TerrainVectorSource> weak = mesh.vectorSource;
    mesh = TerrainMesh();
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(SceneVectorSnapshotAccess::mesh(*first).vectorSource->vertices.size(), 9u);
}

// Through a controller over a scene loaded with an ellipsoidal datum.
class SceneVectorSnapshotControllerTest : public Vantrel3D::Testing::InteropSceneTest {
protected:
    std::shared_ptr<const Vantrel3D::SceneReference> showEllipsoidalScene()
    {
        const Vantrel3D::Testing::SceneInstallationProject* project = Vantrel3D::Testing::interopSceneProject();
        if (!project)
            return nullptr;
        Vantrel3D::SceneOptions options;
        options.imageryPath.clear();
        options.height.datum = Vantrel3D::HeightDatum::Ellipsoidal;
        options.height.unit = QStringLiteral("m");
        options.heightFromProject = true;
        QString error;
        std::unique_ptr<Vantrel3D::LoadedScene> scene =
            Vantrel3D::loadPreparedScene(project->path(), options, error, Vantrel3D::LoadControl());
        EXPECT_TRUE(scene) << error.toStdString();
        EXPECT_TRUE(controller.setScene(std::move(scene), error)) << error.toStdString();
        return controller.reference();
    }
};

TEST_F(SceneVectorSnapshotControllerTest, SnapshotOfTheDisplayedSceneKeepsItsFilterBytes)
{
    const std::shared_ptr<const Vantrel3D::SceneReference> reference = showEllipsoidalScene();
    ASSERT_TRUE(reference);
    ASSERT_NE(reference->terrainHeight.datum, Vantrel3D::HeightDatum::Unknown);
    const TerrainMesh& shown = viewport().scene.mesh;
    const std::uint64_t vectors = std::uint64_t{shown.roadVertexCount} + shown.buildingVertexCount;
    ASSERT_GT(shown.roadVertexCount, 0u);
    ASSERT_GT(shown.buildingVertexCount, 0u);

    const std::unique_ptr<SceneVectorSnapshot> before = controller.vectorSnapshot(vectors);
    const std::vector<std::uint8_t> bytesBefore = SceneVectorSnapshotAccess::filter(*before);
    const TerrainMesh& copy = SceneVectorSnapshotAccess::mesh(*before);
    EXPECT_EQ(copy.reference, reference);
    EXPECT_EQ(copy.revision, shown.revision);
    EXPECT_EQ(copy.firstVectorVertex, shown.firstVectorVertex);
    EXPECT_EQ(copy.featureRanges.size(), shown.featureRanges.size());
    ASSERT_TRUE(copy.vectorSource);
    EXPECT_EQ(copy.vectorSource->vertices.size(), vectors);
    EXPECT_EQ(Vantrel::Testing::exceptionMessage<std::runtime_error>([&] { controller.vectorSnapshot(vectors - 1); }),
              "Vector snapshot limit exceeded or incomplete triangles");

    // Hide every road: the viewport's filter bytes change, the snapshot's not.
    QString roads;
    for (const Vantrel3D::Layer& layer : controller.scene()->layers) {
        if (layer.kind == 2)
            roads = layer.id;
    }
    viewport().setFilter(roads, Vantrel3D::FeatureFilter{QStringLiteral("fclass"), QStringLiteral("no such class")});
    ASSERT_NE(viewport().presentation.filterMask, bytesBefore);
    EXPECT_EQ(SceneVectorSnapshotAccess::filter(*before), bytesBefore);
    const std::unique_ptr<SceneVectorSnapshot> after = controller.vectorSnapshot(vectors);
    EXPECT_EQ(SceneVectorSnapshotAccess::filter(*after), viewport().presentation.filterMask);

    // Closing the scene leaves the snapshots alone.
    controller.clearScene();
    EXPECT_EQ(SceneVectorSnapshotAccess::mesh(*before).vectorSource->vertices.size(), vectors);
}

TEST_F(SceneVectorSnapshotControllerTest, AnUnknownDatumOrNoSceneIsRefused)
{
    EXPECT_EQ(Vantrel::Testing::exceptionMessage<std::runtime_error>([&] { controller.vectorSnapshot(snapshotTestNoLimit); }),
              "Globe vectors require a known scene datum");
    window.reset();
    try {
        controller.vectorSnapshot(snapshotTestNoLimit);
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Viewer window has been destroyed");
    }
}

} // namespace
