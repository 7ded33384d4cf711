// The page job on the test's GUI thread: terrain captured in 10 ms ticks
// through a live sampler, extrusion on Qt's global pool, and generations that
// keep superseded or cancelled pages from the owner.

#include "globe/scene/BuildingPageJob.h"
#include "globe/scene/BuildingPageTerrainCapture.h"

#include "globe/vector/VectorImportResult.h"
#include "globe/scene/GlobeScenePayload.h"

#include "support/EventWait.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/globe/scene/GlobalPoolBlocker.h"
#include "tests/globe/vector/VectorSourceSessionTestAccess.h"
#include "tests/globe/scene/BuildingPageFixtures.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace BuildingPageJobTest {

using namespace Vantrel3D;
using namespace Vantrel3D::GlobeRuntime;
using namespace BuildingPageFixtures;
using Vantrel::Support::noTimeLimit;
using Vantrel::Support::waitForEvents;

bool flatTerrain(Vec3, double& height)
{
    height = 40.0;
    return true;
}

struct Delivery {
    std::uint64_t generation = 0;
    GlobeSceneLayer layer;
    bool working = false; // the job's state when it reported
};

// A job whose results are collected.
struct Recorder {
    Recorder()
    {
        job.onResult = [this](std::uint64_t generation, GlobeSceneLayer layer) {
            deliveries.push_back({generation, std::move(layer), job.working()});
        };
    }
    bool waitIdle(int timeoutMs = noTimeLimit)
    {
        return waitForEvents([this] { return !job.busy(); }, timeoutMs);
    }

    BuildingPageJob job;
    std::vector<Delivery> deliveries;
};

// Pumps events a little longer, for results that must not come.
void settle()
{
    waitForEvents([] { return false; }, 50);
}

TEST(BuildingPageJob, OnlyTheLatestRequestIsReported)
{
    Recorder r;
    const std::uint64_t first = r.job.request(loadedPage(4), pageSettings(), flatTerrain, 1.0, "first");
    const std::uint64_t second = r.job.request(loadedPage(2), pageSettings(), flatTerrain, 1.0, "second");
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(r.job.generation(), second);
    EXPECT_TRUE(r.job.busy());
    ASSERT_TRUE(r.waitIdle());
    settle();
    ASSERT_EQ(r.deliveries.size(), 1u);
    EXPECT_EQ(r.deliveries[0].generation, second);
    ASSERT_TRUE(r.deliveries[0].layer.payload) << r.deliveries[0].layer.error.toStdString();
    EXPECT_EQ(r.deliveries[0].layer.payload->key, QStringLiteral("second"));
    EXPECT_EQ(r.deliveries[0].layer.payload->mesh.features.size(), 2);
    EXPECT_FALSE(r.deliveries[0].working);

    // A request while the worker runs waits for it, then is extruded.
    r.deliveries.clear();
    GlobalPoolBlocker pool;
    r.job.request(loadedPage(256), pageSettings(), flatTerrain, 1.0, "big");
    ASSERT_TRUE(waitForEvents([&r] { return r.job.working(); }, noTimeLimit));
    const std::uint64_t last = r.job.request(loadedPage(3), pageSettings(), flatTerrain, 1.0, "after");
    settle();
    EXPECT_TRUE(r.job.working());
    pool.release();
    ASSERT_TRUE(r.waitIdle());
    ASSERT_EQ(r.deliveries.size(), 1u);
    EXPECT_EQ(r.deliveries[0].generation, last);
    ASSERT_TRUE(r.deliveries[0].layer.payload);
    EXPECT_EQ(r.deliveries[0].layer.payload->key, QStringLiteral("after"));
}

TEST(BuildingPageJob, CancelledAndDestroyedJobsReportNothing)
{
    Recorder r;
    auto pool = std::make_unique<GlobalPoolBlocker>();
    const std::uint64_t generation = r.job.request(loadedPage(256), pageSettings(), flatTerrain, 1.0, "page");
    ASSERT_TRUE(waitForEvents([&r] { return r.job.working(); }, noTimeLimit));
    r.job.cancel();
    EXPECT_EQ(r.job.generation(), generation + 1);
    pool.reset();
    ASSERT_TRUE(waitForEvents([&r] { return !r.job.working(); }, noTimeLimit));
    settle();
    EXPECT_TRUE(r.deliveries.empty());
    EXPECT_FALSE(r.job.busy());

    // Cancelled while capturing: the live sampler is not called again.
    int samples = 0;
    r.job.request(loadedPage(256), terrainSettings(), [&samples](Vec3 unit, double& height) {
        ++samples;
        return flatTerrain(unit, height);
    }, 1.0, "page");
    ASSERT_TRUE(waitForEvents([&samples] { return samples > 0; }, noTimeLimit));
    r.job.cancel();
    const int seen = samples;
    settle();
    EXPECT_EQ(samples, seen);
    EXPECT_TRUE(r.deliveries.empty());

    bool reported = false;
    auto job = std::make_unique<BuildingPageJob>();
    job->onResult = [&reported](std::uint64_t, GlobeSceneLayer) { reported = true; };
    pool = std::make_unique<GlobalPoolBlocker>();
    job->request(loadedPage(256), pageSettings(), flatTerrain, 1.0, "page");
    ASSERT_TRUE(waitForEvents([&job] { return job->working(); }, noTimeLimit));
    pool.reset();
    job.reset(); // waits for the worker
    settle();
    EXPECT_FALSE(reported);
}

TEST(BuildingPageJob, RefusedPagesFailOnTheNextTickWithoutAWorker)
{
    VectorImportResult noPolygons = loadedPage(0);
    VectorImportResult overview = loadedPage(2);
    overview.overview = true;
    struct Case {
        const char* name;
        VectorImportResult page;
        QJsonObject settings;
        double exaggeration;
        const char* error;
    };
    const Case cases[] = {
        {"257 polygons", loadedPage(257), pageSettings(), 1.0, "Extrusion job exceeds its source page budget."},
        {"257 polygons on terrain", loadedPage(257), terrainSettings(), 1.0,
         "Extrusion job exceeds its source page budget."},
        {"no polygons on terrain", noPolygons, terrainSettings(), 1.0, "Terrain page requires 1 to 256 polygons."},
        {"zero exaggeration", loadedPage(2), terrainSettings(), 0.0, "Invalid terrain exaggeration."},
        {"overview", overview, terrainSettings(), 1.0, "Original polygon coverage is required."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        const std::uint64_t generation = r.job.request(c.page, c.settings, flatTerrain, c.exaggeration, "page");
        ASSERT_TRUE(r.waitIdle());
        ASSERT_EQ(r.deliveries.size(), 1u);
        EXPECT_EQ(r.deliveries[0].generation, generation);
        EXPECT_FALSE(r.deliveries[0].working);
        EXPECT_EQ(r.deliveries[0].layer.error.toStdString(), c.error);
        EXPECT_FALSE(r.deliveries[0].layer.payload);
        EXPECT_EQ(r.deliveries[0].layer.settings, c.settings);
    }

    // The extrusion's own refusals come back from the worker.
    const Case extruded[] = {
        // Without a session the fields are known only from the polygons' records.
        {"no polygons on a base field", noPolygons, pageSettings(), 1.0,
         "Selected extrusion field no longer exists."},
        {"zero exaggeration on a base field", loadedPage(2), pageSettings(), 0.0, nullptr},
    };
    for (const auto& c : extruded) {
        SCOPED_TRACE(c.name);
        Recorder r;
        r.job.request(c.page, c.settings, flatTerrain, c.exaggeration, "page");
        ASSERT_TRUE(r.waitIdle());
        ASSERT_EQ(r.deliveries.size(), 1u);
        if (c.error) {
            EXPECT_EQ(r.deliveries[0].layer.error.toStdString(), c.error);
        } else {
            EXPECT_TRUE(r.deliveries[0].layer.error.isEmpty()) << r.deliveries[0].layer.error.toStdString();
            EXPECT_TRUE(r.deliveries[0].layer.payload);
        }
    }
}

// A page of a real source that has no polygons in it: with a session the
// fields are the source's, and the extrusion itself refuses the empty page.
TEST(BuildingPageJob, AnEmptySessionPageIsRefusedByTheExtrusion)
{
    using namespace Vantrel::Formats::Tests;
    QTemporaryDir dir;
    const QString file = dir.filePath("buildings.shp");
    FixtureLayer layer{"buildings", wkbPolygon, 4326, {{"height", OFTReal}, {"base", OFTReal}, {"use", OFTString}},
                       {{"POLYGON ((13.4 52.5, 13.4001 52.5, 13.4001 52.5001, 13.4 52.5001, 13.4 52.5))",
                         {12.0, 30.0, "shop"}}},
                       {}};
    ASSERT_TRUE(createDataset(file, "ESRI Shapefile", {layer}));
    VectorImportResult page;
    page.path = file;
    page.session = VectorSourceSessionTestAccess::prepared(file);
    ASSERT_TRUE(page.session);
    page.session->fieldNames = {"height", "base", "use"};
    Recorder r;
    QJsonObject settings = pageSettings();
    settings.insert("path", file);
    r.job.request(page, settings, flatTerrain, 1.0, "page");
    ASSERT_TRUE(r.waitIdle());
    ASSERT_EQ(r.deliveries.size(), 1u);
    EXPECT_EQ(r.deliveries[0].layer.error.toStdString(), "No polygons in extrusion page.");
}

TEST(BuildingPageJob, TerrainIsCapturedIn256DirectionSlicesBeforeTheWorker)
{
    // One footprint of 1000 distinct vertices (and its closing repeat).
    VectorImportResult page = loadedPage(1);
    page.polygons[0].rings.front() = circleRing(lon0, lat0, 80.0, 1000);
    Recorder r;
    int samples = 0;
    bool workedWhileSampling = false;
    r.job.request(page, terrainSettings(), [&](Vec3 unit, double& height) {
        ++samples;
        workedWhileSampling = workedWhileSampling || r.job.working();
        return flatTerrain(unit, height);
    }, 2.0, "page");
    EXPECT_EQ(samples, 0);
    // One pass of the event loop runs at most one tick of the job's timer.
    std::vector<int> slices;
    int seen = 0;
    while (!r.job.working() && r.deliveries.empty()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (samples != seen) {
            slices.push_back(samples - seen);
            seen = samples;
        }
    }
    EXPECT_EQ(slices, (std::vector<int>{256, 256, 256, 232}));
    EXPECT_FALSE(workedWhileSampling);
    ASSERT_TRUE(r.waitIdle());
    ASSERT_EQ(r.deliveries.size(), 1u);
    ASSERT_TRUE(r.deliveries[0].layer.payload) << r.deliveries[0].layer.error.toStdString();
    EXPECT_EQ(samples, 1000);
}

TEST(BuildingPageJob, AMissingTerrainSampleFailsThePage)
{
    VectorImportResult page = loadedPage(3);
    const Vec3 hole = page.polygons[1].rings.front().at(2);
    const double length = std::sqrt(hole.x * hole.x + hole.y * hole.y + hole.z * hole.z);
    Recorder r;
    r.job.request(page, terrainSettings(), [&](Vec3 unit, double& height) {
        if (unit.x == hole.x / length && unit.y == hole.y / length && unit.z == hole.z / length)
            return false;
        return flatTerrain(unit, height);
    }, 1.0, "page");
    ASSERT_TRUE(r.waitIdle());
    ASSERT_EQ(r.deliveries.size(), 1u);
    EXPECT_EQ(r.deliveries[0].layer.error, QStringLiteral("Terrain is not loaded for the complete building page."));
    EXPECT_FALSE(r.deliveries[0].layer.payload);
}

TEST(BuildingPageTerrainCapture, ChecksThePageInOrder)
{
    const auto withRing = [](QList<Vec3> ring) {
        VectorImportResult page = loadedPage(2);
        page.polygons[1].rings.push_back(std::move(ring));
        return page;
    };
    VectorImportResult sourceOnly = loadedPage(1);
    sourceOnly.sourceOnly = true;
    VectorImportResult failed = loadedPage(1);
    failed.error = QStringLiteral("read failed");
    VectorImportResult manyRings = loadedPage(1);
    manyRings.polygons[0].rings.resize(65, gridSquare(0));
    VectorImportResult bigPolygon = loadedPage(1);
    bigPolygon.polygons[0].rings.front() = circleRing(lon0, lat0, 80.0, 4096);
    VectorImportResult bigPage = loadedPage(9);
    for (auto& polygon : bigPage.polygons)
        polygon.rings.front() = circleRing(lon0, lat0, 80.0, 4000);
    const double nan = std::nan("");
    const struct {
        const char* name;
        VectorImportResult page;
        double exaggeration;
        const char* error;
    } cases[] = {
        {"source only", sourceOnly, 0.0, "Original polygon coverage is required."},
        {"error text", failed, 1.0, "Original polygon coverage is required."},
        {"infinite exaggeration", loadedPage(1), INFINITY, "Invalid terrain exaggeration."},
        {"negative exaggeration", loadedPage(0), -1.0, "Invalid terrain exaggeration."},
        {"no polygons", loadedPage(0), 1.0, "Terrain page requires 1 to 256 polygons."},
        {"257 polygons", loadedPage(257), 1.0, "Terrain page requires 1 to 256 polygons."},
        {"65 rings", manyRings, 1.0, "Invalid terrain page ring count."},
        {"two-point ring", withRing({gridSquare(0).at(0), gridSquare(0).at(1)}), 1.0,
         "Terrain page coordinate budget exceeded."},
        {"4097 points in a polygon", bigPolygon, 1.0, "Terrain page coordinate budget exceeded."},
        {"36009 points in a page", bigPage, 1.0, "Terrain page coordinate budget exceeded."},
        {"not finite", withRing({Vec3{nan, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}}), 1.0,
         "Invalid terrain page coordinate."},
        {"origin", withRing({Vec3{}, Vec3{1, 0, 0}, Vec3{0, 1, 0}}), 1.0, "Invalid terrain page coordinate."},
        {"overflowing length", withRing({Vec3{1e308, 1e308, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}}), 1.0,
         "Invalid terrain page coordinate."},
    };
    const std::atomic<bool> cancel{false};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuildingPageTerrainCapture capture(c.page, c.exaggeration);
        EXPECT_EQ(capture.error().toStdString(), c.error);
        EXPECT_FALSE(capture.complete());
        capture.sample(flatTerrain, cancel, 256);
        EXPECT_EQ(capture.sampledCount(), 0u);
        EXPECT_EQ(capture.error().toStdString(), c.error);
    }
}

TEST(BuildingPageTerrainCapture, SamplesEachDirectionOnceAndReadsThemExactly)
{
    VectorImportResult page = loadedPage(2);
    page.polygons.push_back(page.polygons[0]); // a duplicate footprint adds no direction
    // Points off the unit sphere share their directions with the unit points.
    QList<Vec3> scaled;
    for (const Vec3& p : gridSquare(1))
        scaled.append(Vec3{p.x * 4.0, p.y * 4.0, p.z * 4.0});
    page.polygons.push_back(polygonOf("scaled", {scaled}));
    BuildingPageTerrainCapture capture(page, 1.5);
    ASSERT_TRUE(capture.error().isEmpty());
    const std::size_t directions = capture.directionCount();
    EXPECT_GE(directions, 7u);
    EXPECT_LE(directions, 8u); // rounding may split a scaled direction from its unit one

    int calls = 0;
    const auto sampler = [&calls](Vec3 unit, double& height) {
        ++calls;
        EXPECT_EQ(height, 0.0);
        height = 100.0 + 1000.0 * unit.z;
        return true;
    };
    const std::atomic<bool> cancel{false};
    capture.sample(sampler, cancel, 3);
    EXPECT_EQ(capture.sampledCount(), 3u);
    EXPECT_FALSE(capture.complete());
    capture.sample(sampler, cancel, 256);
    EXPECT_TRUE(capture.complete());
    EXPECT_EQ(capture.sampledCount(), directions);
    EXPECT_EQ(calls, int(directions));
    capture.sample(sampler, cancel, 256);
    EXPECT_EQ(calls, int(directions));

    const auto reader = capture.reader();
    const Vec3 p = page.polygons[0].rings.front().at(0);
    const double length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    const Vec3 unit{p.x / length, p.y / length, p.z / length};
    double height = 0.0;
    ASSERT_TRUE(reader(unit, height));
    EXPECT_DOUBLE_EQ(height, (100.0 + 1000.0 * unit.z) * 1.5);
    EXPECT_FALSE(reader(Vec3{unit.x, unit.y, std::nextafter(unit.z, 2.0)}, height));
    EXPECT_FALSE(reader(Vec3{p.x * 4.0, p.y * 4.0, p.z * 4.0}, height)); // not normalised: no lookup
}

TEST(BuildingPageTerrainCapture, SamplerFailuresAreKeptAsTheError)
{
    const auto throwing = [](auto error) {
        return [error](Vec3, double&) -> bool { throw error; };
    };
    const struct {
        const char* name;
        std::function<bool(Vec3, double&)> sampler;
        double exaggeration;
        bool cancelled;
        const char* error;
    } cases[] = {
        {"empty sampler", {}, 1.0, false, "Terrain is not loaded for the complete building page."},
        {"false", [](Vec3, double&) { return false; }, 1.0, false,
         "Terrain is not loaded for the complete building page."},
        {"too high once exaggerated", [](Vec3, double& h) { h = 50000.0; return true; }, 2.0, false,
         "Terrain is not loaded for the complete building page."},
        {"too deep", [](Vec3, double& h) { h = -10001.0; return true; }, 1.0, false,
         "Terrain is not loaded for the complete building page."},
        {"not finite", [](Vec3, double& h) { h = std::nan(""); return true; }, 1.0, false,
         "Terrain is not loaded for the complete building page."},
        {"std::exception", throwing(std::runtime_error("DEM tile evicted")), 1.0, false, "DEM tile evicted"},
        {"other exception", throwing(7), 1.0, false, "Terrain sampling failed."},
        {"cancelled", flatTerrain, 1.0, true, "Terrain sampling cancelled."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuildingPageTerrainCapture capture(loadedPage(1), c.exaggeration);
        const std::atomic<bool> cancel{c.cancelled};
        capture.sample(c.sampler, cancel, 256);
        EXPECT_EQ(capture.error().toStdString(), c.error);
        EXPECT_FALSE(capture.complete());
    }
    // The range's limits themselves are heights.
    BuildingPageTerrainCapture capture(loadedPage(1), 1.0);
    bool high = false;
    capture.sample([&high](Vec3, double& h) { h = (high = !high) ? 90000.0 : -10000.0; return true; },
                   std::atomic<bool>{false}, 256);
    EXPECT_TRUE(capture.complete()) << capture.error().toStdString();
}

} // namespace BuildingPageJobTest
