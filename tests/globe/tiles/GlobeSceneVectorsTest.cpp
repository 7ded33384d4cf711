#include "globe/tiles/GlobeSceneVectors.h"

#include "globe/tiles/QuantizedGlobeMesh.h"
#include "tests/globe/tiles/GlobeSceneTestMesh.h"
#include "support/viewer3d/viewport/SceneInstallationProject.h"
#include "viewer3d/interop/SceneVectorSnapshot.h"
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/scene/SceneOptions.h"
#include "tests/support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <GeographicLib/Geocentric.hpp>

#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainVertex;
using Vantrel3D::globeVectors;
using Vantrel3D::Testing::GlobeSceneTestTriangle;
using Vantrel3D::Testing::globeSceneTestMesh;
using Vantrel3D::Testing::globeSceneTestReference;

// A flat triangle with its lower-left corner at (east, north), 10 m up.
GlobeSceneTestTriangle sceneVectorsTriangle(double east, double north, float red = 0.5f)
{
    GlobeSceneTestTriangle triangle;
    triangle.enu = {{{east, north, 10.0}, {east + 4.0, north, 10.0}, {east, north + 4.0, 10.0}}};
    triangle.colour = {red, 0.25f, 0.75f};
    return triangle;
}

// A record per listed (feature, triangle count), back to back from `first`.
void sceneVectorsRecords(TerrainMesh& mesh, std::uint64_t first,
                         const std::vector<std::pair<QString, std::uint64_t>>& records)
{
    for (const auto& [feature, triangles] : records) {
        mesh.featureRanges.push_back({QStringLiteral("buildings"), feature, first, 3 * triangles});
        first += 3 * triangles;
    }
}

TEST(GlobeSceneVectorsTest, NoRoadsOrBuildingsGiveAnEmptyMeshAtTheSceneOrigin)
{
    const TerrainMesh mesh = globeSceneTestMesh(globeSceneTestReference(), 6, {}, 0);
    const auto result = globeVectors(mesh, {});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->vertices.empty());
    EXPECT_TRUE(result->features.empty());
    EXPECT_TRUE(result->imageryPages.empty());
    EXPECT_EQ(result->roadVertexCount, 0u);
    EXPECT_EQ(result->buildingVertexCount, 0u);
    const std::array<double, 3> origin = Vantrel3D::displaySpherePoint(
        Vantrel3D::Testing::kGlobeSceneTestLongitude, Vantrel3D::Testing::kGlobeSceneTestLatitude,
        Vantrel3D::Testing::kGlobeSceneTestHeight);
    EXPECT_EQ(result->origin, origin);
}

TEST(GlobeSceneVectorsTest, CountChecksComeBeforeAnyVertexIsRead)
{
    static_assert(Vantrel3D::kGlobeSceneVectorVertexLimit == (128ull << 20) / sizeof(GlobeVectorVertex));
    const std::string limit = "Globe vector geometry exceeds 128 MiB or has incomplete triangles";
    const std::string unavailable = "Vector source is unavailable; reload the scene";
    struct Case {
        std::uint32_t roads;
        std::uint32_t buildings;
        std::string message;
    };
    // Counts only, no vertices: a count that passes stops at the residency
    // check. The cap is 2,796,202; whole triangles reach 2,796,201 below it
    // and 2,796,204 above it.
    const Case cases[] = {
        {3, 4, limit},
        {4, 3, limit},
        {2796201, 0, unavailable},
        {1398600, 1397601, unavailable},
        {2796204, 0, limit},
        {0, 2796202, limit},
        {0, 2796203, limit},
        {std::numeric_limits<std::uint32_t>::max() - 2, std::numeric_limits<std::uint32_t>::max() - 2, limit},
    };
    for (const Case& c : cases) {
        TerrainMesh mesh;
        mesh.reference = globeSceneTestReference();
        mesh.firstVectorVertex = 9;
        mesh.roadVertexCount = c.roads;
        mesh.buildingVertexCount = c.buildings;
        EXPECT_EQ(Vantrel::Testing::exceptionMessage<std::runtime_error>([&] { globeVectors(mesh, {}); }), c.message)
            << c.roads << " + " << c.buildings;
    }
}

TEST(GlobeSceneVectorsTest, UnknownDatumAndStaleFilterAreRefused)
{
    TerrainMesh mesh = globeSceneTestMesh(globeSceneTestReference(), 3, {sceneVectorsTriangle(0, 0)}, 1);
    sceneVectorsRecords(mesh, 3, {{QStringLiteral("a"), 1}});
    EXPECT_EQ(Vantrel::Testing::exceptionMessage<std::runtime_error>([&] { globeVectors(mesh, {1, 1}); }), "Stale feature filter");
    EXPECT_EQ(Vantrel::Testing::exceptionMessage<std::runtime_error>([&] { globeVectors(mesh, {1}); }), "no exception");

    auto unknown = globeSceneTestReference();
    unknown->terrainHeight.datum = Vantrel3D::HeightDatum::Unknown;
    mesh.reference = unknown;
    EXPECT_EQ(Vantrel::Testing::exceptionMessage<std::runtime_error>([&] { globeVectors(mesh, {}); }), "Globe vectors require a known scene datum");
    mesh.reference.reset();
    EXPECT_EQ(Vantrel::Testing::exceptionMessage<std::runtime_error>([&] { globeVectors(mesh, {}); }), "Globe vectors require a known scene datum");
}

TEST(GlobeSceneVectorsTest, AHiddenRecordLosesItsTrianglesAndMakesNoFeature)
{
    TerrainMesh mesh = globeSceneTestMesh(
        globeSceneTestReference(), 3,
        {sceneVectorsTriangle(0, 0), sceneVectorsTriangle(10, 0), sceneVectorsTriangle(20, 0),
         sceneVectorsTriangle(30, 0)},
        0);
    sceneVectorsRecords(mesh, 3, {{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}, {QStringLiteral("c"), 1}});

    const auto all = globeVectors(mesh, {});
    EXPECT_EQ(all->vertices.size(), 12u);
    EXPECT_EQ(all->features.size(), 3u);

    const auto filtered = globeVectors(mesh, {1, 0, 1});
    ASSERT_EQ(filtered->vertices.size(), 6u);
    ASSERT_EQ(filtered->features.size(), 2u);
    EXPECT_EQ(filtered->features[0].featureId, QStringLiteral("a"));
    EXPECT_EQ(filtered->features[0].firstVertex, 0u);
    EXPECT_EQ(filtered->features[0].vertexCount, 3u);
    EXPECT_EQ(filtered->features[1].featureId, QStringLiteral("c"));
    EXPECT_EQ(filtered->features[1].firstVertex, 3u);
    EXPECT_EQ(filtered->features[1].vertexCount, 3u);
    EXPECT_EQ(filtered->buildingVertexCount, 6u);
    // The kept triangles are those of records a and c.
    EXPECT_EQ(filtered->vertices[0].px, all->vertices[0].px);
    EXPECT_EQ(filtered->vertices[3].px, all->vertices[9].px);
}

TEST(GlobeSceneVectorsTest, AlternatingRecordsGiveOneFeaturePerRun)
{
    std::vector<GlobeSceneTestTriangle> triangles;
    for (int i = 0; i < 7; ++i)
        triangles.push_back(sceneVectorsTriangle(10.0 * i, 0));
    TerrainMesh mesh = globeSceneTestMesh(globeSceneTestReference(), 0, triangles, 0);
    // Parts of features a and b take turns; the last triangle has no record.
    sceneVectorsRecords(mesh, 0,
                        {{QStringLiteral("a"), 2}, {QStringLiteral("b"), 1}, {QStringLiteral("a"), 1},
                         {QStringLiteral("b"), 2}});

    const auto result = globeVectors(mesh, {});
    ASSERT_EQ(result->vertices.size(), 21u);
    struct Run {
        const char* feature;
        std::uint32_t first;
        std::uint32_t count;
    };
    const Run runs[] = {{"a", 0, 6}, {"b", 6, 3}, {"a", 9, 3}, {"b", 12, 6}};
    ASSERT_EQ(result->features.size(), std::size(runs));
    for (std::size_t i = 0; i < std::size(runs); ++i) {
        EXPECT_EQ(result->features[i].featureId, QString::fromLatin1(runs[i].feature)) << i;
        EXPECT_EQ(result->features[i].layerName, QStringLiteral("buildings")) << i;
        EXPECT_EQ(result->features[i].firstVertex, runs[i].first) << i;
        EXPECT_EQ(result->features[i].vertexCount, runs[i].count) << i;
    }
}

TEST(GlobeSceneVectorsTest, RoadAndBuildingCountsFollowTheTrianglePosition)
{
    TerrainMesh mesh = globeSceneTestMesh(
        globeSceneTestReference(), 3, {sceneVectorsTriangle(0, 0), sceneVectorsTriangle(10, 0), sceneVectorsTriangle(20, 0)},
        1);
    sceneVectorsRecords(mesh, 3, {{QStringLiteral("road"), 1}, {QStringLiteral("house"), 2}});
    mesh.featureRanges[0].layer = QStringLiteral("roads");

    const auto result = globeVectors(mesh, {});
    EXPECT_EQ(result->roadVertexCount, 3u);
    EXPECT_EQ(result->buildingVertexCount, 6u);
    const auto noRoads = globeVectors(mesh, {0, 1});
    EXPECT_EQ(noRoads->roadVertexCount, 0u);
    EXPECT_EQ(noRoads->buildingVertexCount, 6u);
}

TEST(GlobeSceneVectorsTest, PositionsMatchGeographicLibOnTheDisplaySphere)
{
    const std::vector<GlobeSceneTestTriangle> triangles{
        sceneVectorsTriangle(-250.0, 120.0, 0.1f), sceneVectorsTriangle(400.0, -380.0, 0.9f),
        {{{{5.0, 5.0, 0.0}, {5.0, 5.0, 30.0}, {9.0, 5.0, 0.0}}}, {0.2f, 0.4f, 0.6f}}};
    const auto reference = globeSceneTestReference(0.004);
    TerrainMesh mesh = globeSceneTestMesh(reference, 3, triangles, 1);
    const auto result = globeVectors(mesh, {});
    ASSERT_EQ(result->vertices.size(), 9u);

    const GeographicLib::Geocentric& earth = GeographicLib::Geocentric::WGS84();
    constexpr double toRadians = 3.14159265358979323846 / 180.0;
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            const auto& enu = triangles[t].enu[k];
            // The oracle takes the ENU point as placed: through the float render position.
            const TerrainVertex& placed = mesh.vertices[3 + 3 * t + k];
            const Vantrel3D::Vec3d back = reference->fromRender(
                Vantrel3D::Vec3d{placed.position[0], placed.position[1], placed.position[2]}, 1.0);
            ASSERT_NEAR(back.x, enu[0], 1e-3);
            const std::array<double, 3> ecef = Vantrel3D::Testing::globeSceneTestEcef(back.x, back.y, back.z);
            double latitude = 0.0, longitude = 0.0, height = 0.0;
            earth.Reverse(ecef[0], ecef[1], ecef[2], latitude, longitude, height);
            const double r = 1.0 + height / 6378137.0;
            const double expected[3] = {std::cos(latitude * toRadians) * std::cos(longitude * toRadians) * r,
                                        std::cos(latitude * toRadians) * std::sin(longitude * toRadians) * r,
                                        std::sin(latitude * toRadians) * r};
            const GlobeVectorVertex& vertex = result->vertices[3 * t + k];
            EXPECT_NEAR(result->origin[0] + vertex.px, expected[0], 1e-9) << t << "/" << k;
            EXPECT_NEAR(result->origin[1] + vertex.py, expected[1], 1e-9) << t << "/" << k;
            EXPECT_NEAR(result->origin[2] + vertex.pz, expected[2], 1e-9) << t << "/" << k;
            EXPECT_NEAR(vertex.height, height, 1e-3);
            EXPECT_EQ(vertex.r, triangles[t].colour[0]);
            EXPECT_EQ(vertex.b, triangles[t].colour[2]);
            EXPECT_EQ(vertex.u, 0.0f);
            EXPECT_EQ(vertex.v, 0.0f);
            EXPECT_NEAR(std::sqrt(vertex.nx * vertex.nx + vertex.ny * vertex.ny + vertex.nz * vertex.nz), 1.0, 1e-6);
        }
    }
    EXPECT_EQ(result->roadVertexCount, 3u);
    EXPECT_EQ(result->buildingVertexCount, 6u);
}

TEST(GlobeSceneVectorsTest, DegenerateTrianglesGetAZeroNormal)
{
    GlobeSceneTestTriangle flat;
    flat.enu = {{{1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}}};
    const TerrainMesh mesh = globeSceneTestMesh(globeSceneTestReference(), 0, {flat}, 1);
    const auto result = globeVectors(mesh, {});
    ASSERT_EQ(result->vertices.size(), 3u);
    EXPECT_EQ(result->vertices[0].nx, 0.0f);
    EXPECT_EQ(result->vertices[0].ny, 0.0f);
    EXPECT_EQ(result->vertices[0].nz, 0.0f);
}

TEST(GlobeSceneVectorsTest, ARetainedSourceStandsInForReleasedVerticesAndSnapshotsAgree)
{
    TerrainMesh mesh = globeSceneTestMesh(globeSceneTestReference(), 3,
                                          {sceneVectorsTriangle(0, 0), sceneVectorsTriangle(10, 0)}, 1);
    sceneVectorsRecords(mesh, 3, {{QStringLiteral("a"), 1}, {QStringLiteral("b"), 1}});
    const auto full = globeVectors(mesh, {1, 0});

    const auto snapshot = Vantrel3D::makeSceneVectorSnapshot(mesh, {1, 0}, 6);
    const auto fromSnapshot = globeVectors(*snapshot);
    ASSERT_EQ(fromSnapshot->vertices.size(), full->vertices.size());
    for (std::size_t i = 0; i < full->vertices.size(); ++i)
        EXPECT_EQ(fromSnapshot->vertices[i].px, full->vertices[i].px);
    ASSERT_EQ(fromSnapshot->features.size(), 1u);
    EXPECT_EQ(fromSnapshot->features[0].featureId, QStringLiteral("a"));

    // Released main array: only a current retained copy can serve.
    TerrainMesh released = mesh;
    released.vertices.resize(3);
    EXPECT_EQ(Vantrel::Testing::exceptionMessage<std::runtime_error>([&] { globeVectors(released, {}); }),
              "Vector source is unavailable; reload the scene");
    released.vectorSource = Vantrel3D::SceneVectorSnapshotAccess::mesh(*snapshot).vectorSource;
    const auto retained = globeVectors(released, {1, 0});
    ASSERT_EQ(retained->vertices.size(), full->vertices.size());
    EXPECT_EQ(retained->vertices[2].pz, full->vertices[2].pz);
}

TEST(GlobeSceneVectorsTest, TheFixtureSceneReachesTheGlobeThroughASnapshot)
{
    Vantrel3D::Testing::SceneInstallationProject project;
    ASSERT_TRUE(project.isValid() && project.write(48, 48));
    Vantrel3D::SceneOptions options;
    options.imageryPath.clear();
    options.height.datum = Vantrel3D::HeightDatum::Ellipsoidal;
    options.height.unit = QStringLiteral("m");
    options.heightFromProject = true;
    QString error;
    std::unique_ptr<Vantrel3D::LoadedScene> scene =
        Vantrel3D::loadPreparedScene(project.path(), options, error, Vantrel3D::LoadControl());
    ASSERT_TRUE(scene) << error.toStdString();
    const TerrainMesh mesh = Vantrel3D::LoadedSceneAccess::take(std::move(scene));
    const std::uint64_t vectors = std::uint64_t{mesh.roadVertexCount} + mesh.buildingVertexCount;
    ASSERT_GT(mesh.roadVertexCount, 0u);
    ASSERT_GT(mesh.buildingVertexCount, 0u);

    const auto snapshot = Vantrel3D::makeSceneVectorSnapshot(mesh, {}, vectors);
    const auto result = globeVectors(*snapshot);
    EXPECT_EQ(result->vertices.size(), vectors);
    EXPECT_EQ(result->roadVertexCount, mesh.roadVertexCount);
    EXPECT_EQ(result->buildingVertexCount, mesh.buildingVertexCount);
    ASSERT_FALSE(result->features.empty());
    std::uint64_t featureVertices = 0;
    for (const GlobeMeshFeature& feature : result->features)
        featureVertices += feature.vertexCount;
    EXPECT_LE(featureVertices, vectors);
    // The DEM lies about 100 to 150 m above the ellipsoid; buildings stand on it.
    for (const GlobeVectorVertex& vertex : result->vertices) {
        EXPECT_GT(vertex.height, 50.0f);
        EXPECT_LT(vertex.height, 250.0f);
    }
}

} // namespace
