#include "viewer3d/viewport/TerrainPassMath.h"

#include "viewer3d/scene/TerrainMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using Vantrel3D::FeatureDrawRange;
using Vantrel3D::VectorRun;
using Vantrel3D::VectorRunInput;

FeatureDrawRange terrainPassRange(const char* id, std::uint64_t first, std::uint64_t count)
{
    FeatureDrawRange range;
    range.featureId = QString::fromLatin1(id);
    range.firstVertex = first;
    range.vertexCount = count;
    return range;
}

} // namespace

TEST(TerrainPassMathTest, BlendFactorFollowsTheThreshold)
{
    struct Case {
        float threshold;
        double metric;
        float factor;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.0f, 0.1, 0.0f},                // threshold 0 refines everything
        {0.75f, 0.75, 0.0f},              // metric at the threshold
        {0.75f, 0.5, 1.0f},               // two thirds of it
        {0.75f, 0.1, 1.0f},
        {0.75f, inf, 0.0f},
        {0.75f, std::nan(""), 0.0f},
        {0.75f, 0.625, 0.5f},             // half way: smoothstep(0.5)
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_NEAR(Vantrel3D::lodBlendFactor(cases[i].threshold, cases[i].metric), cases[i].factor, 1e-6) << i;
    const double t = (0.75 - 0.70) / 0.25;
    EXPECT_NEAR(Vantrel3D::lodBlendFactor(0.75f, 0.70), t * t * (3 - 2 * t), 1e-6);
}

TEST(TerrainPassMathTest, OverlayFadeAndDetailMode)
{
    EXPECT_FLOAT_EQ(Vantrel3D::overlayFadeFactor(-1.0f, false, 0.0), 1.0f);
    EXPECT_FLOAT_EQ(Vantrel3D::overlayFadeFactor(-1.0f, true, 0.0), 0.0f);
    EXPECT_FLOAT_EQ(Vantrel3D::overlayFadeFactor(-1.0f, true, 125.0), 0.5f);
    EXPECT_FLOAT_EQ(Vantrel3D::overlayFadeFactor(-1.0f, true, 250.0), 1.0f);
    EXPECT_FLOAT_EQ(Vantrel3D::overlayFadeFactor(-1.0f, true, 1000.0), 1.0f);
    EXPECT_FLOAT_EQ(Vantrel3D::overlayFadeFactor(0.4f, true, 0.0), 0.4f);
    EXPECT_FLOAT_EQ(Vantrel3D::overlayFadeFactor(0.4f, true, 5000.0), 0.4f);
    EXPECT_FLOAT_EQ(Vantrel3D::overlayFadeFactor(3.0f, true, 0.0), 1.0f);

    EXPECT_FLOAT_EQ(Vantrel3D::overlayDetailMode(false, 5), 1.0f);
    EXPECT_FLOAT_EQ(Vantrel3D::overlayDetailMode(true, 20), 16.0f);
    EXPECT_FLOAT_EQ(Vantrel3D::overlayDetailMode(true, 4), 7.0f);
    EXPECT_FLOAT_EQ(Vantrel3D::overlayDetailMode(true, -1), 2.0f);
}

TEST(TerrainPassMathTest, RoadAndBuildingRuns)
{
    // Terrain [0, 100), roads [100, 110), buildings [110, 130).
    const std::vector<FeatureDrawRange> ranges = {terrainPassRange("r1", 100, 10), terrainPassRange("b1", 110, 6),
                                                  terrainPassRange("b2", 116, 6), terrainPassRange("b3", 122, 8)};
    VectorRunInput base;
    base.roadStart = 100;
    base.roadCount = 10;
    base.buildingCount = 20;
    base.ranges = &ranges;

    std::uint64_t culled = 0;
    VectorRunInput hiddenRoads = base;
    hiddenRoads.roadsVisible = false;
    EXPECT_EQ(Vantrel3D::vectorRuns(hiddenRoads, culled), (std::vector<VectorRun>{{110, 20}}));
    EXPECT_EQ(Vantrel3D::vectorRuns(base, culled), (std::vector<VectorRun>{{100, 10}, {110, 20}}));

    struct Case {
        const char* name;
        std::vector<QColor> colours; // b1, b2, b3
        std::vector<VectorRun> runs;
    };
    const Case cases[] = {
        {"equal colours", {Qt::red, Qt::red, Qt::red}, {{100, 10}, {110, 20}}},
        {"different colours", {Qt::red, Qt::blue, Qt::blue}, {{100, 10}, {110, 6}, {116, 14}}},
    };
    for (const Case& c : cases) {
        VectorRunInput themed = base;
        themed.hasColours = true;
        themed.colourOf = [&c](const QString& id) {
            if (id == QLatin1String("b1"))
                return c.colours[0];
            if (id == QLatin1String("b2"))
                return c.colours[1];
            if (id == QLatin1String("b3"))
                return c.colours[2];
            return QColor();
        };
        EXPECT_EQ(Vantrel3D::vectorRuns(themed, culled), c.runs) << c.name;
    }

    // A filtered-out building splits the run; culled ranges count their
    // vertices.
    const std::vector<std::uint8_t> mask = {1, 1, 0, 1};
    VectorRunInput filtered = base;
    filtered.filterMask = &mask;
    EXPECT_EQ(Vantrel3D::vectorRuns(filtered, culled), (std::vector<VectorRun>{{100, 10}, {110, 6}, {122, 8}}));
    VectorRunInput culling = base;
    culling.culling = true;
    culling.outside = [](std::size_t index) { return index == 3; };
    culled = 0;
    EXPECT_EQ(Vantrel3D::vectorRuns(culling, culled), (std::vector<VectorRun>{{100, 10}, {110, 12}}));
    EXPECT_EQ(culled, 8u);
}

namespace {

Vantrel3D::TerrainVertex terrainPassUvVertex(float x, float z, float u, float v)
{
    Vantrel3D::TerrainVertex vertex;
    vertex.position[0] = x;
    vertex.position[2] = z;
    vertex.texcoord[0] = u;
    vertex.texcoord[1] = v;
    return vertex;
}

} // namespace

TEST(TerrainPassMathTest, TerrainUvPlaneThroughThreeVertices)
{
    // u = 0.25 x + 0.5, v = -0.5 z + 0.25 sampled at three corners.
    const auto at = [](float x, float z) { return terrainPassUvVertex(x, z, 0.25f * x + 0.5f, -0.5f * z + 0.25f); };
    const Vantrel3D::TerrainUvPlane plane = Vantrel3D::terrainUvPlane(at(-1.0f, -1.0f), at(1.0f, -1.0f), at(1.0f, 1.0f));
    ASSERT_TRUE(plane.valid);
    EXPECT_NEAR(plane.a, 0.25, 1e-9);
    EXPECT_NEAR(plane.b, 0.0, 1e-9);
    EXPECT_NEAR(plane.c, 0.5, 1e-9);
    EXPECT_NEAR(plane.d, 0.0, 1e-9);
    EXPECT_NEAR(plane.e, -0.5, 1e-9);
    EXPECT_NEAR(plane.f, 0.25, 1e-9);
    // Collinear in x and z: no plane.
    EXPECT_FALSE(Vantrel3D::terrainUvPlane(at(0.0f, 0.0f), at(1.0f, 1.0f), at(2.0f, 2.0f)).valid);

    // A mesh takes its first array of three records, the main array last;
    // two terrain vertices or fewer give no plane.
    Vantrel3D::TerrainMesh mesh;
    mesh.vertices = {at(-1.0f, -1.0f), at(1.0f, -1.0f), at(1.0f, 1.0f)};
    EXPECT_TRUE(Vantrel3D::terrainUvPlane(mesh).valid);
    mesh.lodVertices = {at(0.0f, 0.0f), at(1.0f, 1.0f), at(2.0f, 2.0f)};
    EXPECT_FALSE(Vantrel3D::terrainUvPlane(mesh).valid);
    mesh.lodVertices.clear();
    mesh.firstVectorVertex = 2;
    EXPECT_FALSE(Vantrel3D::terrainUvPlane(mesh).valid);
}
