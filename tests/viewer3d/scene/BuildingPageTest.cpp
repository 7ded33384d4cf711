#include "viewer3d/scene/BuildingPage.h"

#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace {

using Vantrel3D::BuildingPageFeature;
using Vantrel3D::extrudeBuildingPage;
using Vantrel3D::Geodetic;
using Vantrel3D::LoadControl;
using Vantrel3D::SceneReference;
using Vantrel3D::TerrainMesh;

constexpr double buildingPageLon = 13.4;
constexpr double buildingPageLat = 52.5;
constexpr std::uint64_t buildingPageBudget = 64ull * 1024 * 1024;

// A square of about 11 m, `step` squares east of the origin, on a base.
BuildingPageFeature buildingPageSquare(const QString& id, int step, double base = 30.0, double height = 12.0,
                                       double lon0 = buildingPageLon, double lat0 = buildingPageLat)
{
    const double d = 1e-4;
    const double x = lon0 + step * 2 * d;
    BuildingPageFeature building;
    building.id = id;
    building.height = height;
    building.rings = {{{x, lat0, base}, {x + d, lat0, base}, {x + d, lat0 + d, base}, {x, lat0 + d, base}}};
    return building;
}

SceneReference buildingPageReference(double lon = buildingPageLon, double lat = buildingPageLat)
{
    SceneReference reference(Geodetic{lon, lat, 0.0});
    reference.renderScale = 1.0;
    return reference;
}

struct BuildingPageRun {
    bool ok = false;
    QString error;
    TerrainMesh mesh;
    std::vector<std::pair<int, QString>> progress;
};

BuildingPageRun buildingPageRun(const std::vector<BuildingPageFeature>& page,
                                const SceneReference& reference = buildingPageReference(),
                                std::uint64_t budget = buildingPageBudget)
{
    BuildingPageRun run;
    // A previous page's content that a failure must leave alone.
    run.mesh.revision = 77;
    run.mesh.vertices.resize(3);
    LoadControl control;
    control.progress = [&run](int percent, const QString& text) { run.progress.emplace_back(percent, text); };
    run.ok = extrudeBuildingPage(page, reference, run.mesh, run.error, budget, control);
    return run;
}

void buildingPageExpectFailure(const BuildingPageRun& run, const char* message)
{
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.error, QString::fromUtf8(message));
    EXPECT_EQ(run.mesh.revision, 77u);
    EXPECT_EQ(run.mesh.vertices.size(), 3u);
}

} // namespace

TEST(BuildingPageTest, EmptyPageGivesEmptyMesh)
{
    const auto run = buildingPageRun({});
    ASSERT_TRUE(run.ok) << run.error.toStdString();
    EXPECT_TRUE(run.error.isEmpty());
    EXPECT_TRUE(run.mesh.vertices.empty());
    EXPECT_EQ(run.mesh.revision, 0u);
    EXPECT_EQ(run.mesh.cpuGeometryLimitBytes, buildingPageBudget);
    const std::vector<std::pair<int, QString>> expected{{0, QStringLiteral("Validating building page")},
                                                        {100, QStringLiteral("Building page ready")}};
    EXPECT_EQ(run.progress, expected);
}

TEST(BuildingPageTest, EveryBuildingGetsADrawRange)
{
    const auto run = buildingPageRun({buildingPageSquare(QStringLiteral("a"), 0),
                                      buildingPageSquare(QStringLiteral("b"), 1, 40.0, 5.0)});
    ASSERT_TRUE(run.ok) << run.error.toStdString();
    EXPECT_TRUE(run.error.isEmpty());
    ASSERT_EQ(run.mesh.featureRanges.size(), 2u);
    EXPECT_EQ(run.mesh.vertices.size(), 60u);
    EXPECT_EQ(run.mesh.buildingCount, 2);
    EXPECT_EQ(run.mesh.buildingVertexCount, 60u);
    EXPECT_EQ(run.mesh.defaultHeightBuildingCount, 0);
    // The mesh carries the frame its vertices are in.
    ASSERT_TRUE(run.mesh.reference);
    EXPECT_EQ(run.mesh.reference->origin.longitude, buildingPageLon);
    EXPECT_EQ(run.mesh.reference->renderScale, 1.0);
    EXPECT_EQ(run.mesh.featureRanges[0].layer, QStringLiteral("building-page"));
    EXPECT_EQ(run.mesh.featureRanges[0].featureId, QStringLiteral("a"));
    EXPECT_EQ(run.mesh.featureRanges[0].firstVertex, 0u);
    EXPECT_EQ(run.mesh.featureRanges[0].vertexCount, 30u);
    EXPECT_EQ(run.mesh.featureRanges[1].featureId, QStringLiteral("b"));
    EXPECT_EQ(run.mesh.featureRanges[1].firstVertex, 30u);
    EXPECT_EQ(run.mesh.featureRanges[1].vertexCount, 30u);
    // Absolute placement: the second roof stands at 45 m, near the origin's up.
    float top = -1e9f;
    for (std::size_t v = 30; v < 60; ++v)
        top = std::max(top, run.mesh.vertices[v].position[1]);
    EXPECT_NEAR(top, 45.0f, 0.05f);
    const std::vector<std::pair<int, QString>> expected{{0, QStringLiteral("Validating building page")},
                                                        {0, QStringLiteral("Extruding building page")},
                                                        {50, QStringLiteral("Extruding building page")},
                                                        {100, QStringLiteral("Building page ready")}};
    EXPECT_EQ(run.progress, expected);
}

TEST(BuildingPageTest, RecordLimitIsCheckedFirst)
{
    std::vector<BuildingPageFeature> page;
    for (int k = 0; k < 256; ++k) {
        page.push_back(buildingPageSquare(QStringLiteral("b%1").arg(k), k % 16 - 8, 30.0, 12.0, buildingPageLon,
                                          buildingPageLat + 4e-4 * (k / 16)));
    }
    const auto full = buildingPageRun(page);
    ASSERT_TRUE(full.ok) << full.error.toStdString();
    EXPECT_EQ(full.mesh.featureRanges.size(), 256u);
    EXPECT_EQ(full.mesh.buildingCount, 256);

    // The 257th record fails before the invalid ids and scale are looked at.
    page.push_back(BuildingPageFeature{});
    page.front().id.clear();
    SceneReference badScale = buildingPageReference();
    badScale.renderScale = 0.0;
    buildingPageExpectFailure(buildingPageRun(page, badScale), "Building page exceeds 256 records.");
}

TEST(BuildingPageTest, ValidationMessagesInOrder)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(std::vector<BuildingPageFeature>&, SceneReference&)> change;
        const char* message;
    };
    const std::vector<Case> cases{
        {"zero scale", [](auto&, auto& r) { r.renderScale = 0.0; }, "Invalid building page scale."},
        {"NaN scale", [nan](auto&, auto& r) { r.renderScale = nan; }, "Invalid building page scale."},
        {"origin latitude", [](auto&, auto& r) { r.origin.latitude = 91.0; }, "Invalid building page origin."},
        {"origin height", [](auto&, auto& r) { r.origin.height = 100001.0; }, "Invalid building page origin."},
        {"empty id", [](auto& p, auto&) { p[1].id.clear(); }, "Building page IDs must be unique and nonempty."},
        {"duplicate id", [](auto& p, auto&) { p[1].id = p[0].id; }, "Building page IDs must be unique and nonempty."},
        {"height 10000.5", [](auto& p, auto&) { p[0].height = 10000.5; }, "Invalid building page height."},
        {"height 0", [](auto& p, auto&) { p[0].height = 0.0; }, "Invalid building page height."},
        {"height NaN", [nan](auto& p, auto&) { p[0].height = nan; }, "Invalid building page height."},
        {"no ring", [](auto& p, auto&) { p[0].rings.clear(); }, "Invalid building ring count."},
        {"65 rings", [](auto& p, auto&) { p[0].rings.resize(65, p[0].rings.front()); }, "Invalid building ring count."},
        {"two coordinates", [](auto& p, auto&) { p[0].rings.front().resize(2); },
         "Building ring needs three coordinates."},
        {"4097 coordinates",
         [](auto& p, auto&) {
             p[0].rings.front().resize(4000, p[0].rings.front()[0]);
             p[0].rings.push_back(std::vector<std::array<double, 3>>(97, p[0].rings.front()[0]));
         },
         "Building feature exceeds 4,096 coordinates."},
        {"longitude 181", [](auto& p, auto&) { p[0].rings.front()[1][0] = 181.0; },
         "Invalid or nonlocal building page coordinate."},
        {"latitude NaN", [nan](auto& p, auto&) { p[0].rings.front()[1][1] = nan; },
         "Invalid or nonlocal building page coordinate."},
        {"base below -10000", [](auto& p, auto&) { p[0].rings.front()[1][2] = -10000.5; },
         "Invalid or nonlocal building page coordinate."},
        {"top above 100000", [](auto& p, auto&) { p[0].rings.front()[1][2] = 100000.0 - 11.0; },
         "Invalid or nonlocal building page coordinate."},
        {"two degrees away", [](auto& p, auto&) { p[0].rings.front()[1][0] = buildingPageLon + 2.0; },
         "Invalid or nonlocal building page coordinate."},
        {"32769 coordinates",
         [](auto& p, auto&) {
             for (int k = 0; k < 9; ++k) {
                 BuildingPageFeature big = p[0];
                 big.id = QStringLiteral("big%1").arg(k);
                 big.rings.front().resize(4096, big.rings.front()[0]);
                 p.push_back(big);
             }
         },
         "Building page exceeds 32,768 coordinates."},
    };
    for (const Case& c : cases) {
        std::vector<BuildingPageFeature> page{buildingPageSquare(QStringLiteral("a"), 0),
                                              buildingPageSquare(QStringLiteral("b"), 1)};
        SceneReference reference = buildingPageReference();
        c.change(page, reference);
        SCOPED_TRACE(c.name);
        buildingPageExpectFailure(buildingPageRun(page, reference), c.message);
    }
}

TEST(BuildingPageTest, LimitsThemselvesPass)
{
    std::vector<BuildingPageFeature> page{buildingPageSquare(QStringLiteral("a"), 0, -10000.0, 10000.0)};
    const auto run = buildingPageRun(page);
    ASSERT_TRUE(run.ok) << run.error.toStdString();
    EXPECT_EQ(run.mesh.buildingCount, 1);
}

TEST(BuildingPageTest, LongitudeWrapsAroundTheAntimeridian)
{
    const SceneReference reference = buildingPageReference(-179.5, 10.0);
    BuildingPageFeature building;
    building.id = QStringLiteral("dateline");
    building.height = 8.0;
    building.rings = {{{179.5, 10.0, 0.0}, {179.5001, 10.0, 0.0}, {179.5001, 10.0001, 0.0}, {179.5, 10.0001, 0.0}}};
    const auto run = buildingPageRun({building}, reference);
    ASSERT_TRUE(run.ok) << run.error.toStdString();
    ASSERT_EQ(run.mesh.vertices.size(), 30u);
    // One degree west of the origin: about 110 km in the local frame.
    EXPECT_NEAR(run.mesh.vertices.front().position[0], -109.6e3, 1e3);
}

TEST(BuildingPageTest, GeometryFailuresLeaveTheOutputAlone)
{
    // At the origin the local XY of a vertex does not depend on its height, so
    // two bases meet at one XY position.
    const SceneReference reference = buildingPageReference(0.0, 0.0);
    BuildingPageFeature conflict;
    conflict.id = QStringLiteral("conflict");
    conflict.height = 5.0;
    conflict.rings = {{{0.0, 0.0, 0.0}, {1e-4, 0.0, 0.0}, {1e-4, 1e-4, 0.0}},
                      {{0.0, 0.0, 3.0}, {-1e-4, 0.0, 0.0}, {-1e-4, -1e-4, 0.0}}};
    buildingPageExpectFailure(buildingPageRun({conflict}, reference),
                              "Building has conflicting base elevations at the same XY position.");

    BuildingPageFeature collapsed;
    collapsed.id = QStringLiteral("collapsed");
    collapsed.height = 5.0;
    collapsed.rings = {{{buildingPageLon, buildingPageLat, 0.0}, {buildingPageLon, buildingPageLat, 0.0},
                        {buildingPageLon, buildingPageLat, 0.0}}};
    buildingPageExpectFailure(buildingPageRun({buildingPageSquare(QStringLiteral("ok"), 0), collapsed}),
                              "Building page triangulation produced no geometry.");
}

TEST(BuildingPageTest, CancellationFailsThePage)
{
    TerrainMesh mesh;
    mesh.revision = 5;
    QString error;
    LoadControl control;
    int calls = 0;
    control.cancelled = [&calls] { return ++calls > 3; };
    EXPECT_FALSE(extrudeBuildingPage({buildingPageSquare(QStringLiteral("a"), 0),
                                      buildingPageSquare(QStringLiteral("b"), 1)},
                                     buildingPageReference(), mesh, error, buildingPageBudget, control));
    EXPECT_EQ(error, QStringLiteral("Loading cancelled"));
    EXPECT_EQ(mesh.revision, 5u);
}

TEST(BuildingPageTest, DrawRangesShrinkToTheBudgetOrFail)
{
    const std::vector<BuildingPageFeature> page{buildingPageSquare(QStringLiteral("a"), 0)};
    const std::uint64_t vertexBytes = 30 * sizeof(Vantrel3D::TerrainVertex);
    // The vertex array takes what the budget leaves, 30 vertices here; room
    // for exactly one record then remains, and the range array takes just that.
    const auto exact = buildingPageRun(page, buildingPageReference(), vertexBytes + 64);
    ASSERT_TRUE(exact.ok) << exact.error.toStdString();
    EXPECT_EQ(exact.mesh.featureRanges.capacity(), 1u);
    // Plenty of room: the usual growth to 64 records.
    const auto grown = buildingPageRun(page, buildingPageReference());
    ASSERT_TRUE(grown.ok) << grown.error.toStdString();
    EXPECT_EQ(grown.mesh.featureRanges.capacity(), 64u);

    buildingPageExpectFailure(buildingPageRun(page, buildingPageReference(), vertexBytes + 63),
                              "CPU geometry memory limit reached while preparing feature draw records. Load fewer "
                              "features or increase the CPU geometry budget.");
}
