// A camera moved by a script over a streamed layer of the million-point
// GeoPackage (a zoom from nine sphere radii to 500 m over the data, a pan
// across the antimeridian and a pass over the north pole): each plan agrees
// with the view's coverage and with tolerances worked out here, overview
// plans run through a job into completion, and no refusal takes anything
// away from what the layer shows.

#include "globe/vector/GeographicQueryCell.h"
#include "globe/vector/SphereGeometry.h"
#include "globe/cells/VectorViewportCompletion.h"
#include "globe/cells/VectorViewportJob.h"
#include "globe/cells/VectorViewportPlan.h"

#include "CellStreamTestSupport.h"
#include "ViewportTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace Vantrel3D::GlobeRuntime {
namespace {

using CellStreamTestSupport::waitFor;
using Completion = VectorViewportCompletionResult;

constexpr double radius = 6378137.0;
constexpr int width = 1280;
constexpr int height = 720;

struct ScriptStep {
    double lon;
    double lat;
    double altitude; // metres above the sphere, looking straight down
};

std::vector<ScriptStep> cameraScript(double lon, double lat)
{
    std::vector<ScriptStep> steps;
    // Zoom: nine sphere radii down to 500 m, in even steps of the logarithm.
    const int zoomSteps = 14;
    for (int i = 0; i <= zoomSteps; ++i) {
        const double t = static_cast<double>(i) / zoomSteps;
        steps.push_back({lon, lat, std::exp(std::log(9.0 * radius) * (1.0 - t) + std::log(500.0) * t)});
    }
    // Pan across the antimeridian, near and far.
    for (const double altitude : {150000.0, 2000000.0}) {
        for (const double l : {176.0, 178.5, 179.9, -179.9, -178.5, -176.0}) {
            steps.push_back({l, -17.0, altitude});
        }
    }
    // Over the north pole and down the other side.
    for (const double l : {80.0, 85.0, 89.0, 89.99}) {
        steps.push_back({20.0, l, 1500000.0});
    }
    for (const double l : {89.0, 85.0, 80.0}) {
        steps.push_back({-160.0, l, 1500000.0});
    }
    return steps;
}

// The largest power of two not above x, capped; 0 below half a metre.
double powerOfTwo(double x, double cap)
{
    if (!std::isfinite(x) || x < 0.5) {
        return 0.0;
    }
    double p = 1.0;
    while (p * 2.0 <= x && p < cap) {
        p *= 2.0;
    }
    return std::min(p, cap);
}

// Straight down the eye is `altitude` above the target: a quarter of a
// pixel's ground size at the view centre, 45 degrees vertical field of view.
double expectedViewTolerance(double altitude)
{
    return powerOfTwo(2.0 * altitude * std::tan(M_PI / 8.0) / height / 4.0, 4096.0);
}

double expectedCellTolerance(double altitude, const QJsonArray& bounds)
{
    const double t = std::tan(M_PI / 8.0);
    const double corner = std::sqrt(1.0 + (1.0 + (double(width) / height) * (double(width) / height)) * t * t);
    const double focal = height / (2.0 * t);
    const double camera = powerOfTwo(altitude / corner / 4.0 / (focal * corner + 0.25), 4.0);
    const double south = bounds[1].toDouble();
    const double north = bounds[3].toDouble();
    const double degX = (bounds[2].toDouble() - bounds[0].toDouble()) * std::cos((south + north) / 2.0 * M_PI / 180.0)
        / width;
    const double degY = (north - south) / height;
    const double box = powerOfTwo(std::min(degX, degY) * 111319.49 / 1.4 / 4.0, 4.0);
    return std::min(camera, box);
}

// What the layer shows, to compare before and after a refusal.
struct Shown {
    explicit Shown(const VectorLayerState& layer)
        : mesh(layer.result.mesh)
        , records(layer.result.recordCount)
        , cellMeshes(layer.cellMeshes)
        , loadedViewKey(layer.loadedViewKey)
    {
    }
    bool operator==(const Shown&) const = default;

    std::shared_ptr<VectorRenderMesh> mesh;
    int records;
    std::vector<std::shared_ptr<const VectorRenderMesh>> cellMeshes;
    QString loadedViewKey;
};

TEST(VectorViewportScriptTest, EveryPlanAgreesWithItsCoverageAndRefusalsKeepTheView)
{
    CellStreamTestSupport::LargePoints points;
    CellStreamTestSupport::openLargePoints(points);
    ASSERT_NE(points.dataset, nullptr);
    GDALClose(points.dataset);

    std::vector<VectorLayerState> layers;
    layers.push_back(ViewportTestSupport::registeredLayer(points.path));
    VectorViewportJob job;
    std::optional<VectorViewportJob::Result> delivered;
    job.callback = [&](VectorViewportJob::Result result) { delivered = std::move(result); };

    int actions[4] = {0, 0, 0, 0};
    int refusals = 0;
    int applied = 0;
    const std::vector<ScriptStep> script = cameraScript(points.lon, points.lat);
    for (std::size_t i = 0; i < script.size(); ++i) {
        const ScriptStep& step = script[i];
        SCOPED_TRACE(QStringLiteral("step %1: %2, %3 at %4 m").arg(i).arg(step.lon).arg(step.lat).arg(step.altitude)
                         .toStdString());
        VectorViewportSnapshot snapshot;
        snapshot.camera.target = unitVector(step.lon, step.lat);
        limitPolarDirection(snapshot.camera.target);
        snapshot.camera.distance = step.altitude / radius;
        snapshot.width = width;
        snapshot.height = height;
        snapshot.surfaceHeight = 0.0;
        snapshot.terrainHeightRange = std::pair{0.0, 0.0};
        const QString view = QStringLiteral("view-%1").arg(i);

        VectorLayerState& layer = layers[0];
        const Shown before(layer);
        const VectorViewportPlan plan = planVectorViewport(layer, view, snapshot);
        ASSERT_GE(plan.action, 1);
        ++actions[plan.action];
        // Planning alone never changes what is shown.
        EXPECT_TRUE(Shown(layer) == before);

        const ViewportCoverage coverage = viewportCoverage(
            snapshot, double(width) / height, 0.0, snapshot.terrainHeightRange, std::nullopt);
        ASSERT_EQ(coverage.bounds.size(), 4) << coverage.message.toStdString();
        const double viewTolerance = expectedViewTolerance(step.altitude);
        const QList<QString> queryCells = !coverage.closeUp && !coverage.horizon && viewTolerance <= 64.0
            ? queryCellKeys(coverage.bounds)
            : QList<QString>{};
        if (coverage.closeUp || !queryCells.isEmpty()) {
            ASSERT_EQ(plan.action, VectorViewportPlan::CellView) << plan.action;
            EXPECT_EQ(plan.bounds, coverage.bounds);
            EXPECT_EQ(plan.cellKeys, coverage.closeUp ? QList<QString>{} : queryCells);
            EXPECT_LE(plan.cellKeys.size(), 100);
            if (coverage.closeUp) {
                EXPECT_FALSE(baseQueryCells(plan.bounds).empty());
            }
            EXPECT_EQ(plan.toleranceMetres, expectedCellTolerance(step.altitude, coverage.bounds));
            continue;
        }
        const VectorImportResult& loaded = layer.result;
        if (loaded.overview && !loaded.hasMore && loaded.renderToleranceMetres == viewTolerance
            && (layer.loadedOverviewBounds.isEmpty() || layer.loadedOverviewBounds == coverage.bounds)) {
            // The overview loaded for an earlier view covers this one.
            EXPECT_EQ(plan.action, VectorViewportPlan::StatusOnly);
            EXPECT_TRUE(layer.status.startsWith(QStringLiteral("Density overview: "))) << layer.status.toStdString();
            continue;
        }
        ASSERT_EQ(plan.action, VectorViewportPlan::OverviewQuery) << plan.action;
        EXPECT_EQ(plan.bounds, coverage.bounds);
        EXPECT_EQ(plan.toleranceMetres, viewTolerance);
        EXPECT_EQ(plan.query.value(QStringLiteral("overviewBounds")).toArray(), coverage.bounds);
        EXPECT_EQ(plan.query.value(QStringLiteral("pageSize")).toInt(), 256);
        EXPECT_EQ(layer.status, QStringLiteral("Loading complete source overview through SDK\u2026"));

        // The first page of the overview, as a host runs it.
        delivered.reset();
        ASSERT_TRUE(job.request(ViewportTestSupport::jobInput(layer, view, plan.query)));
        ASSERT_TRUE(waitFor([&] { return delivered.has_value(); }));
        VectorViewportJob::Result result = std::move(*delivered);
        const Completion done = completeVectorViewport(
            layers, std::move(result.import), result.session, result.viewKey, view, result.cancelled, false, nullptr);
        ASSERT_NE(done.outcome, Completion::NotApplied);
        if (done.outcome == Completion::Refused) {
            ++refusals;
            EXPECT_TRUE(Shown(layers[0]) == before) << layers[0].status.toStdString();
            EXPECT_TRUE(layers[0].status.endsWith(QStringLiteral(" Previous view retained.")))
                << layers[0].status.toStdString();
        } else {
            ++applied;
            EXPECT_EQ(layers[0].loadedViewKey, view);
            EXPECT_TRUE(layers[0].result.overview);
            EXPECT_TRUE(layers[0].result.densityGrid);
            EXPECT_LE(layers[0].result.recordCount, 256);
        }
    }
    // The script reaches every kind of plan and both ends of completion.
    EXPECT_GT(actions[VectorViewportPlan::CellView], 0);
    EXPECT_GT(actions[VectorViewportPlan::OverviewQuery], 0);
    EXPECT_GT(actions[VectorViewportPlan::StatusOnly], 0);
    EXPECT_GT(refusals, 0);
    EXPECT_GT(applied, 0);
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
