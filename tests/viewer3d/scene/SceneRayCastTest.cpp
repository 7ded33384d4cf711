#include "viewer3d/scene/SceneRayCast.h"

#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VisibilityIndex.h"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using Vantrel3D::castSceneRay;
using Vantrel3D::SceneRayStatistics;
using Vantrel3D::TerrainClearance;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainVertex;

constexpr std::uint64_t kSceneRayNoVertex = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kSceneRayUnlimited = std::numeric_limits<std::uint64_t>::max();

struct SceneRayPoint {
    float x, y, z;
};

void sceneRayTriangle(std::vector<TerrainVertex>& out, SceneRayPoint a, SceneRayPoint b, SceneRayPoint c)
{
    for (const SceneRayPoint& p : {a, b, c}) {
        TerrainVertex v;
        v.position[0] = p.x;
        v.position[1] = p.y;
        v.position[2] = p.z;
        out.push_back(v);
    }
}

// Two triangles of a horizontal rectangle.
void sceneRayQuad(std::vector<TerrainVertex>& out, float x0, float z0, float x1, float z1, float y)
{
    sceneRayTriangle(out, {x0, y, z0}, {x1, y, z0}, {x1, y, z1});
    sceneRayTriangle(out, {x0, y, z0}, {x1, y, z1}, {x0, y, z1});
}

// Flat terrain at 0 over [-1, 1]^2 (vertices 0-5), a road rectangle at 0.1
// over [-0.2, 0.2]^2 (6-11) and a building roof at 0.3 over [0.3, 0.7]^2
// (12-17), each with its draw range.
TerrainMesh sceneRaySmallMesh()
{
    TerrainMesh mesh;
    mesh.revision = 3;
    sceneRayQuad(mesh.vertices, -1.0f, -1.0f, 1.0f, 1.0f, 0.0f);
    sceneRayQuad(mesh.vertices, -0.2f, -0.2f, 0.2f, 0.2f, 0.1f);
    sceneRayQuad(mesh.vertices, 0.3f, 0.3f, 0.7f, 0.7f, 0.3f);
    mesh.firstVectorVertex = 6;
    mesh.roadVertexCount = 6;
    mesh.buildingVertexCount = 6;
    mesh.featureRanges = {{QStringLiteral("roads"), QStringLiteral("r1"), 6, 6},
                          {QStringLiteral("buildings"), QStringLiteral("b1"), 12, 6}};
    return mesh;
}

struct SceneRayResult {
    bool hit = false;
    QVector3D point;
    std::uint64_t vertex = 0;
    SceneRayStatistics statistics;
};

SceneRayResult sceneRayCast(const TerrainMesh& mesh, QVector3D origin, QVector3D direction, float heightScale = 1.0f,
                            bool roads = true, bool buildings = true, double minDistance = 0.0,
                            double maxDistance = 30.0, const std::vector<std::uint8_t>* mask = nullptr,
                            bool accelerate = true, const TerrainClearance& queries = TerrainClearance())
{
    SceneRayResult result;
    result.hit = castSceneRay(mesh, origin, direction, heightScale, roads, buildings, minDistance, maxDistance,
                              &result.point, &result.vertex, mask, &result.statistics, accelerate, queries);
    return result;
}

TEST(SceneRayCast, InvalidDirectionOrScaleClearsOutputs)
{
    const TerrainMesh mesh = sceneRaySmallMesh();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const struct {
        QVector3D direction;
        float heightScale;
    } cases[] = {{{0, 0, 0}, 1.0f}, {{0, nan, 0}, 1.0f}, {{infinity, -1, 0}, 1.0f}, {{0, -1, 0}, 0.0f},
                 {{0, -1, 0}, -2.0f}, {{0, -1, 0}, nan}};
    for (const auto& c : cases) {
        std::uint64_t vertex = 7;
        SceneRayStatistics statistics{5, 6, true};
        QVector3D point(9, 9, 9);
        EXPECT_FALSE(castSceneRay(mesh, {0, 1, 0}, c.direction, c.heightScale, true, true, 0.0, 30.0, &point,
                                  &vertex, nullptr, &statistics, true, TerrainClearance()));
        EXPECT_EQ(vertex, kSceneRayNoVertex);
        EXPECT_EQ(statistics.trianglesTested, 0u);
        EXPECT_EQ(statistics.leafRangesTested, 0u);
        EXPECT_FALSE(statistics.accelerated);
        EXPECT_EQ(point, QVector3D(9, 9, 9));
    }
}

TEST(SceneRayCast, MaximumDistanceIsExclusiveAndMinimumInclusive)
{
    const TerrainMesh mesh = sceneRaySmallMesh();
    // Straight down onto the terrain at (-0.5, 0, -0.5) from height 1: distance 1.
    const QVector3D origin(-0.5f, 1.0f, -0.5f);
    const QVector3D down(0, -2, 0);
    EXPECT_FALSE(sceneRayCast(mesh, origin, down, 1.0f, true, true, 0.0, 1.0).hit);
    const SceneRayResult beyond = sceneRayCast(mesh, origin, down, 1.0f, true, true, 0.0, 1.0000001);
    ASSERT_TRUE(beyond.hit);
    EXPECT_EQ(beyond.point, QVector3D(-0.5f, 0.0f, -0.5f));
    const SceneRayResult atMinimum = sceneRayCast(mesh, origin, down, 1.0f, true, true, 1.0, 30.0);
    ASSERT_TRUE(atMinimum.hit);
    EXPECT_LT(atMinimum.vertex, 6u);
    EXPECT_FALSE(sceneRayCast(mesh, origin, down, 1.0f, true, true, 1.0000001, 30.0).hit);
}

TEST(SceneRayCast, RoadsAndBuildingsTakePartOnlyWhenAsked)
{
    const TerrainMesh mesh = sceneRaySmallMesh();
    const QVector3D overRoad(0.0f, 1.0f, 0.1f);
    const QVector3D overBuilding(0.5f, 1.0f, 0.4f);
    const QVector3D down(0, -1, 0);

    const SceneRayResult road = sceneRayCast(mesh, overRoad, down);
    ASSERT_TRUE(road.hit);
    EXPECT_GE(road.vertex, 6u);
    EXPECT_LT(road.vertex, 12u);
    EXPECT_FLOAT_EQ(road.point.y(), 0.1f);
    const SceneRayResult noRoads = sceneRayCast(mesh, overRoad, down, 1.0f, false, true);
    ASSERT_TRUE(noRoads.hit);
    EXPECT_LT(noRoads.vertex, 6u);
    EXPECT_FLOAT_EQ(noRoads.point.y(), 0.0f);

    const SceneRayResult roof = sceneRayCast(mesh, overBuilding, down);
    ASSERT_TRUE(roof.hit);
    EXPECT_GE(roof.vertex, 12u);
    const SceneRayResult noBuildings = sceneRayCast(mesh, overBuilding, down, 1.0f, true, false);
    ASSERT_TRUE(noBuildings.hit);
    EXPECT_LT(noBuildings.vertex, 6u);
}

TEST(SceneRayCast, MaskedBuildingIsPassedThrough)
{
    const TerrainMesh mesh = sceneRaySmallMesh();
    const QVector3D overBuilding(0.5f, 1.0f, 0.4f);
    const std::vector<std::uint8_t> hidden{1, 0};
    const std::vector<std::uint8_t> shown{1, 1};
    const std::vector<std::uint8_t> empty;
    EXPECT_LT(sceneRayCast(mesh, overBuilding, {0, -1, 0}, 1.0f, true, true, 0.0, 30.0, &hidden).vertex, 6u);
    EXPECT_GE(sceneRayCast(mesh, overBuilding, {0, -1, 0}, 1.0f, true, true, 0.0, 30.0, &shown).vertex, 12u);
    EXPECT_GE(sceneRayCast(mesh, overBuilding, {0, -1, 0}, 1.0f, true, true, 0.0, 30.0, &empty).vertex, 12u);
    // The road stays visible under a mask that hides only the building.
    EXPECT_GE(sceneRayCast(mesh, {0.0f, 1.0f, 0.1f}, {0, -1, 0}, 1.0f, true, true, 0.0, 30.0, &hidden).vertex, 6u);
}

TEST(SceneRayCast, WithoutIndexTheSearchIsDirect)
{
    const TerrainMesh mesh = sceneRaySmallMesh();
    const SceneRayResult result = sceneRayCast(mesh, {-0.5f, 1.0f, -0.5f}, {0, -1, 0});
    ASSERT_TRUE(result.hit);
    EXPECT_FALSE(result.statistics.accelerated);
    EXPECT_EQ(result.statistics.leafRangesTested, 1u);
    EXPECT_EQ(result.statistics.trianglesTested, 6u);
}

TEST(SceneRayCast, HeightScaleExaggeratesStoredHeights)
{
    TerrainMesh mesh = sceneRaySmallMesh();
    for (std::size_t i = 12; i < 18; ++i)
        mesh.vertices[i].position[1] = 10.0f;
    const SceneRayResult result = sceneRayCast(mesh, {0.5f, 25.0f, 0.4f}, {0, -1, 0}, 2.0f);
    ASSERT_TRUE(result.hit);
    EXPECT_FLOAT_EQ(result.point.y(), 20.0f);
    EXPECT_GE(result.vertex, 12u);
}

// Two terrain chunks of 768 vertices: the right one (x >= 0) holds the target
// triangle at vertex 765, the left one (x < 0) a copy of it at 1533, so the
// tree meets the copy first.
TerrainMesh sceneRayTieMesh()
{
    TerrainMesh mesh;
    mesh.revision = 1;
    for (int chunk = 0; chunk < 2; ++chunk) {
        const float side = chunk == 0 ? 1.0f : -1.0f;
        for (int i = 0; i < 255; ++i) {
            const float x = side * (0.5f + 0.001f * float(i));
            sceneRayTriangle(mesh.vertices, {x, -0.5f, 0.5f}, {x + 0.001f, -0.5f, 0.5f}, {x, -0.5f, 0.501f});
        }
        sceneRayTriangle(mesh.vertices, {-0.1f, 0.0f, -0.1f}, {0.1f, 0.0f, -0.1f}, {0.0f, 0.0f, 0.1f});
    }
    mesh.firstVectorVertex = static_cast<std::uint32_t>(mesh.vertices.size());
    return mesh;
}

TEST(SceneRayCast, EqualDistancesGoToTheSmallerVertex)
{
    const TerrainMesh mesh = sceneRayTieMesh();
    TerrainClearance queries;
    Vantrel3D::buildTerrainClearance(queries, mesh, kSceneRayUnlimited, kSceneRayUnlimited, kSceneRayUnlimited);
    ASSERT_FALSE(queries.nodes.empty());
    for (const bool accelerate : {true, false}) {
        const SceneRayResult result = sceneRayCast(mesh, {0.0f, 1.0f, 0.0f}, {0, -1, 0}, 1.0f, true, true, 0.0, 30.0,
                                                   nullptr, accelerate, queries);
        ASSERT_TRUE(result.hit);
        EXPECT_EQ(result.vertex, 765u);
        EXPECT_EQ(result.statistics.accelerated, accelerate);
    }
}

TEST(SceneRayCast, ReleasedVectorVerticesComeFromTheCurrentVectorSource)
{
    TerrainMesh mesh = sceneRaySmallMesh();
    auto source = std::make_shared<Vantrel3D::TerrainVectorSource>();
    source->revision = mesh.revision;
    source->firstVectorVertex = 6;
    source->roadVertexCount = 6;
    source->buildingVertexCount = 6;
    source->vertices.assign(mesh.vertices.begin() + 6, mesh.vertices.end());
    mesh.vertices.resize(6);
    mesh.vectorSource = source;
    EXPECT_EQ(Vantrel3D::meshVertexAt(mesh, 12), &source->vertices[6]);
    EXPECT_EQ(Vantrel3D::meshVertexAt(mesh, 5), &mesh.vertices[5]);
    EXPECT_EQ(Vantrel3D::meshVertexAt(mesh, 18), nullptr);

    const SceneRayResult roof = sceneRayCast(mesh, {0.5f, 1.0f, 0.4f}, {0, -1, 0});
    ASSERT_TRUE(roof.hit);
    EXPECT_GE(roof.vertex, 12u);
    // A stale copy is not read: only the terrain is left.
    source->revision = 2;
    EXPECT_EQ(Vantrel3D::meshVertexAt(mesh, 12), nullptr);
    EXPECT_LT(sceneRayCast(mesh, {0.5f, 1.0f, 0.4f}, {0, -1, 0}).vertex, 6u);
}

// A 257 x 257 lattice of rolling terrain with box buildings on it.
TerrainMesh sceneRayCityMesh()
{
    TerrainMesh mesh;
    mesh.revision = 5;
    constexpr int lattice = 257;
    const auto height = [](float x, float z) { return 0.05f * std::sin(6.0f * x) * std::cos(4.0f * z) + 0.02f * x; };
    const auto at = [&](int column, int row) {
        const float x = -1.0f + 2.0f * float(column) / float(lattice - 1);
        const float z = -1.0f + 2.0f * float(row) / float(lattice - 1);
        return SceneRayPoint{x, height(x, z), z};
    };
    mesh.vertices.reserve(std::size_t(lattice - 1) * (lattice - 1) * 6 + 200 * 30);
    for (int row = 0; row + 1 < lattice; ++row) {
        for (int column = 0; column + 1 < lattice; ++column) {
            sceneRayTriangle(mesh.vertices, at(column, row), at(column + 1, row), at(column + 1, row + 1));
            sceneRayTriangle(mesh.vertices, at(column, row), at(column + 1, row + 1), at(column, row + 1));
        }
    }
    mesh.firstVectorVertex = static_cast<std::uint32_t>(mesh.vertices.size());
    std::mt19937 random(169);
    std::uniform_real_distribution<float> spread(-0.9f, 0.9f);
    std::uniform_real_distribution<float> size(0.01f, 0.05f);
    std::uniform_real_distribution<float> tall(0.02f, 0.2f);
    for (int building = 0; building < 200; ++building) {
        const float x0 = spread(random), z0 = spread(random);
        const float x1 = x0 + size(random), z1 = z0 + size(random);
        const float base = height(x0, z0) - 0.05f;
        const float top = base + 0.05f + tall(random);
        const std::uint64_t first = mesh.vertices.size();
        sceneRayQuad(mesh.vertices, x0, z0, x1, z1, top);
        const SceneRayPoint corners[4] = {{x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, {x0, 0, z1}};
        for (int side = 0; side < 4; ++side) {
            const SceneRayPoint a = corners[side];
            const SceneRayPoint b = corners[(side + 1) % 4];
            sceneRayTriangle(mesh.vertices, {a.x, base, a.z}, {b.x, base, b.z}, {b.x, top, b.z});
            sceneRayTriangle(mesh.vertices, {a.x, base, a.z}, {b.x, top, b.z}, {a.x, top, a.z});
        }
        mesh.featureRanges.push_back({QStringLiteral("buildings"), QString::number(building), first,
                                      mesh.vertices.size() - first});
    }
    mesh.buildingVertexCount = static_cast<std::uint32_t>(mesh.vertices.size() - mesh.firstVectorVertex);
    return mesh;
}

TEST(SceneRayCast, SearchesAgreeWithEachOtherAndWithCgal)
{
    using Kernel = CGAL::Simple_cartesian<double>;
    using Triangle = Kernel::Triangle_3;
    using Primitive = CGAL::AABB_triangle_primitive<Kernel, std::vector<Triangle>::const_iterator>;
    using Tree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, Primitive>>;

    TerrainMesh mesh = sceneRayCityMesh();
    constexpr float heightScale = 1.5f;
    auto index = std::make_shared<Vantrel3D::VisibilityIndex>();
    Vantrel3D::buildVisibilityIndex(*index, mesh, {});
    TerrainClearance queries;
    Vantrel3D::buildTerrainClearance(queries, mesh, kSceneRayUnlimited, kSceneRayUnlimited, kSceneRayUnlimited);
    ASSERT_EQ(queries.positions.size(), mesh.firstVectorVertex);
    ASSERT_FALSE(queries.nodes.empty());

    std::vector<Triangle> triangles;
    triangles.reserve(mesh.vertices.size() / 3);
    for (std::size_t i = 0; i + 2 < mesh.vertices.size(); i += 3) {
        const auto point = [&](std::size_t k) {
            const float* p = mesh.vertices[k].position;
            return Kernel::Point_3(p[0], double(p[1]) * heightScale, p[2]);
        };
        triangles.emplace_back(point(i), point(i + 1), point(i + 2));
    }
    Tree tree(triangles.cbegin(), triangles.cend());

    std::mt19937 random(1690);
    std::uniform_real_distribution<float> across(-1.2f, 1.2f);
    std::uniform_real_distribution<float> onto(-1.0f, 1.0f);
    std::uniform_real_distribution<float> above(0.05f, 1.5f);
    int hits = 0;
    int buildingHits = 0;
    for (int ray = 0; ray < 10000; ++ray) {
        SCOPED_TRACE(ray);
        const QVector3D origin(across(random), above(random) * heightScale, across(random));
        const QVector3D target(onto(random), onto(random) * 0.1f * heightScale, onto(random));
        const QVector3D direction = target - origin;

        mesh.visibilityIndex = index;
        const SceneRayResult indexed = sceneRayCast(mesh, origin, direction, heightScale, true, true, 0.0, 30.0,
                                                    nullptr, true, queries);
        EXPECT_TRUE(indexed.statistics.accelerated);
        mesh.visibilityIndex.reset();
        const SceneRayResult terrainTree = sceneRayCast(mesh, origin, direction, heightScale, true, true, 0.0, 30.0,
                                                        nullptr, true, queries);
        EXPECT_TRUE(terrainTree.statistics.accelerated);
        ASSERT_EQ(indexed.hit, terrainTree.hit);
        if (ray % 4 == 0) {
            const SceneRayResult direct = sceneRayCast(mesh, origin, direction, heightScale, true, true, 0.0, 30.0,
                                                       nullptr, false, queries);
            EXPECT_FALSE(direct.statistics.accelerated);
            ASSERT_EQ(indexed.hit, direct.hit);
            if (direct.hit) {
                EXPECT_EQ(indexed.vertex, direct.vertex);
                EXPECT_EQ(indexed.point, direct.point);
            }
        }

        const Kernel::Ray_3 query(Kernel::Point_3(origin.x(), origin.y(), origin.z()),
                                  Kernel::Vector_3(direction.x(), direction.y(), direction.z()));
        const auto theirs = tree.first_intersection(query);
        ASSERT_EQ(indexed.hit, theirs.has_value());
        if (!indexed.hit)
            continue;
        ++hits;
        EXPECT_EQ(indexed.vertex, terrainTree.vertex);
        EXPECT_EQ(indexed.point, terrainTree.point);
        if (indexed.vertex >= mesh.firstVectorVertex)
            ++buildingHits;
        const Kernel::Point_3* point = boost::get<Kernel::Point_3>(&theirs->first);
        ASSERT_NE(point, nullptr);
        const double ours = std::hypot(double(indexed.point.x()) - origin.x(), double(indexed.point.y()) - origin.y(),
                                       double(indexed.point.z()) - origin.z());
        EXPECT_NEAR(ours, std::sqrt(CGAL::squared_distance(query.source(), *point)), 1e-5);
    }
    EXPECT_GT(hits, 9000);
    EXPECT_GT(buildingHits, 50);
}

} // namespace
