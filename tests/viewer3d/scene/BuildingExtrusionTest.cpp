#include "viewer3d/scene/BuildingExtrusion.h"

#include "support/viewer3d/scene/SceneTerrainGridFixture.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "viewer3d/geometry/Geometry3D.h"
#include "viewer3d/geometry/SurfaceTopologyAnalysis3D.h"
#include "viewer3d/scene/LayerPlacement.h"
#include "viewer3d/scene/SourceGeometry.h"
#include "viewer3d/scene/TerrainHeightAt.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VectorPlacement.h"

#include <gtest/gtest.h>

#include <geos_c.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace {

using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolygon;
using Vantrel3D::BuildingHeight;
using Vantrel3D::extrudeBuilding;
using Vantrel3D::LayerHeightMode;
using Vantrel3D::LayerPlacement;
using Vantrel3D::SourceGeometry;
using Vantrel3D::SourceVertex;
using Vantrel3D::TerrainGrid;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainVertex;

// A ring in local metres: (east, north, source Z).
using BuildingExtrusionRing = std::vector<std::array<double, 3>>;

// Flat terrain at height 0 covering local -200 m to 200 m.
const TerrainGrid& buildingExtrusionFlatGrid()
{
    static const TerrainGrid grid
        = Vantrel3D::TerrainGridFixture::utmGrid(41, 41, 10.0, [](int, int) { return 0.0; });
    return grid;
}

// Terrain rising 1 m per 10 m column towards the east.
const TerrainGrid& buildingExtrusionSlopedGrid()
{
    static const TerrainGrid grid
        = Vantrel3D::TerrainGridFixture::utmGrid(41, 41, 10.0, [](int c, int) { return double(c); });
    return grid;
}

struct BuildingExtrusionFootprint {
    GisShapePolygon shape;
    SourceGeometry geometry;
};

BuildingExtrusionFootprint buildingExtrusionFootprint(const TerrainGrid& grid,
                                                      const std::vector<BuildingExtrusionRing>& rings,
                                                      const QHash<QString, QVariant>& attributes = {
                                                          {QStringLiteral("height"), 10.0}})
{
    BuildingExtrusionFootprint footprint;
    footprint.geometry.kind = 3;
    footprint.geometry.hasZ = true;
    for (const auto& ring : rings) {
        GisShapePolygon::Ring points;
        std::vector<SourceVertex> vertices;
        for (const auto& p : ring) {
            const Vantrel3D::Geodetic g = grid.reference->fromEnu({p[0], p[1], 0.0});
            points.append(GisShapePoint(g.longitude, g.latitude));
            SourceVertex v;
            v.x = g.longitude;
            v.y = g.latitude;
            v.z = p[2];
            v.hasZ = true;
            vertices.push_back(v);
        }
        footprint.shape.parts().append(points);
        footprint.geometry.parts.push_back(vertices);
    }
    footprint.shape.attributes() = attributes;
    return footprint;
}

BuildingExtrusionRing buildingExtrusionSquare(double x0, double y0, double size, double z = 0.0)
{
    return {{x0, y0, z}, {x0 + size, y0, z}, {x0 + size, y0 + size, z}, {x0, y0 + size, z}};
}

LayerPlacement buildingExtrusionPlacement(LayerHeightMode mode, bool sourceZ = false)
{
    LayerPlacement placement;
    placement.mode = mode;
    placement.sourceZ = sourceZ;
    placement.sceneDatum = false;
    return placement;
}

bool buildingExtrusionIsRoof(const TerrainVertex& v)
{
    return std::abs(v.baseColor[0] - 0.92f) < 1e-6f && std::abs(v.baseColor[1] - 0.89f) < 1e-6f;
}

struct BuildingExtrusionRun {
    bool added = false;
    TerrainMesh mesh;
    std::optional<BuildingHeight> height;
};

BuildingExtrusionRun buildingExtrusionRun(const BuildingExtrusionFootprint& footprint, LayerHeightMode mode,
                                          const TerrainGrid& grid = buildingExtrusionFlatGrid(),
                                          double defaultHeight = 7.0, bool sourceZ = false)
{
    BuildingExtrusionRun run;
    run.added = extrudeBuilding(footprint.shape, footprint.geometry, buildingExtrusionPlacement(mode, sourceZ), grid,
                                defaultHeight, run.mesh, run.height);
    return run;
}

std::vector<std::array<float, 3>> buildingExtrusionPositions(const TerrainMesh& mesh)
{
    std::vector<std::array<float, 3>> positions;
    for (const TerrainVertex& v : mesh.vertices)
        positions.push_back({v.position[0], v.position[1], v.position[2]});
    return positions;
}

} // namespace

TEST(BuildingExtrusionTest, SquareBecomesTwoRoofAndEightWallTriangles)
{
    for (const LayerHeightMode mode : {LayerHeightMode::Clamp, LayerHeightMode::Relative}) {
        const auto footprint = buildingExtrusionFootprint(buildingExtrusionFlatGrid(),
                                                          {buildingExtrusionSquare(-10, -10, 20)});
        const auto run = buildingExtrusionRun(footprint, mode);
        ASSERT_TRUE(run.added);
        ASSERT_EQ(run.mesh.vertices.size(), 30u);
        const float bottom = mode == LayerHeightMode::Clamp ? -0.5f : 0.0f;
        int roofVertices = 0;
        for (const TerrainVertex& v : run.mesh.vertices) {
            EXPECT_FLOAT_EQ(v.material, 2.0f);
            EXPECT_EQ(v.texcoord[0], 0.0f);
            if (buildingExtrusionIsRoof(v)) {
                ++roofVertices;
                EXPECT_NEAR(v.position[1], 10.0f, 1e-4f);
            } else {
                EXPECT_NEAR(v.baseColor[2], 0.84f, 1e-6f);
                EXPECT_TRUE(std::abs(v.position[1] - 10.0f) < 1e-4f || std::abs(v.position[1] - bottom) < 1e-4f)
                    << v.position[1];
            }
        }
        EXPECT_EQ(roofVertices, 6);
        const auto lowest = std::min_element(run.mesh.vertices.begin(), run.mesh.vertices.end(),
                                             [](const TerrainVertex& a, const TerrainVertex& b) {
                                                 return a.position[1] < b.position[1];
                                             });
        EXPECT_NEAR(lowest->position[1], bottom, 1e-4f);
        ASSERT_TRUE(run.height);
        EXPECT_EQ(run.height->source, 0);
        EXPECT_EQ(run.mesh.defaultHeightBuildingCount, 0);
    }
}

TEST(BuildingExtrusionTest, RenderPositionsFollowTheGridScale)
{
    const TerrainGrid scaled
        = Vantrel3D::TerrainGridFixture::utmGrid(41, 41, 10.0, [](int, int) { return 0.0; }, 0.5);
    const auto footprint = buildingExtrusionFootprint(scaled, {buildingExtrusionSquare(-10, -10, 20)});
    const auto run = buildingExtrusionRun(footprint, LayerHeightMode::Relative, scaled);
    ASSERT_EQ(run.mesh.vertices.size(), 30u);
    float maxX = -1e9f;
    for (const TerrainVertex& v : run.mesh.vertices) {
        maxX = std::max(maxX, v.position[0]);
        if (buildingExtrusionIsRoof(v))
            EXPECT_NEAR(v.position[1], 5.0f, 1e-4f);
    }
    EXPECT_NEAR(maxX, 5.0f, 1e-3f);
}

TEST(BuildingExtrusionTest, HeightSourcesFallThroughInOrder)
{
    struct Case {
        QHash<QString, QVariant> attributes;
        double metres;
        int source;
    };
    const std::vector<Case> cases{
        {{{QStringLiteral("height"), 10.0}}, 10.0, 0},
        {{{QStringLiteral("height"), QStringLiteral("25.5")}}, 25.5, 0},
        {{{QStringLiteral("building:levels"), 4}}, 12.0, 1},
        {{{QStringLiteral("height"), 0.0}, {QStringLiteral("building:levels"), 4}}, 12.0, 1},
        {{{QStringLiteral("height"), QStringLiteral("tall")}, {QStringLiteral("building:levels"), QStringLiteral("4")}},
         12.0,
         1},
        {{}, 7.0, 2},
        {{{QStringLiteral("height"), -3.0}, {QStringLiteral("building:levels"), 0}}, 7.0, 2},
    };
    for (const Case& c : cases) {
        const auto footprint = buildingExtrusionFootprint(buildingExtrusionFlatGrid(),
                                                          {buildingExtrusionSquare(-10, -10, 20)}, c.attributes);
        const auto run = buildingExtrusionRun(footprint, LayerHeightMode::Relative);
        ASSERT_TRUE(run.height);
        EXPECT_DOUBLE_EQ(run.height->metres, c.metres);
        EXPECT_EQ(run.height->source, c.source);
        EXPECT_EQ(run.mesh.defaultHeightBuildingCount, c.source == 2 ? 1 : 0);
        for (const TerrainVertex& v : run.mesh.vertices)
            if (buildingExtrusionIsRoof(v))
                EXPECT_NEAR(v.position[1], float(c.metres), 1e-4f);
    }
}

TEST(BuildingExtrusionTest, UnusableDefaultHeightThrows)
{
    const auto footprint
        = buildingExtrusionFootprint(buildingExtrusionFlatGrid(), {buildingExtrusionSquare(-10, -10, 20)}, {});
    for (const double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        try {
            buildingExtrusionRun(footprint, LayerHeightMode::Relative, buildingExtrusionFlatGrid(), bad);
            ADD_FAILURE() << "no throw for " << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid default building height.");
        }
    }
}

TEST(BuildingExtrusionTest, ClosingAndRepeatedVerticesCountOnce)
{
    const auto open = buildingExtrusionRun(
        buildingExtrusionFootprint(buildingExtrusionFlatGrid(), {buildingExtrusionSquare(-10, -10, 20)}),
        LayerHeightMode::Clamp);
    const std::vector<BuildingExtrusionRing> variants{
        {{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}, {-10, -10, 0}},
        {{-10, -10, 0}, {10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}},
        {{-10, -10, 0}, {-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}, {-10, 10, 0}, {-10, -10, 0}},
    };
    for (const auto& ring : variants) {
        const auto run
            = buildingExtrusionRun(buildingExtrusionFootprint(buildingExtrusionFlatGrid(), {ring}), LayerHeightMode::Clamp);
        EXPECT_EQ(buildingExtrusionPositions(run.mesh), buildingExtrusionPositions(open.mesh));
    }
}

TEST(BuildingExtrusionTest, RingsOfTwoPointsAreDropped)
{
    const BuildingExtrusionRing line{{-10, -10, 0}, {10, -10, 0}};
    const BuildingExtrusionRing collapsed{{30, 30, 0}, {30, 30, 0}, {30, 30, 0}};
    const auto withLine = buildingExtrusionRun(
        buildingExtrusionFootprint(buildingExtrusionFlatGrid(), {buildingExtrusionSquare(-10, -10, 20), line}),
        LayerHeightMode::Clamp);
    EXPECT_EQ(withLine.mesh.vertices.size(), 30u);

    const auto onlyLines = buildingExtrusionRun(
        buildingExtrusionFootprint(buildingExtrusionFlatGrid(), {line, collapsed}), LayerHeightMode::Clamp);
    EXPECT_FALSE(onlyLines.added);
    EXPECT_TRUE(onlyLines.mesh.vertices.empty());
    // The height is still worked out for the feature.
    ASSERT_TRUE(onlyLines.height);
    EXPECT_EQ(onlyLines.height->source, 0);
}

TEST(BuildingExtrusionTest, SlopedTerrainGivesFlatRoofAtHighestBase)
{
    const TerrainGrid& grid = buildingExtrusionSlopedGrid();
    for (const LayerHeightMode mode : {LayerHeightMode::Clamp, LayerHeightMode::Relative}) {
        const auto run
            = buildingExtrusionRun(buildingExtrusionFootprint(grid, {buildingExtrusionSquare(-15, -10, 30)}), mode, grid);
        ASSERT_TRUE(run.added);
        const float sink = mode == LayerHeightMode::Clamp ? 0.5f : 0.0f;
        double highestBase = -1e9;
        double lowestBase = 1e9;
        std::optional<float> roof;
        for (const TerrainVertex& v : run.mesh.vertices) {
            if (buildingExtrusionIsRoof(v)) {
                if (!roof)
                    roof = v.position[1];
                EXPECT_FLOAT_EQ(v.position[1], *roof);
            }
        }
        ASSERT_TRUE(roof);
        for (const TerrainVertex& v : run.mesh.vertices) {
            if (buildingExtrusionIsRoof(v) || std::abs(v.position[1] - *roof) < 1e-4f)
                continue;
            // Wall bottoms sit on the terrain, less the sink when clamped.
            const double terrain = Vantrel3D::terrainHeightAt(grid, v.position[0], v.position[2]);
            EXPECT_NEAR(v.position[1], terrain - sink, 1e-3);
            highestBase = std::max(highestBase, terrain);
            lowestBase = std::min(lowestBase, terrain);
        }
        EXPECT_NEAR(*roof, highestBase + 10.0, 1e-3);
        // The terrain rises 3 m across the footprint, so the low side is taller.
        EXPECT_GT(highestBase - lowestBase, 2.5);
    }
}

TEST(BuildingExtrusionTest, HoleGetsWallsAndIslandItsOwnBlock)
{
    const auto footprint = buildingExtrusionFootprint(
        buildingExtrusionFlatGrid(), {buildingExtrusionSquare(-20, -20, 40), buildingExtrusionSquare(-10, -10, 20),
                                      buildingExtrusionSquare(-5, -5, 10)});
    const auto run = buildingExtrusionRun(footprint, LayerHeightMode::Relative);
    ASSERT_TRUE(run.added);
    std::size_t roof = 0;
    std::size_t wall = 0;
    for (const TerrainVertex& v : run.mesh.vertices)
        (buildingExtrusionIsRoof(v) ? roof : wall) += 1;
    // Three rings of four edges, two triangles per edge.
    EXPECT_EQ(wall, 3u * 4u * 2u * 3u);
    // The holed roof and the island's roof.
    EXPECT_EQ(roof, (8u + 2u) * 3u);
    // 12 points in 3 rings: roofs of at most 18 triangles, 24 wall triangles.
    EXPECT_EQ(Vantrel3D::buildingVertexBound(footprint.shape), (18u + 24u) * 3u);
    EXPECT_GE(Vantrel3D::buildingVertexBound(footprint.shape), run.mesh.vertices.size());
    // No roof triangle covers the hole's ring between the island and the hole.
    for (std::size_t t = 0; t < run.mesh.vertices.size(); t += 3) {
        if (!buildingExtrusionIsRoof(run.mesh.vertices[t]))
            continue;
        float cx = 0.0f;
        float cz = 0.0f;
        for (std::size_t k = 0; k < 3; ++k) {
            cx += run.mesh.vertices[t + k].position[0] / 3.0f;
            cz += run.mesh.vertices[t + k].position[2] / 3.0f;
        }
        const float r = std::max(std::abs(cx), std::abs(cz));
        EXPECT_TRUE(r > 10.0f || r < 5.0f) << cx << " " << cz;
    }
}

TEST(BuildingExtrusionTest, MissingTerrainSkipsInClampAndThrowsOtherwise)
{
    // The grid spans local -200 m to 200 m; this footprint leaves it.
    const auto footprint
        = buildingExtrusionFootprint(buildingExtrusionFlatGrid(), {buildingExtrusionSquare(180, -10, 40)});
    const auto clamped = buildingExtrusionRun(footprint, LayerHeightMode::Clamp);
    EXPECT_FALSE(clamped.added);
    EXPECT_TRUE(clamped.mesh.vertices.empty());
    try {
        buildingExtrusionRun(footprint, LayerHeightMode::Relative);
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Relative building height requires complete terrain coverage.");
    }
}

TEST(BuildingExtrusionTest, SharedVertexBasesMustAgree)
{
    struct Case {
        double z;
        bool throws;
    };
    for (const Case c : {Case{0.0, false}, Case{5e-7, false}, Case{1e-6 + 1e-9, true}, Case{2.0, true}}) {
        const BuildingExtrusionRing first{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
        const BuildingExtrusionRing second{{0, 0, c.z}, {-10, 0, 0}, {-10, -10, 0}, {0, -10, 0}};
        const auto footprint = buildingExtrusionFootprint(buildingExtrusionFlatGrid(), {first, second});
        if (!c.throws) {
            EXPECT_TRUE(buildingExtrusionRun(footprint, LayerHeightMode::Relative, buildingExtrusionFlatGrid(), 7.0,
                                             true)
                            .added);
            continue;
        }
        try {
            buildingExtrusionRun(footprint, LayerHeightMode::Relative, buildingExtrusionFlatGrid(), 7.0, true);
            ADD_FAILURE() << "no throw for " << c.z;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Building has conflicting base elevations at the same XY position.");
        }
    }
}

TEST(BuildingExtrusionTest, MismatchedGeometryIsRefused)
{
    auto footprint = buildingExtrusionFootprint(buildingExtrusionFlatGrid(), {buildingExtrusionSquare(-10, -10, 20)});
    footprint.geometry.parts.front().pop_back();
    EXPECT_THROW(buildingExtrusionRun(footprint, LayerHeightMode::Clamp), std::invalid_argument);
}

namespace {

// Local render (x, z) of a footprint's rings, placed as the extrusion places them.
std::vector<std::vector<std::array<double, 2>>> buildingExtrusionLocalRings(const BuildingExtrusionFootprint& footprint,
                                                                            const TerrainGrid& grid,
                                                                            LayerHeightMode mode)
{
    std::vector<std::vector<std::array<double, 2>>> rings;
    const LayerPlacement placement = buildingExtrusionPlacement(mode);
    for (qsizetype p = 0; p < footprint.shape.parts().size(); ++p) {
        std::vector<std::array<double, 2>> ring;
        for (qsizetype k = 0; k < footprint.shape.parts()[p].size(); ++k) {
            const auto placed = Vantrel3D::placeVectorVertex(footprint.shape.parts()[p][k],
                                                             footprint.geometry.parts[std::size_t(p)][std::size_t(k)],
                                                             placement, grid);
            ring.push_back({double(float(placed.x * grid.renderScale)), double(float(placed.y * grid.renderScale))});
        }
        rings.push_back(ring);
    }
    return rings;
}

double buildingExtrusionGeosArea(const std::vector<std::vector<std::array<double, 2>>>& rings)
{
    GEOSContextHandle_t geos = GEOS_init_r();
    const auto ringOf = [geos](const std::vector<std::array<double, 2>>& ring) {
        GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(geos, unsigned(ring.size() + 1), 2);
        for (std::size_t i = 0; i <= ring.size(); ++i) {
            const auto& p = ring[i % ring.size()];
            GEOSCoordSeq_setXY_r(geos, sequence, unsigned(i), p[0], p[1]);
        }
        return GEOSGeom_createLinearRing_r(geos, sequence);
    };
    std::vector<GEOSGeometry*> holes;
    for (std::size_t i = 1; i < rings.size(); ++i)
        holes.push_back(ringOf(rings[i]));
    GEOSGeometry* polygon
        = GEOSGeom_createPolygon_r(geos, ringOf(rings.front()), holes.data(), unsigned(holes.size()));
    double area = 0.0;
    GEOSArea_r(geos, polygon, &area);
    GEOSGeom_destroy_r(geos, polygon);
    GEOS_finish_r(geos);
    return area;
}

double buildingExtrusionRoofArea(const TerrainMesh& mesh)
{
    double area = 0.0;
    for (std::size_t t = 0; t + 2 < mesh.vertices.size(); t += 3) {
        if (!buildingExtrusionIsRoof(mesh.vertices[t]))
            continue;
        const auto& a = mesh.vertices[t].position;
        const auto& b = mesh.vertices[t + 1].position;
        const auto& c = mesh.vertices[t + 2].position;
        const double cross = (double(b[0]) - a[0]) * (double(c[2]) - a[2]) - (double(b[2]) - a[2]) * (double(c[0]) - a[0]);
        area += std::abs(cross) / 2.0;
    }
    return area;
}

} // namespace

TEST(BuildingExtrusionTest, RoofAreaMatchesGeos)
{
    const TerrainGrid& grid = buildingExtrusionFlatGrid();
    // A concave L with a notch and a skewed hole, and a plain square.
    const std::vector<std::vector<BuildingExtrusionRing>> cases{
        {buildingExtrusionSquare(-10, -10, 20)},
        {{{-30, -30, 0}, {30, -30, 0}, {30, 0, 0}, {0, 0, 0}, {0, 30, 0}, {-30, 30, 0}},
         {{-20, -20, 0}, {-5, -22, 0}, {-8, -8, 0}, {-21, -6, 0}}},
        {{{-40, -40, 0}, {40, -40, 0}, {40, 40, 0}, {-40, 40, 0}},
         buildingExtrusionSquare(-30, -30, 20),
         buildingExtrusionSquare(10, 10, 20)},
    };
    for (const auto& rings : cases) {
        const auto footprint = buildingExtrusionFootprint(grid, rings);
        const auto run = buildingExtrusionRun(footprint, LayerHeightMode::Relative);
        ASSERT_TRUE(run.added);
        const double expected = buildingExtrusionGeosArea(buildingExtrusionLocalRings(footprint, grid,
                                                                                      LayerHeightMode::Relative));
        EXPECT_NEAR(buildingExtrusionRoofArea(run.mesh), expected, 1e-9 * expected);
    }
}

TEST(BuildingExtrusionTest, BlockWithFloorIsClosedManifold)
{
    // Walls wind with their ring, so the outer ring runs clockwise seen from
    // above and the hole the other way, as the roof triangles do.
    const auto footprint = buildingExtrusionFootprint(
        buildingExtrusionFlatGrid(),
        {{{-30, 30, 0}, {0, 30, 0}, {0, 0, 0}, {30, 0, 0}, {30, -30, 0}, {-30, -30, 0}},
         buildingExtrusionSquare(-20, -20, 10)});
    const auto run = buildingExtrusionRun(footprint, LayerHeightMode::Relative);
    ASSERT_TRUE(run.added);

    // Weld equal positions; the floor is the roof mirrored down to the base.
    Vantrel3D::Geometry3D surface;
    surface.kind = Vantrel3D::Geometry3DKind::Surface;
    std::map<std::tuple<float, float, float>, std::uint64_t> index;
    const auto weld = [&](float x, float y, float z) {
        const auto key = std::make_tuple(x, y, z);
        const auto found = index.find(key);
        if (found != index.end())
            return found->second;
        surface.positions.push_back({x, y, z});
        index.emplace(key, surface.positions.size() - 1);
        return surface.positions.size() - 1;
    };
    for (std::size_t t = 0; t + 2 < run.mesh.vertices.size(); t += 3) {
        std::array<std::uint64_t, 3> triangle{};
        for (std::size_t k = 0; k < 3; ++k) {
            const auto& p = run.mesh.vertices[t + k].position;
            triangle[k] = weld(p[0], p[1], p[2]);
        }
        surface.triangles.push_back(triangle);
        if (buildingExtrusionIsRoof(run.mesh.vertices[t])) {
            std::array<std::uint64_t, 3> floor{};
            for (std::size_t k = 0; k < 3; ++k) {
                const auto& p = run.mesh.vertices[t + 2 - k].position;
                floor[k] = weld(p[0], 0.0f, p[2]);
            }
            surface.triangles.push_back(floor);
        }
    }
    const auto topology = Vantrel3D::inspectSurfaceTopology3D(surface, 1u << 20, {});
    EXPECT_TRUE(topology.vertexManifold);
    EXPECT_EQ(topology.boundaryLoops, 0u);
    EXPECT_EQ(topology.nonCycleBoundaryComponents, 0u);
    EXPECT_EQ(topology.edgeConnectedComponents, 1u);
    EXPECT_EQ(topology.uniqueEdges * 2, topology.triangles * 3);
}
