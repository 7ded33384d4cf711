#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/scene/SceneOptions.h"
#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VisibilityIndex.h"

#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Vantrel3D::Geodetic;
using Vantrel3D::LoadControl;
using Vantrel3D::LoadedScene;
using Vantrel3D::LoadedSceneAccess;
using Vantrel3D::SceneOptions;
using Vantrel3D::SceneReference;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainVertex;

// An n x n lattice over render x, z in [-extent, extent], two triangles per cell.
TerrainMesh loadedSceneLattice(int n, float extent, const std::function<float(float, float)>& height)
{
    TerrainMesh mesh;
    const auto at = [&](int i, int j) {
        const float x = -extent + 2.0f * extent * float(i) / float(n - 1);
        const float z = -extent + 2.0f * extent * float(j) / float(n - 1);
        TerrainVertex v;
        v.position[0] = x;
        v.position[1] = height(x, z);
        v.position[2] = z;
        v.normal[1] = 1.0f;
        return v;
    };
    for (int j = 0; j + 1 < n; ++j) {
        for (int i = 0; i + 1 < n; ++i) {
            for (const TerrainVertex& v : {at(i, j), at(i + 1, j), at(i, j + 1), at(i + 1, j), at(i + 1, j + 1),
                                           at(i, j + 1)})
                mesh.vertices.push_back(v);
        }
    }
    mesh.revision = 3;
    return mesh;
}

std::string loadedSceneMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

TEST(LoadedSceneTest, TakeRefusesNullAndHandsOverTheMeshWithItsCaches)
{
    EXPECT_THROW(LoadedSceneAccess::take(nullptr), std::invalid_argument);
    EXPECT_EQ(loadedSceneMessage([] { LoadedSceneAccess::take(nullptr); }), "Missing loaded scene");

    TerrainMesh mesh = loadedSceneLattice(4, 1.0f, [](float, float) { return 0.0f; });
    mesh.clearance = std::make_shared<Vantrel3D::TerrainClearance>();
    mesh.visibilityIndex = std::make_shared<Vantrel3D::VisibilityIndex>();
    mesh.reference = std::make_shared<SceneReference>(Geodetic{10.0, 50.0, 0.0});
    const auto clearance = mesh.clearance;
    const auto index = mesh.visibilityIndex;
    const auto reference = mesh.reference;
    const TerrainVertex* vertices = mesh.vertices.data();

    std::unique_ptr<LoadedScene> scene = LoadedSceneAccess::adopt(std::move(mesh), QStringLiteral("loaded"));
    EXPECT_EQ(scene->description(), QStringLiteral("loaded"));
    EXPECT_EQ(scene->reference(), reference);
    EXPECT_FALSE(scene->scene());
    EXPECT_EQ(LoadedSceneAccess::mutableMesh(*scene).vertices.data(), vertices);

    const TerrainMesh taken = LoadedSceneAccess::take(std::move(scene));
    EXPECT_FALSE(scene);
    EXPECT_EQ(taken.clearance, clearance);
    EXPECT_EQ(taken.visibilityIndex, index);
    EXPECT_EQ(taken.reference, reference);
    EXPECT_EQ(taken.vertices.data(), vertices);
    EXPECT_EQ(taken.revision, 3u);
}

class LoadedScenePrepareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene = LoadedSceneAccess::adopt(loadedSceneLattice(33, 10.0f, [](float x, float) { return 0.1f * x; }),
                                         QStringLiteral("before"));
        control.progress = [this](int percent, const QString& text) {
            reports.emplace_back(percent, text);
            if (cancelOnReport)
                cancel = true;
        };
        control.cancelled = [this] { return cancel; };
    }

    TerrainMesh& mesh() { return LoadedSceneAccess::mutableMesh(*scene); }

    std::unique_ptr<LoadedScene> scene;
    LoadControl control;
    SceneOptions options;
    std::vector<std::pair<int, QString>> reports;
    bool cancel = false;
    bool cancelOnReport = false;
};

TEST_F(LoadedScenePrepareTest, BuildsTheVisibilityIndexAndStoresBudgetAndDescription)
{
    mesh().cpuGeometryLimitBytes = 500ull * 1024 * 1024;
    scene->prepareForCommit(options, 12345, QStringLiteral("after"), control);
    EXPECT_TRUE(Vantrel3D::currentVisibilityIndex(mesh()));
    EXPECT_EQ(mesh().cpuBudgetBytes, 12345u);
    EXPECT_EQ(mesh().cpuGeometryLimitBytes, 500ull * 1024 * 1024);
    EXPECT_EQ(scene->description(), QStringLiteral("after"));
    ASSERT_FALSE(reports.empty());
    for (const auto& report : reports) {
        EXPECT_EQ(report.first, 99);
        EXPECT_EQ(report.second, QStringLiteral("Preparing visibility index"));
    }
}

TEST_F(LoadedScenePrepareTest, CurrentIndexOnlyChecksBudgets)
{
    Vantrel3D::prepareVisibilityIndex(mesh(), {});
    const auto index = Vantrel3D::currentVisibilityIndex(mesh());
    ASSERT_TRUE(index);
    scene->prepareForCommit(options, 77, QStringLiteral("again"), control);
    EXPECT_EQ(mesh().visibilityIndex, index);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(mesh().cpuBudgetBytes, 77u);
    EXPECT_EQ(scene->description(), QStringLiteral("again"));

    // The budgets are still checked.
    options.loadBudgets[3] = Vantrel3D::terrainGeometryCpuBytes(mesh()) - 1;
    EXPECT_EQ(loadedSceneMessage([&] { scene->prepareForCommit(options, 1, QStringLiteral("x"), control); }),
              "CPU geometry memory limit reached. Load a smaller area.");
    EXPECT_EQ(scene->description(), QStringLiteral("again"));
}

TEST_F(LoadedScenePrepareTest, LimitsRefuseAndKeepTheScene)
{
    const std::uint64_t geometry = Vantrel3D::terrainGeometryCpuBytes(mesh());
    mesh().retainedCpuBytes = 1000;
    const std::uint64_t total = Vantrel3D::terrainCpuBytes(mesh());
    ASSERT_EQ(total, geometry + 1000);
    const std::uint64_t budget = mesh().cpuBudgetBytes;
    struct Case {
        std::uint64_t combined;
        std::uint64_t geometryLimit;
        std::string message;
    };
    const Case cases[] = {
        {total, geometry - 1, "CPU geometry memory limit reached. Load a smaller area."},
        {total - 1, geometry, "Combined CPU preparation memory limit reached. Current scene retained."},
        // The index itself no longer fits under the narrowed geometry limit.
        {total, 1ull << 30,
         "CPU geometry memory limit reached while preparing visibility index. Reduce terrain resolution or load "
         "fewer features."},
    };
    for (const Case& c : cases) {
        options.loadBudgets[1] = c.combined;
        options.loadBudgets[3] = c.geometryLimit;
        mesh().cpuGeometryLimitBytes = 777ull * 1024 * 1024;
        EXPECT_EQ(loadedSceneMessage([&] { scene->prepareForCommit(options, 5, QStringLiteral("x"), control); }),
                  c.message);
        EXPECT_EQ(mesh().cpuGeometryLimitBytes, 777ull * 1024 * 1024);
        EXPECT_EQ(mesh().cpuBudgetBytes, budget);
        EXPECT_EQ(scene->description(), QStringLiteral("before"));
        EXPECT_FALSE(mesh().visibilityIndex);
    }
}

TEST_F(LoadedScenePrepareTest, CancellationFromTheProgressCallbackStops)
{
    cancelOnReport = true;
    mesh().cpuGeometryLimitBytes = 300ull * 1024 * 1024;
    EXPECT_EQ(loadedSceneMessage([&] { scene->prepareForCommit(options, 5, QStringLiteral("x"), control); }),
              "Loading cancelled");
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(mesh().cpuGeometryLimitBytes, 300ull * 1024 * 1024);
    EXPECT_FALSE(mesh().visibilityIndex);
    EXPECT_EQ(scene->description(), QStringLiteral("before"));
}

// A sloped terrain around a reference; render scale 1, so render metres are
// east, up and south metres.
class LoadedSceneHeightTest : public ::testing::Test {
protected:
    static std::unique_ptr<LoadedScene> sceneAt(const Geodetic& origin)
    {
        TerrainMesh mesh =
            loadedSceneLattice(21, 200.0f, [](float x, float z) { return 12.0f + 0.05f * x - 0.02f * z; });
        mesh.reference = std::make_shared<SceneReference>(origin);
        return LoadedSceneAccess::adopt(std::move(mesh), QString());
    }
};

TEST_F(LoadedSceneHeightTest, AnswersTheHeightThatMapsOntoTheSurface)
{
    const auto scene = sceneAt({10.0, 50.0, 0.0});
    const SceneReference& reference = *scene->reference();
    for (const Vantrel3D::Vec3d& enu : {Vantrel3D::Vec3d{0.0, 0.0, 0.0}, Vantrel3D::Vec3d{120.0, -80.0, 0.0},
                                         Vantrel3D::Vec3d{-150.0, 170.0, 0.0}}) {
        const Geodetic at = reference.fromEnu(enu);
        const std::optional<double> height = scene->terrainHeight(at.longitude, at.latitude);
        ASSERT_TRUE(height);
        const Vantrel3D::Vec3d render = reference.toRender(reference.toEnu({at.longitude, at.latitude, *height}), 1.0);
        const TerrainMesh& mesh = LoadedSceneAccess::mutableMesh(*scene);
        const std::optional<float> surface = mesh.clearance->heightAt(float(render.x), float(render.z), mesh);
        ASSERT_TRUE(surface);
        EXPECT_NEAR(render.y, double(*surface), 1e-6) << enu.x << ", " << enu.y;
        // Roughly the plane's height there (the ellipsoid drops a little away from the origin).
        EXPECT_NEAR(*height, 12.0 + 0.05 * enu.x + 0.02 * enu.y, 0.01);
    }
}

TEST_F(LoadedSceneHeightTest, EmptyOutsideItsDomainAndTheTerrain)
{
    const auto scene = sceneAt({10.0, 50.0, 0.0});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double outside[][2] = {{nan, 50.0}, {inf, 50.0}, {10.0, nan}, {10.0, -inf}, {10.0, 90.000001},
                                 {10.0, -90.000001}, {11.0, 50.0}, {10.0, 50.01}};
    for (const auto& at : outside)
        EXPECT_FALSE(scene->terrainHeight(at[0], at[1])) << at[0] << ", " << at[1];

    const auto unreferenced = LoadedSceneAccess::adopt(loadedSceneLattice(3, 1.0f, [](float, float) { return 0.0f; }),
                                                       QString());
    EXPECT_FALSE(unreferenced->terrainHeight(0.0, 0.0));
    EXPECT_FALSE(LoadedSceneAccess::mutableMesh(*unreferenced).clearance);
}

TEST_F(LoadedSceneHeightTest, PolesAreEvaluated)
{
    for (const double latitude : {90.0, -90.0}) {
        const auto scene = sceneAt({0.0, latitude, 0.0});
        const std::optional<double> height = scene->terrainHeight(0.0, latitude);
        ASSERT_TRUE(height) << latitude;
        EXPECT_NEAR(*height, 12.0, 1e-3);
        EXPECT_FALSE(scene->terrainHeight(0.0, latitude > 0 ? 90.000001 : -90.000001));
    }
}

TEST_F(LoadedSceneHeightTest, ReferenceRefusalsPassThrough)
{
    const auto scene = sceneAt({10.0, 50.0, 0.0});
    EXPECT_EQ(loadedSceneMessage([&] { scene->terrainHeight(181.0, 50.0); }),
              "Invalid WGS84 longitude/latitude/height.");

    TerrainMesh mesh = loadedSceneLattice(3, 1.0f, [](float, float) { return 0.0f; });
    auto reference = std::make_shared<SceneReference>(Geodetic{10.0, 50.0, 0.0});
    reference->renderScale = 0.0;
    mesh.reference = reference;
    const auto unscaled = LoadedSceneAccess::adopt(std::move(mesh), QString());
    EXPECT_EQ(loadedSceneMessage([&] { unscaled->terrainHeight(10.0, 50.0); }), "Invalid display scale.");
}

TEST_F(LoadedSceneHeightTest, SecondCallReusesTheClearance)
{
    const auto scene = sceneAt({10.0, 50.0, 0.0});
    ASSERT_TRUE(scene->terrainHeight(10.0, 50.0));
    const TerrainMesh& mesh = LoadedSceneAccess::mutableMesh(*scene);
    const auto clearance = mesh.clearance;
    ASSERT_TRUE(clearance);
    EXPECT_EQ(mesh.clearanceRevision, mesh.revision);
    EXPECT_TRUE(scene->terrainHeight(10.0005, 50.0005));
    EXPECT_EQ(mesh.clearance, clearance);
}

TEST(LoadedScenePreviewTest, LoadsCancelsAndFails)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("dem.tif"));
    {
        GDALAllRegister();
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), 3, 3, 1, GDT_Float32,
                                     nullptr);
        ASSERT_NE(ds, nullptr);
        const float values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 3, 3, const_cast<float*>(values), 3, 3,
                               GDT_Float32, 0, 0),
                  CE_None);
        GDALClose(ds);
    }

    std::vector<std::pair<int, QString>> reports;
    LoadControl control;
    control.progress = [&reports](int percent, const QString& text) { reports.emplace_back(percent, text); };
    QString error = QStringLiteral("stale");
    const auto scene = Vantrel3D::loadPreparedDemPreview(path, error, control);
    ASSERT_TRUE(scene) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(scene->description().startsWith(QStringLiteral("dem.tif | GTiff | 3 x 3 preview")));
    EXPECT_EQ(LoadedSceneAccess::mutableMesh(*scene).vertices.size(), 24u);
    const std::vector<std::pair<int, QString>> expected = {{0, QStringLiteral("Loading DEM preview")},
                                                           {100, QStringLiteral("DEM preview ready")}};
    EXPECT_EQ(reports, expected);

    reports.clear();
    LoadControl cancelled = control;
    cancelled.cancelled = [] { return true; };
    EXPECT_FALSE(Vantrel3D::loadPreparedDemPreview(path, error, cancelled));
    EXPECT_EQ(error, QStringLiteral("Loading cancelled"));
    EXPECT_TRUE(reports.empty());

    EXPECT_FALSE(Vantrel3D::loadPreparedDemPreview(folder.filePath(QStringLiteral("absent.tif")), error, control));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_NE(error, QStringLiteral("Loading cancelled"));
}

TEST(LoadedSceneBudgetTest, RemainingCombinedBudget)
{
    constexpr std::uint64_t big = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t total;
        std::uint64_t used;
        std::uint64_t reserved;
        std::uint64_t cap;
        std::uint64_t expected;
    };
    const Case fits[] = {{100, 30, 20, 1000, 50}, {100, 30, 20, 10, 10}, {100, 100, 0, 5, 0},
                         {100, 0, 100, 5, 0},     {big, 1, 1, big, big - 2}};
    for (const Case& c : fits)
        EXPECT_EQ(Vantrel3D::remainingCombinedBudget(c.total, c.used, c.reserved, c.cap), c.expected);
    const std::string message =
        "Combined CPU preparation memory limit reached. Reduce terrain resolution or increase the load budget.";
    const Case refused[] = {{100, 101, 0, 5, 0}, {100, 30, 71, 5, 0}, {100, 50, big, 5, 0}};
    for (const Case& c : refused) {
        EXPECT_EQ(loadedSceneMessage([&] { Vantrel3D::remainingCombinedBudget(c.total, c.used, c.reserved, c.cap); }),
                  message);
    }
}

} // namespace
