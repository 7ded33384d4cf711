#include "viewer3d/scene/RoadMesh.h"

#include "support/viewer3d/scene/SceneTerrainGridFixture.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "viewer3d/scene/LayerPlacement.h"
#include "viewer3d/scene/SourceGeometry.h"
#include "viewer3d/scene/TerrainHeightAt.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolyline;
using Vantrel3D::buildRoadMesh;
using Vantrel3D::LayerHeightMode;
using Vantrel3D::LayerPlacement;
using Vantrel3D::SourceGeometry;
using Vantrel3D::SourceVertex;
using Vantrel3D::TerrainGrid;
using Vantrel3D::TerrainMesh;
using Vantrel3D::Vec3d;

// Road vertices given directly in local metres (x east, y south); the height
// term follows the placement: 0 when clamped, source Z plus offset otherwise.
Vec3d roadMeshPlace(const GisShapePoint& point, const SourceVertex& vertex, const LayerPlacement& placement,
                    const TerrainGrid&)
{
    const double h = placement.mode == LayerHeightMode::Clamp
                         ? 0.0
                         : (vertex.hasZ ? vertex.z : 0.0) + placement.offsetMetres;
    return {point.x(), point.y(), h};
}

// Flat terrain at height 0 covering local -200 m to 200 m.
const TerrainGrid& roadMeshFlatGrid()
{
    static const TerrainGrid grid = Vantrel3D::TerrainGridFixture::utmGrid(41, 41, 10.0, [](int, int) { return 0.0; });
    return grid;
}

struct RoadMeshRoad {
    GisShapePolyline line;
    SourceGeometry geometry;
};

RoadMeshRoad roadMeshRoad(const std::vector<std::vector<std::array<double, 3>>>& parts, const QString& fclass = {},
                          const QString& tunnel = {})
{
    RoadMeshRoad road;
    road.geometry.kind = 2;
    for (const auto& part : parts) {
        GisShapePolyline::Part points;
        std::vector<SourceVertex> vertices;
        for (const auto& p : part) {
            points.append(GisShapePoint(p[0], p[1]));
            SourceVertex v;
            v.x = p[0];
            v.y = p[1];
            v.z = p[2];
            v.hasZ = true;
            vertices.push_back(v);
        }
        road.line.parts().append(points);
        road.geometry.parts.push_back(vertices);
    }
    if (!fclass.isNull())
        road.line.attributes().insert(QStringLiteral("fclass"), fclass);
    if (!tunnel.isNull())
        road.line.attributes().insert(QStringLiteral("tunnel"), tunnel);
    return road;
}

LayerPlacement roadMeshPlacement(LayerHeightMode mode)
{
    LayerPlacement placement;
    placement.mode = mode;
    placement.sourceZ = true;
    return placement;
}

bool roadMeshBuild(const RoadMeshRoad& road, TerrainMesh& mesh, LayerHeightMode mode = LayerHeightMode::Clamp,
                   const TerrainGrid& grid = roadMeshFlatGrid())
{
    return buildRoadMesh(road.line, road.geometry, roadMeshPlacement(mode), grid, mesh, roadMeshPlace);
}

QString roadMeshError(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("no error");
}

// Largest |y| (south offset) of the ribbon's render vertices.
float roadMeshHalfWidth(const TerrainMesh& mesh)
{
    float w = 0.0f;
    for (const auto& v : mesh.vertices)
        w = std::max(w, std::abs(v.position[2]));
    return w;
}

TEST(RoadMeshTest, ResidentialRoadOnFlatTerrainIsFourLiftedTriangles)
{
    TerrainMesh mesh;
    ASSERT_TRUE(roadMeshBuild(roadMeshRoad({{{0, 0, 0}, {10, 0, 0}}}, QStringLiteral("residential")), mesh));
    ASSERT_EQ(mesh.vertices.size(), 12u);
    // Pieces of 5 m, each (P0, M0, P1), (M0, M1, P1); P lies at +2.5 m south.
    const float expected[12][3] = {{0, 1, 2.5f},  {0, 1, -2.5f}, {5, 1, 2.5f},  {0, 1, -2.5f},
                                   {5, 1, -2.5f}, {5, 1, 2.5f},  {5, 1, 2.5f},  {5, 1, -2.5f},
                                   {10, 1, 2.5f}, {5, 1, -2.5f}, {10, 1, -2.5f}, {10, 1, 2.5f}};
    for (std::size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const auto& v = mesh.vertices[i];
        EXPECT_NEAR(v.position[0], expected[i][0], 1e-5);
        EXPECT_NEAR(v.position[1], expected[i][1], 1e-5);
        EXPECT_NEAR(v.position[2], expected[i][2], 1e-5);
        EXPECT_FLOAT_EQ(v.baseColor[0], 0.97f);
        EXPECT_FLOAT_EQ(v.baseColor[1], 0.68f);
        EXPECT_FLOAT_EQ(v.baseColor[2], 0.15f);
        EXPECT_FLOAT_EQ(v.material, 2.0f);
        EXPECT_NEAR(std::abs(v.normal[1]), 1.0f, 1e-5);
    }
}

TEST(RoadMeshTest, ClassesTunnelsAndSegmentLengths)
{
    struct Case {
        const char* name;
        double length;
        const char* fclass;
        const char* tunnel;
        LayerHeightMode mode;
        std::size_t vertices;
        float halfWidth;
    };
    const Case cases[] = {
        {"primary", 4.0, "primary", nullptr, LayerHeightMode::Clamp, 6, 3.5f},
        {"secondary", 4.0, "secondary", nullptr, LayerHeightMode::Clamp, 6, 3.5f},
        {"tertiary", 4.0, "tertiary", nullptr, LayerHeightMode::Clamp, 6, 2.5f},
        {"footway", 4.0, "footway", nullptr, LayerHeightMode::Clamp, 6, 0.9f},
        {"path", 4.0, "path", nullptr, LayerHeightMode::Clamp, 6, 0.9f},
        {"steps", 4.0, "steps", nullptr, LayerHeightMode::Clamp, 6, 0.9f},
        {"Primary is not primary", 4.0, "Primary", nullptr, LayerHeightMode::Clamp, 6, 1.5f},
        {"no class", 4.0, nullptr, nullptr, LayerHeightMode::Clamp, 6, 1.5f},
        {"Yes is not a tunnel", 4.0, nullptr, "Yes", LayerHeightMode::Clamp, 6, 1.5f},
        {"F is not a tunnel", 4.0, nullptr, "F", LayerHeightMode::Clamp, 6, 1.5f},
        {"tunnel yes dropped when clamped", 4.0, nullptr, "yes", LayerHeightMode::Clamp, 0, 0.0f},
        {"tunnel T dropped when clamped", 4.0, nullptr, "T", LayerHeightMode::Clamp, 0, 0.0f},
        {"tunnel drawn when relative", 4.0, nullptr, "yes", LayerHeightMode::Relative, 6, 1.5f},
        {"tunnel drawn when absolute", 4.0, nullptr, "T", LayerHeightMode::Absolute, 6, 1.5f},
        {"12 m is three pieces", 12.0, nullptr, nullptr, LayerHeightMode::Clamp, 18, 1.5f},
        {"5 m is one piece", 5.0, nullptr, nullptr, LayerHeightMode::Clamp, 6, 1.5f},
        {"5.01 m is two pieces", 5.01, nullptr, nullptr, LayerHeightMode::Clamp, 12, 1.5f},
        {"0.005 m is nothing", 0.005, nullptr, nullptr, LayerHeightMode::Clamp, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString fclass = c.fclass ? QString::fromUtf8(c.fclass) : QString();
        const QString tunnel = c.tunnel ? QString::fromUtf8(c.tunnel) : QString();
        TerrainMesh mesh;
        const RoadMeshRoad road = roadMeshRoad({{{-5, 1, 0}, {-5 + c.length, 1, 0}}}, fclass, tunnel);
        const bool added = roadMeshBuild(road, mesh, c.mode);
        EXPECT_EQ(added, c.vertices > 0);
        EXPECT_EQ(Vantrel3D::roadVertexBound(road.line, road.geometry, roadMeshPlacement(c.mode), roadMeshFlatGrid(),
                                             roadMeshPlace),
                  c.vertices);
        ASSERT_EQ(mesh.vertices.size(), c.vertices);
        if (c.vertices)
            EXPECT_NEAR(roadMeshHalfWidth(mesh), 1.0f + c.halfWidth, 1e-5);
    }
}

TEST(RoadMeshTest, TwelveMetresGiveFourMetrePieces)
{
    TerrainMesh mesh;
    ASSERT_TRUE(roadMeshBuild(roadMeshRoad({{{0, 0, 0}, {0, 12, 0}}}), mesh));
    ASSERT_EQ(mesh.vertices.size(), 18u);
    // A road running south: P0 of each piece is its first vertex.
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(mesh.vertices[std::size_t(6 * j)].position[2], 4.0f * float(j), 1e-5);
    // Offset (-dy/L w, dx/L w): P lies west of a road running south.
    EXPECT_NEAR(mesh.vertices[0].position[0], -1.5f, 1e-5);
}

TEST(RoadMeshTest, RelativeAndAbsoluteHeightsFollowSourceZAndScale)
{
    const TerrainGrid hill = Vantrel3D::TerrainGridFixture::utmGrid(41, 41, 10.0, [](int, int) { return 50.0; }, 0.5);
    const RoadMeshRoad road = roadMeshRoad({{{0, 0, 0}, {10, 0, 10}}});
    TerrainMesh relative;
    ASSERT_TRUE(roadMeshBuild(road, relative, LayerHeightMode::Relative, hill));
    ASSERT_EQ(relative.vertices.size(), 12u);
    // No lift; heights 50 + 0, 50 + 5 and 50 + 10 at the piece ends, scaled.
    EXPECT_NEAR(relative.vertices[0].position[1], 25.0f, 1e-4);
    EXPECT_NEAR(relative.vertices[2].position[1], 27.5f, 1e-4);
    EXPECT_NEAR(relative.vertices[11].position[1], 30.0f, 1e-4);
    EXPECT_NEAR(relative.vertices[11].position[0], 5.0f, 1e-5);
    TerrainMesh absolute;
    ASSERT_TRUE(roadMeshBuild(road, absolute, LayerHeightMode::Absolute, hill));
    EXPECT_NEAR(absolute.vertices[0].position[1], 0.0f, 1e-5);
    EXPECT_NEAR(absolute.vertices[11].position[1], 5.0f, 1e-5);
}

TEST(RoadMeshTest, PartialTerrainDropsPiecesWhenClampedAndFailsOtherwise)
{
    // From the middle of the DEM (edge near 200 m) to 40 m beyond its east edge.
    const RoadMeshRoad road = roadMeshRoad({{{150, 0, 0}, {240, 0, 0}}});
    TerrainMesh clamped;
    ASSERT_TRUE(roadMeshBuild(road, clamped));
    const std::size_t pieces = clamped.vertices.size() / 6;
    EXPECT_GT(pieces, 0u);
    EXPECT_LT(pieces, 18u);
    // The bound counts the dropped pieces too.
    EXPECT_EQ(Vantrel3D::roadVertexBound(road.line, road.geometry, roadMeshPlacement(LayerHeightMode::Clamp),
                                         roadMeshFlatGrid(), roadMeshPlace),
              18u * 6u);
    for (const auto& v : clamped.vertices)
        EXPECT_LE(v.position[0], 205.0f);
    TerrainMesh relative;
    EXPECT_EQ(roadMeshError([&] { roadMeshBuild(road, relative, LayerHeightMode::Relative); }),
              QStringLiteral("Relative height requires valid terrain under the complete road."));
    // Absolute heights need no terrain.
    TerrainMesh absolute;
    EXPECT_TRUE(roadMeshBuild(road, absolute, LayerHeightMode::Absolute));
    EXPECT_EQ(absolute.vertices.size(), 18u * 6u);
    // Wholly off the DEM when clamped: nothing, and no error.
    TerrainMesh outside;
    EXPECT_FALSE(roadMeshBuild(roadMeshRoad({{{1000, 0, 0}, {1010, 0, 0}}}), outside));
    EXPECT_TRUE(outside.vertices.empty());
}

TEST(RoadMeshTest, SingleVertexPartsAndShortSegmentsAddNothing)
{
    TerrainMesh mesh;
    EXPECT_FALSE(roadMeshBuild(roadMeshRoad({{{0, 0, 0}}}), mesh));
    EXPECT_FALSE(roadMeshBuild(roadMeshRoad({}), mesh));
    EXPECT_TRUE(mesh.vertices.empty());
    // A single-vertex part beside a real one: only the real one is drawn, and
    // a repeated vertex is skipped without breaking the line.
    ASSERT_TRUE(roadMeshBuild(roadMeshRoad({{{0, 0, 0}}, {{0, 0, 0}, {4, 0, 0}, {4, 0, 0}, {8, 0, 0}}}), mesh));
    EXPECT_EQ(mesh.vertices.size(), 12u);
}

TEST(RoadMeshTest, OversizedSegmentsAndMismatchedGeometryAreRefused)
{
    TerrainMesh mesh;
    // 100000 pieces of 5 m.
    EXPECT_EQ(roadMeshError([&] { roadMeshBuild(roadMeshRoad({{{0, 0, 0}, {500000, 0, 0}}}), mesh); }),
              QStringLiteral("Road segment exceeds supported local scene size."));
    EXPECT_TRUE(mesh.vertices.empty());
    const RoadMeshRoad oversized = roadMeshRoad({{{0, 0, 0}, {500000, 0, 0}}});
    EXPECT_EQ(roadMeshError([&] {
                  Vantrel3D::roadVertexBound(oversized.line, oversized.geometry,
                                             roadMeshPlacement(LayerHeightMode::Clamp), roadMeshFlatGrid(),
                                             roadMeshPlace);
              }),
              QStringLiteral("Road segment exceeds supported local scene size."));
    RoadMeshRoad road = roadMeshRoad({{{0, 0, 0}, {4, 0, 0}}});
    road.geometry.parts[0].pop_back();
    EXPECT_EQ(roadMeshError([&] { roadMeshBuild(road, mesh); }),
              QStringLiteral("Road geometry does not match its shape."));
    road.geometry.parts.clear();
    EXPECT_EQ(roadMeshError([&] { roadMeshBuild(road, mesh); }),
              QStringLiteral("Road geometry does not match its shape."));
    // What the placement throws passes through unchanged.
    const RoadMeshRoad plain = roadMeshRoad({{{0, 0, 0}, {4, 0, 0}}});
    const auto failing = [](const GisShapePoint&, const SourceVertex&, const LayerPlacement&,
                            const TerrainGrid&) -> Vec3d { throw std::runtime_error("Invalid layer height offset."); };
    EXPECT_EQ(roadMeshError([&] {
                  buildRoadMesh(plain.line, plain.geometry, LayerPlacement{}, roadMeshFlatGrid(), mesh, failing);
              }),
              QStringLiteral("Invalid layer height offset."));
}

// With the scene's own placement the road is given in WGS84; it lands where
// the stand-in puts the same road given in local metres.
TEST(RoadMeshTest, ScenePlacementMatchesTheLocalRoad)
{
    const TerrainGrid& grid = roadMeshFlatGrid();
    const RoadMeshRoad local = roadMeshRoad({{{-20, 10, 0}, {30, -15, 0}}}, QStringLiteral("primary"));
    RoadMeshRoad geographic = local;
    for (auto& part : geographic.line.parts()) {
        for (auto& point : part) {
            // Local y points south; the frame's north is -y.
            const Vantrel3D::Geodetic g = grid.reference->fromEnu({point.x(), -point.y(), 0.0});
            point = GisShapePoint(g.longitude, g.latitude);
        }
    }
    TerrainMesh expected;
    ASSERT_TRUE(roadMeshBuild(local, expected));
    TerrainMesh placed;
    ASSERT_TRUE(buildRoadMesh(geographic.line, geographic.geometry, roadMeshPlacement(LayerHeightMode::Clamp), grid,
                              placed));
    ASSERT_EQ(placed.vertices.size(), expected.vertices.size());
    for (std::size_t i = 0; i < placed.vertices.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(placed.vertices[i].position[k], expected.vertices[i].position[k], 1e-3) << i << " " << k;
}

// The grid's cell table changes no vertex bit, nor where a road fails.
TEST(RoadMeshTest, TheCellTableChangesNothing)
{
    // A slope with a hole of missing samples east of the middle.
    const TerrainGrid grid = Vantrel3D::TerrainGridFixture::utmGrid(41, 41, 10.0, [](int c, int r) {
        return c > 24 && c < 28 && r > 18 && r < 22 ? std::numeric_limits<double>::quiet_NaN()
                                                     : 0.5 * c - 0.25 * r + 0.01 * c * r;
    });
    const Vantrel3D::TerrainCellTable table(grid);
    const RoadMeshRoad roads[] = {
        roadMeshRoad({{{-150, 120, 2}, {-20.5, 3.25, 4}, {33, -71, 1}}}, QStringLiteral("primary")),
        roadMeshRoad({{{0, 0, 0}, {80, 0, 5}}, {{-30, -30, 1}, {-30, 40, 1}}}),
        roadMeshRoad({{{40, 10, 0}, {90, 10, 0}}}, QStringLiteral("footway")),
        roadMeshRoad({{{150, 0, 0}, {240, 0, 0}}}),
        roadMeshRoad({{{-199.5, -199.5, 0}, {199.5, 199.5, 0}}}, QStringLiteral("path")),
    };
    for (const LayerHeightMode mode : {LayerHeightMode::Clamp, LayerHeightMode::Relative}) {
        for (std::size_t i = 0; i < std::size(roads); ++i) {
            SCOPED_TRACE(testing::Message() << int(mode) << " road " << i);
            TerrainMesh plain;
            TerrainMesh tabled;
            const QString plainError = roadMeshError([&] {
                buildRoadMesh(roads[i].line, roads[i].geometry, roadMeshPlacement(mode), grid, plain, roadMeshPlace);
            });
            const QString tabledError = roadMeshError([&] {
                buildRoadMesh(roads[i].line, roads[i].geometry, roadMeshPlacement(mode), grid, tabled, roadMeshPlace,
                              &table);
            });
            EXPECT_EQ(tabledError, plainError);
            ASSERT_EQ(tabled.vertices.size(), plain.vertices.size());
            // memcmp may not see the null data of an empty mesh.
            if (!plain.vertices.empty())
                EXPECT_EQ(std::memcmp(tabled.vertices.data(), plain.vertices.data(),
                                      plain.vertices.size() * sizeof(Vantrel3D::TerrainVertex)),
                          0);
        }
    }
}

} // namespace
