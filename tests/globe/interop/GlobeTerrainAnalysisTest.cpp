// Terrain analyses over analytic terrain given as a height function: sample
// counts and steps, outcomes, planning failures and the analysis picture.

#include "globe/interop/GlobeTerrainAnalysis.h"

#include "globe/vector/GlobeRenderMesh.h"
#include "globe/interop/AnalysisInput.h"
#include "globe/interop/AnalysisOverlay.h"
#include "viewer3d/geometry/SceneReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace Vantrel3D::GlobeRuntime::TerrainAnalysisTesting {

namespace {

constexpr double kLongitude = 15.0;
constexpr double kLatitude = 45.0;
constexpr double kMetresPerDegree = 6378137.0 * M_PI / 180.0;

// A point `east` and `north` metres from the test origin on the sphere.
Vec3 at(double east, double north)
{
    const double latitude = kLatitude + north / kMetresPerDegree;
    const double longitude = kLongitude + east / (kMetresPerDegree * std::cos(kLatitude * M_PI / 180.0));
    return directionOfGeodetic({longitude, latitude, 0.0});
}

double eastOf(const Vec3& direction)
{
    const auto g = geodeticOfDirection(direction, 0.0);
    return (g.longitude - kLongitude) * kMetresPerDegree * std::cos(kLatitude * M_PI / 180.0);
}

// A north-south ridge 80 m high, 500 m east of the origin.
GlobeTerrainAnalysis::HeightFunction ridge()
{
    return [](const Vec3& direction, double& height) {
        const double d = (eastOf(direction) - 500.0) / 50.0;
        height = 80.0 * std::exp(-d * d);
        return true;
    };
}

GlobeTerrainAnalysis::HeightFunction flat(double metres)
{
    return [metres](const Vec3&, double& height) {
        height = metres;
        return true;
    };
}

AnalysisSettings spacing(double metres)
{
    AnalysisSettings settings;
    settings.spacingMetres = metres;
    return settings;
}

int stepsToFinish(GlobeTerrainAnalysis& analysis)
{
    int steps = 0;
    while (analysis.running() && steps < 100000) {
        analysis.advance(128);
        ++steps;
    }
    return steps;
}

Vantrel3D::GlobeRenderVertex<Vantrel3D::GlobeVectorVertexTag> vertex(const GlobeVectorMesh& mesh, std::uint64_t i)
{
    return mesh.vertices.vertexAt(i);
}

std::array<std::uint8_t, 3> bytes(int r, int g, int b)
{
    return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
}

} // namespace

TEST(GlobeTerrainAnalysis, SightLineSampleCountsAndSteps)
{
    struct Case {
        double length;
        double spacing;
        std::uint64_t total;
        int steps;
    };
    // 1000 m at 30 m: 34 intervals; 10000 m at 1 m: capped at 2047.
    for (const Case c : {Case{1000.0, 30.0, 33, 1}, Case{9999.0, 1.0, 2046, 16}}) {
        GlobeTerrainAnalysis analysis;
        analysis.plan(GlobeTerrainAnalysis::kLineOfSight, {at(0.0, 0.0), at(0.0, c.length)}, spacing(c.spacing),
                      flat(10.0));
        ASSERT_TRUE(analysis.error.isEmpty()) << analysis.error.toStdString();
        ASSERT_TRUE(analysis.lineOfSight);
        EXPECT_EQ(analysis.lineOfSight->sampleCount - 1, c.total);
        EXPECT_TRUE(analysis.running());
        EXPECT_EQ(stepsToFinish(analysis), c.steps);
        EXPECT_TRUE(sightLineFinished(*analysis.lineOfSight));
        EXPECT_EQ(analysis.lineOfSight->missingSamples, 0u);
    }
    // Over level ground the chord sags by length² / 8R below the eye heights:
    // 2 cm over 1 km, nearly 2 m over 10 km, which hides the far end.
    for (const auto& [length, blocked] : {std::pair{1000.0, false}, std::pair{9999.0, true}}) {
        GlobeTerrainAnalysis analysis;
        analysis.plan(GlobeTerrainAnalysis::kLineOfSight, {at(0.0, 0.0), at(0.0, length)}, spacing(10.0), flat(10.0));
        stepsToFinish(analysis);
        ASSERT_TRUE(analysis.lineOfSight) << analysis.error.toStdString();
        EXPECT_EQ(analysis.lineOfSight->obstruction.has_value(), blocked) << length;
        EXPECT_NEAR(analysis.lineOfSight->minimumClearance, 1.7 - length * length / (8.0 * 6378137.0), 0.05);
    }
}

TEST(GlobeTerrainAnalysis, RidgeBlocksACrossingLineAndNotOneBesideIt)
{
    GlobeTerrainAnalysis across;
    across.plan(GlobeTerrainAnalysis::kLineOfSight, {at(0.0, 0.0), at(1000.0, 0.0)}, spacing(5.0), ridge());
    stepsToFinish(across);
    ASSERT_TRUE(across.lineOfSight);
    ASSERT_TRUE(across.lineOfSight->obstruction);
    // The ridge rises above the 1.7 m line about 98 m before its crest.
    EXPECT_NEAR(*across.lineOfSight->obstruction, 402.0, 6.0);

    GlobeTerrainAnalysis beside;
    beside.plan(GlobeTerrainAnalysis::kLineOfSight, {at(0.0, -500.0), at(0.0, 500.0)}, spacing(5.0), ridge());
    stepsToFinish(beside);
    ASSERT_TRUE(beside.lineOfSight);
    EXPECT_FALSE(beside.lineOfSight->obstruction);
    EXPECT_EQ(beside.lineOfSight->missingSamples, 0u);
}

TEST(GlobeTerrainAnalysis, PlanningFailuresEndInTheError)
{
    const auto none = [](const Vec3&, double&) { return false; };
    struct Case {
        int kind;
        std::vector<Vec3> points;
        AnalysisSettings settings;
        GlobeTerrainAnalysis::HeightFunction heights;
        const char* error;
    };
    const auto onlyObserver = [](const Vec3& direction, double& height) {
        height = 0.0;
        return eastOf(direction) < 10.0;
    };
    const Case cases[] = {
        {0, {at(0, 0), at(100, 0)}, spacing(0.5), flat(0.0), "Invalid terrain analysis settings."},
        {0, {at(0, 0), at(100, 0)}, {}, none, "Observer elevation is unavailable. Load terrain and click Recalculate."},
        {1, {at(0, 0)}, {}, none, "Observer elevation is unavailable. Load terrain and click Recalculate."},
        {0, {at(0, 0), at(0.5, 0)}, {}, flat(0.0), "Select endpoints between 1 m and 10 km apart."},
        {0, {at(0, 0), at(100, 0)}, {}, onlyObserver,
         "Target elevation is unavailable. Load terrain and click Recalculate."},
    };
    for (const Case& c : cases) {
        GlobeTerrainAnalysis analysis;
        analysis.plan(c.kind, c.points, c.settings, c.heights);
        EXPECT_EQ(analysis.error.toStdString(), c.error);
        EXPECT_FALSE(analysis.running());
        EXPECT_FALSE(analysis.lineOfSight);
        EXPECT_FALSE(analysis.viewshed);
    }
    // A sight line needs exactly two points: nothing is planned, without error.
    GlobeTerrainAnalysis single;
    single.plan(0, {at(0, 0)}, {}, flat(0.0));
    EXPECT_TRUE(single.error.isEmpty());
    EXPECT_FALSE(single.lineOfSight);
    EXPECT_FALSE(single.running());
}

TEST(GlobeTerrainAnalysis, SlopeOfAPlaneAndNoSlopeWithoutTerrain)
{
    // Rising 0.2 m per metre to the east.
    const auto plane = [](const Vec3& direction, double& height) {
        height = 100.0 + 0.2 * eastOf(direction);
        return true;
    };
    GlobeTerrainAnalysis analysis;
    analysis.plan(GlobeTerrainAnalysis::kSlope, {at(0, 0)}, spacing(30.0), plane);
    EXPECT_FALSE(analysis.running());
    ASSERT_TRUE(analysis.slope);
    // The test's east metres are the sphere's; the slope is measured on the
    // ellipsoid, whose east-west radius is 6388838 m at 45 degrees.
    const double gradient = 0.2 * 6378137.0 / 6388838.3;
    EXPECT_NEAR(analysis.slope->slopeDegrees, std::atan(gradient) * 180.0 / M_PI, 0.005);
    EXPECT_NEAR(analysis.slope->slopePercent, 100.0 * gradient, 0.01);
    ASSERT_TRUE(analysis.slope->aspectDegrees);
    EXPECT_NEAR(*analysis.slope->aspectDegrees, 270.0, 0.1); // facing west, downhill

    GlobeTerrainAnalysis none;
    none.plan(GlobeTerrainAnalysis::kSlope, {at(0, 0)}, spacing(30.0), [](const Vec3&, double&) { return false; });
    EXPECT_TRUE(none.error.isEmpty());
    EXPECT_FALSE(none.slope);
}

TEST(GlobeTerrainAnalysis, ViewshedCellsCornersAndProgress)
{
    GlobeTerrainAnalysis analysis;
    analysis.plan(GlobeTerrainAnalysis::kViewshed, {at(0, 0)}, spacing(30.0), flat(5.0));
    ASSERT_TRUE(analysis.viewshed);
    const auto& cells = analysis.viewshed->cells;
    ASSERT_EQ(cells.size(), 1089u);
    EXPECT_DOUBLE_EQ(analysis.viewshed->cellSize, 1000.0 / 16.0);
    for (const std::size_t corner : {0u, 32u, 1056u, 1088u})
        EXPECT_EQ(cells[corner], 0) << corner;
    EXPECT_EQ(cells[16 * 33 + 16], 1);
    const int steps = stepsToFinish(analysis);
    EXPECT_GT(steps, 1);
    EXPECT_EQ(analysis.viewshed->nextCell, 1089u);
    for (const std::uint8_t cell : cells)
        EXPECT_TRUE(cell == 0 || cell == 2) << int(cell);
}

TEST(GlobeTerrainAnalysisOverlay, SightLineColoursFollowTheOutcome)
{
    GlobeTerrainAnalysis analysis;
    analysis.plan(GlobeTerrainAnalysis::kLineOfSight, {at(0.0, 0.0), at(1000.0, 0.0)}, spacing(1.0), ridge());
    auto calculating = analysis.overlay();
    ASSERT_TRUE(calculating);
    // One piece (1 km is under 0.0005 rad) and two markers.
    EXPECT_EQ(calculating->vertices.vertexCount, 12u + 12u);
    EXPECT_EQ(calculating->primaryVertexCount, 24u);
    EXPECT_EQ(vertex(*calculating, 0).color, bytes(255, 191, 13));
    stepsToFinish(analysis);
    ASSERT_TRUE(analysis.lineOfSight->obstruction);
    const auto blocked = analysis.overlay();
    for (std::uint64_t i = 0; i < blocked->vertices.vertexCount; ++i)
        EXPECT_EQ(vertex(*blocked, i).color, bytes(255, 38, 26)) << i;
    EXPECT_FLOAT_EQ(blocked->style.opacity, 1.0f);

    GlobeTerrainAnalysis clear;
    clear.plan(GlobeTerrainAnalysis::kLineOfSight, {at(0.0, -500.0), at(0.0, 500.0)}, spacing(30.0), ridge());
    stepsToFinish(clear);
    EXPECT_EQ(vertex(*clear.overlay(), 7).color, bytes(26, 230, 77));
}

TEST(GlobeTerrainAnalysisOverlay, ViewshedCellsAreSquaresInTheirColours)
{
    GlobeTerrainAnalysis analysis;
    analysis.plan(GlobeTerrainAnalysis::kViewshed, {at(0, 0)}, AnalysisSettings{}, ridge());
    stepsToFinish(analysis);
    const auto mesh = analysis.overlay();
    ASSERT_TRUE(mesh);
    EXPECT_FLOAT_EQ(mesh->style.opacity, 0.65f);
    const auto& cells = analysis.viewshed->cells;
    std::uint64_t drawn = 0;
    std::set<int> states;
    for (const std::uint8_t cell : cells) {
        drawn += cell >= 2 ? 1 : 0;
        states.insert(cell);
    }
    EXPECT_TRUE(states.count(2) && states.count(3)); // the ridge hides the far side
    ASSERT_EQ(mesh->vertices.vertexCount, 6u + drawn * 6u);
    EXPECT_EQ(mesh->primaryVertexCount, mesh->vertices.vertexCount);
    // The first cell triangle: c0, c1, c2 of a square 0.92 x 62.5 m wide.
    const auto c0 = vertex(*mesh, 6);
    const auto c1 = vertex(*mesh, 7);
    EXPECT_EQ(c0.kind, 3);
    EXPECT_EQ(c0.offset, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    const auto enu = [&](const Vantrel3D::GlobeRenderVertex<Vantrel3D::GlobeVectorVertexTag>& v) {
        const Vec3 d{mesh->origin.x + v.position[0], mesh->origin.y + v.position[1], mesh->origin.z + v.position[2]};
        return analysis.reference->toEnu(geodeticOfDirection(d, 0.0));
    };
    EXPECT_NEAR(enu(c1).x - enu(c0).x, 57.5, 0.01);
    EXPECT_NEAR(enu(vertex(*mesh, 8)).y - enu(c1).y, 57.5, 0.01);
    const std::set<std::array<std::uint8_t, 3>> allowed{bytes(26, 230, 77), bytes(255, 38, 26), bytes(153, 153, 153)};
    for (std::uint64_t i = 6; i < mesh->vertices.vertexCount; ++i)
        EXPECT_TRUE(allowed.count(vertex(*mesh, i).color)) << i;
}

} // namespace Vantrel3D::GlobeRuntime::TerrainAnalysisTesting
