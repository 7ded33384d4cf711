// A scripted camera path of 200 views over a streamed layer of the
// million-point GeoPackage: each view planned, a cell plan streamed to its
// end through a cell stream (pages of 1,024), an overview plan run through a
// viewport job into completion; cold (new session) and warm (second pass
// over the same session). Beside it the same plans read the plain OGR way:
// every planned cell through a rectangle filter, its points transformed to
// WGS84 with OSR.

#include "globe/vector/SphereGeometry.h"
#include "globe/vector/VectorCellKeys.h"
#include "globe/cells/VectorCellStream.h"
#include "globe/cells/VectorLayerState.h"
#include "globe/cells/VectorSourceLayerPreparation.h"
#include "globe/cells/VectorViewportCompletion.h"
#include "globe/cells/VectorViewportJob.h"
#include "globe/cells/VectorViewportPlan.h"
#include "globe/vector/VectorImport.h"

#include "GlobeVectorFixtures.h"
#include "StreamViewBenchSupport.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdio>
#include <optional>

namespace {

using namespace Vantrel3D::GlobeRuntime;

constexpr double radiusMetres = 6378137.0;

struct PathFixture {
    QString path;
    std::vector<VectorViewportSnapshot> views;
};

VectorViewportSnapshot lookDown(double lon, double lat, double altitude)
{
    VectorViewportSnapshot snapshot;
    snapshot.camera.target = unitVector(lon, lat);
    snapshot.camera.distance = altitude / radiusMetres;
    snapshot.width = 1280;
    snapshot.height = 720;
    snapshot.surfaceHeight = 0.0;
    snapshot.terrainHeightRange = std::pair{0.0, 0.0};
    return snapshot;
}

// A zoom from nine sphere radii (overviews) to close-ups down to 800 m over
// the first record, a pan of 170 views at 800 m across its cluster and a
// zoom back out. Mid-range views, whose coarse cells hold most of the
// cluster, are left out: their loads are refused by the residency budget.
const PathFixture& pathFixture()
{
    static const PathFixture fixture = [] {
        PathFixture made;
        GDALAllRegister();
        QString error;
        made.path = GlobeVectorFixtures::largeGeoPackage(&error);
        GDALDatasetH dataset = made.path.isEmpty()
            ? nullptr
            : GDALOpenEx(made.path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        if (dataset == nullptr) {
            std::fprintf(stderr, "no fixture: %s\n", error.toUtf8().constData());
            return made;
        }
        OGRLayerH layer = GDALDatasetGetLayer(dataset, GlobeVectorFixtures::pointsLayer);
        OGR_L_ResetReading(layer);
        double lon = 0.0;
        double lat = 0.0;
        if (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            lon = OGR_G_GetX(OGR_F_GetGeometryRef(feature), 0);
            lat = OGR_G_GetY(OGR_F_GetGeometryRef(feature), 0);
            OGR_F_Destroy(feature);
        }
        GDALClose(dataset);
        // Overviews from nine sphere radii down to 800 km, then close-ups.
        for (int i = 0; i < 10; ++i) {
            made.views.push_back(lookDown(lon, lat, 9.0 * radiusMetres * std::pow(800000.0 / (9.0 * radiusMetres), i / 9.0)));
        }
        for (int i = 0; i < 10; ++i) {
            made.views.push_back(lookDown(lon, lat, 4000.0 * std::pow(800.0 / 4000.0, i / 9.0)));
        }
        for (int i = 0; i < 170; ++i) {
            made.views.push_back(lookDown(lon + 0.002 * (i % 34) - 0.03, lat + 0.006 * (i / 34) - 0.012, 800.0));
        }
        for (const double altitude : {1200.0, 1600.0, 2400.0, 3200.0, 4000.0, 8e5, 1.6e6, 3.2e6, 6.4e6, 1.28e7}) {
            made.views.push_back(lookDown(lon, lat, altitude));
        }
        return made;
    }();
    return fixture;
}

std::optional<VectorLayerState> registeredLayer()
{
    const std::atomic<bool> cancel{false};
    VectorImportResult registered = importVector(pathFixture().path, GlobeVectorFixtures::pointsLayer, QString(),
        cancel, QJsonObject{{QStringLiteral("autoViewport"), true}}, nullptr, nullptr, nullptr, nullptr);
    std::optional<VectorLayerState> layer = prepareVectorSourceLayer(
        std::move(registered), GlobeVectorFixtures::pointsLayer, QString(), QColor(0x33, 0x66, 0x99));
    if (layer) {
        layer->layerId = QStringLiteral("points");
    }
    return layer;
}

// The cells a cell plan streams: its query cells, or the fine cells of a
// close-up's bounds.
QList<QString> planCells(const VectorViewportPlan& plan)
{
    return plan.cellKeys.isEmpty() ? cellKeysForBounds(plan.bounds) : plan.cellKeys;
}

struct PassTotals {
    std::int64_t views = 0;
    std::int64_t pages = 0;
    std::int64_t features = 0;
    std::int64_t overviews = 0;
    std::int64_t refusedOverviews = 0; // completion kept the previous view
    std::int64_t failedViews = 0; // cell loads the stream refused
    double overviewSeconds = 0.0;
    double cellSeconds = 0.0;
};

// One pass of the path over the host's layer, stream and job.
struct PathHost {
    std::vector<VectorLayerState> layers;
    VectorCellStream stream{nullptr, 16777216, 1024};
    VectorViewportJob job;
    QString lastRefusal; // the first overview failure, for the report

    void runPass(const QString& prefix, PassTotals& totals)
    {
        const PathFixture& fixture = pathFixture();
        for (std::size_t i = 0; i < fixture.views.size(); ++i) {
            const QString view = prefix + QString::number(i);
            VectorLayerState& layer = layers[0];
            const VectorViewportPlan plan = planVectorViewport(layer, view, fixture.views[i]);
            ++totals.views;
            QElapsedTimer timer;
            timer.start();
            if (plan.action == VectorViewportPlan::CellView) {
                streamCells(layer, planCells(plan), totals);
                totals.cellSeconds += timer.nsecsElapsed() / 1e9;
            } else if (plan.action == VectorViewportPlan::OverviewQuery) {
                runOverview(layer, view, plan.query, totals);
                totals.overviewSeconds += timer.nsecsElapsed() / 1e9;
            }
        }
    }

    void streamCells(VectorLayerState& layer, const QList<QString>& cells, PassTotals& totals)
    {
        std::optional<QString> finished;
        QEventLoop loop;
        stream.pageLoaded = [&](std::uint64_t, const QString&) { ++totals.pages; };
        stream.loadFinished = [&](std::uint64_t, const QString& message) {
            finished = message;
            loop.quit();
        };
        stream.setView(pathFixture().path, GlobeVectorFixtures::pointsLayer, QString(), layer.result.settings, cells,
            layer.result.session);
        if (!finished) {
            loop.exec();
        }
        stream.pageLoaded = nullptr;
        stream.loadFinished = nullptr;
        if (!finished->isEmpty()) {
            ++totals.failedViews;
            return;
        }
        for (const QString& key : stream.desiredCells()) {
            if (const auto snapshot = stream.residency().entries.value(key).snapshot) {
                totals.features += snapshot->recordCount;
            }
        }
    }

    void runOverview(VectorLayerState& layer, const QString& view, const QJsonObject& query, PassTotals& totals)
    {
        std::optional<VectorViewportJob::Result> delivered;
        QEventLoop loop;
        job.callback = [&](VectorViewportJob::Result result) {
            delivered = std::move(result);
            loop.quit();
        };
        VectorViewportJob::Input input;
        input.path = pathFixture().path;
        input.viewKey = view;
        input.layerIndex = GlobeVectorFixtures::pointsLayer;
        input.settings = query;
        input.session = layer.result.session;
        input.cursor = layer.result.cursor;
        job.request(std::move(input));
        if (!delivered) {
            loop.exec();
        }
        job.callback = nullptr;
        ++totals.overviews;
        ++totals.pages;
        totals.features += delivered->import.recordCount;
        const VectorViewportCompletionResult done = completeVectorViewport(layers, std::move(delivered->import),
            delivered->session, delivered->viewKey, view, delivered->cancelled, false, nullptr);
        if (done.outcome == VectorViewportCompletionResult::Refused) {
            ++totals.refusedOverviews;
            if (lastRefusal.isEmpty()) {
                lastRefusal = layers[0].status;
            }
        }
    }
};

void reportTotals(benchmark::State& state, const PassTotals& totals)
{
    using benchmark::Counter;
    state.counters["views"] = Counter(static_cast<double>(totals.views), Counter::kIsRate);
    state.counters["pages"] = Counter(static_cast<double>(totals.pages), Counter::kIsRate);
    state.counters["features"] = Counter(static_cast<double>(totals.features), Counter::kIsRate);
    state.counters["overviewViews"] = Counter(static_cast<double>(totals.overviews), Counter::kAvgIterations);
    state.counters["refusedOverviews"] = Counter(static_cast<double>(totals.refusedOverviews), Counter::kAvgIterations);
    state.counters["failedViews"] = Counter(static_cast<double>(totals.failedViews), Counter::kAvgIterations);
    // Wall time of the cell views (what the OGR peer reads) and of the
    // overview views, which the peer has no part of.
    state.counters["cellSeconds"] = Counter(totals.cellSeconds, Counter::kAvgIterations);
    state.counters["overviewSeconds"] = Counter(totals.overviewSeconds, Counter::kAvgIterations);
}

void BM_ViewportPathCold(benchmark::State& state)
{
    if (pathFixture().views.empty()) {
        state.SkipWithError("no fixture");
        return;
    }
    PassTotals totals;
    int pass = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<PathHost>();
        std::optional<VectorLayerState> layer = registeredLayer();
        if (!layer) {
            state.SkipWithError("the source does not register");
            break;
        }
        host->layers.push_back(std::move(*layer));
        state.ResumeTiming();
        host->runPass(QStringLiteral("cold-%1-").arg(pass++), totals);
        if (!host->lastRefusal.isEmpty() && pass == 1) {
            std::fprintf(stderr, "overview refused: %s\n", host->lastRefusal.toUtf8().constData());
        }
        state.PauseTiming();
        host.reset();
        state.ResumeTiming();
    }
    reportTotals(state, totals);
}
BENCHMARK(BM_ViewportPathCold)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ViewportPathWarm(benchmark::State& state)
{
    std::optional<VectorLayerState> layer = pathFixture().views.empty() ? std::nullopt : registeredLayer();
    if (!layer) {
        state.SkipWithError("no fixture");
        return;
    }
    PathHost host;
    host.layers.push_back(std::move(*layer));
    PassTotals first;
    host.runPass(QStringLiteral("first-"), first);
    PassTotals totals;
    int pass = 0;
    for (auto _ : state) {
        host.runPass(QStringLiteral("warm-%1-").arg(pass++), totals);
    }
    reportTotals(state, totals);
}
BENCHMARK(BM_ViewportPathWarm)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The cells of every cell plan of the path, as a fresh layer plans them.
std::vector<QList<QString>> plannedCells()
{
    std::vector<QList<QString>> cells;
    std::optional<VectorLayerState> layer = registeredLayer();
    if (!layer) {
        return cells;
    }
    const PathFixture& fixture = pathFixture();
    for (std::size_t i = 0; i < fixture.views.size(); ++i) {
        const VectorViewportPlan plan = planVectorViewport(*layer, QString::number(i), fixture.views[i]);
        if (plan.action == VectorViewportPlan::CellView) {
            cells.push_back(planCells(plan));
        }
    }
    return cells;
}

void BM_OgrPeerPath(benchmark::State& state)
{
    const std::vector<QList<QString>> plans = pathFixture().views.empty() ? std::vector<QList<QString>>{} : plannedCells();
    GDALDatasetH dataset = plans.empty()
        ? nullptr
        : GDALOpenEx(pathFixture().path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (dataset == nullptr) {
        state.SkipWithError("no fixture");
        return;
    }
    OGRLayerH layer = GDALDatasetGetLayer(dataset, GlobeVectorFixtures::pointsLayer);
    OGRSpatialReferenceH source = OSRClone(OGR_L_GetSpatialRef(layer));
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(wgs84, 4326);
    OSRSetAxisMappingStrategy(source, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(source, wgs84);
    PassTotals totals;
    for (auto _ : state) {
        for (const QList<QString>& cells : plans) {
            ++totals.views;
            for (const QString& key : cells) {
                ++totals.pages;
                totals.features += CellBenchSupport::ogrReadCell(layer, key, transform);
            }
        }
    }
    reportTotals(state, totals);
    state.counters["cellPlans"] = static_cast<double>(plans.size());
    OCTDestroyCoordinateTransformation(transform);
    OSRDestroySpatialReference(wgs84);
    OSRDestroySpatialReference(source);
    GDALClose(dataset);
}
BENCHMARK(BM_OgrPeerPath)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
