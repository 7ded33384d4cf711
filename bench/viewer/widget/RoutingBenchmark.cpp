// Road graph build and 100 point-to-point routes on a generated 100 x 100
// grid of 100 m road segments (19,800 segments, 39,600 directed edges) in a
// GeoPackage: the map viewer's routing against networkx 2.8 and QGIS 3.22 on
// the same file (routing_*_peer.py, timed inside the child processes;
// interpreter start not counted). Route points lie on grid nodes so every side routes between
// the same nodes; the sums of the route lengths are reported as counters.
#include "PeerProcess.h"
#include "RoadGrid.h"
#include "viewer/widget/GisViewer.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#ifndef VANTREL_BENCH_SOURCE_DIR
#define VANTREL_BENCH_SOURCE_DIR "."
#endif

namespace {

using Vantrel::Core::Routing::RoutingCostMetric;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Bench::RoadGrid;
using Vantrel::Viewer::GisViewer;
using Vantrel::Viewer::GisViewerRoutingBuildOptions;

constexpr int kRoutes = 100;

struct Grid {
    QTemporaryDir dir;
    QString gpkg;
    QString pairs;
    std::vector<std::pair<GisShapePoint, GisShapePoint>> routes;
    bool ok = false;

    Grid()
    {
        gpkg = dir.filePath(QStringLiteral("grid.gpkg"));
        pairs = dir.filePath(QStringLiteral("pairs.txt"));
        ok = writeGrid(gpkg) && writePairs();
    }

    // Speeds of 30 to 90 drawn per segment.
    static bool writeGrid(const QString& path)
    {
        std::mt19937 random(4242);
        std::uniform_int_distribution<int> speeds(3, 9);
        std::vector<double> speed(RoadGrid::SegmentCount);
        for (double& value : speed)
            value = speeds(random) * 10.0;
        return Vantrel::Bench::writeRoadGridGeoPackage(path, speed);
    }

    bool writePairs()
    {
        QFile file(pairs);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            return false;
        QTextStream out(&file);
        out.setRealNumberPrecision(17);
        std::mt19937 random(777);
        std::uniform_int_distribution<int> cell(0, RoadGrid::Size - 1);
        for (int k = 0; k < kRoutes; ++k) {
            const GisShapePoint a(RoadGrid::X0 + cell(random) * RoadGrid::Step,
                                  RoadGrid::Y0 + cell(random) * RoadGrid::Step);
            const GisShapePoint b(RoadGrid::X0 + cell(random) * RoadGrid::Step,
                                  RoadGrid::Y0 + cell(random) * RoadGrid::Step);
            routes.emplace_back(a, b);
            out << a.x() << ' ' << a.y() << ' ' << b.x() << ' ' << b.y() << '\n';
        }
        return true;
    }
};

const Grid& grid()
{
    static const Grid instance;
    return instance;
}

GisViewer& viewer()
{
    static std::unique_ptr<GisViewer> instance = [] {
        auto v = std::make_unique<GisViewer>();
        v->resize(400, 400);
        QString error;
        v->addLayerFromPath(grid().gpkg, &error);
        return v;
    }();
    return *instance;
}

GisViewerRoutingBuildOptions buildOptions()
{
    GisViewerRoutingBuildOptions options;
    options.snapTolerance = 0.01;
    return options;
}

void BM_ViewerRoutingGraphBuild(benchmark::State& state)
{
    if (!grid().ok || viewer().layerCount() != 1) {
        state.SkipWithError("fixture");
        return;
    }
    for (auto _ : state) {
        if (!viewer().buildRoutingGraphForLayer(0, buildOptions())) {
            state.SkipWithError("build failed");
            return;
        }
    }
    state.counters["nodes"] = viewer().routingGraphNodeCount();
    state.counters["edges"] = viewer().routingGraphEdgeCount();
}
BENCHMARK(BM_ViewerRoutingGraphBuild)->Unit(benchmark::kMillisecond);

void BM_ViewerRoutes100(benchmark::State& state)
{
    if (!grid().ok || viewer().layerCount() != 1 || !viewer().buildRoutingGraphForLayer(0, buildOptions())) {
        state.SkipWithError("fixture");
        return;
    }
    double length = 0.0;
    for (auto _ : state) {
        length = 0.0;
        for (const auto& [a, b] : grid().routes)
            length += viewer().shortestRouteBetweenPoints(a, b, RoutingCostMetric::Distance, 1.0, 0.0)
                          .route.totalDistance;
    }
    state.counters["length_m"] = length;
}
BENCHMARK(BM_ViewerRoutes100)->Unit(benchmark::kMillisecond);

// One run of a peer script; its own timings become the manual times below.
QJsonObject runPeer(const char* script)
{
    QString error;
    const QJsonObject result = Vantrel::Bench::runPythonPeerJson(
        QStringLiteral(VANTREL_BENCH_SOURCE_DIR "/") + QLatin1String(script),
        {grid().gpkg, grid().pairs, QStringLiteral("roads")}, 600000, &error);
    if (result.isEmpty())
        qWarning("%s", qPrintable(error));
    return result;
}

const QJsonObject& networkxRun()
{
    static const QJsonObject result = runPeer("routing_networkx_peer.py");
    return result;
}

const QJsonObject& qgisRun()
{
    static const QJsonObject result = runPeer("routing_qgis_peer.py");
    return result;
}

void reportPeer(benchmark::State& state, const QJsonObject& run, const char* key)
{
    if (run.isEmpty()) {
        state.SkipWithError("peer failed");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(run.value(QLatin1String(key)).toDouble());
    state.counters["length_m"] = run.value(QStringLiteral("length")).toDouble();
    state.counters["edges"] = run.value(QStringLiteral("edges")).toDouble();
}

void BM_NetworkxGraphBuild(benchmark::State& state)
{
    reportPeer(state, networkxRun(), "build");
}
BENCHMARK(BM_NetworkxGraphBuild)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_NetworkxRoutes100(benchmark::State& state)
{
    reportPeer(state, networkxRun(), "routes");
}
BENCHMARK(BM_NetworkxRoutes100)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// QGIS builds its graph with the route points tied in, so its build includes
// the snapping that the viewer does per route.
void BM_QgisGraphBuild(benchmark::State& state)
{
    reportPeer(state, qgisRun(), "build");
}
BENCHMARK(BM_QgisGraphBuild)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_QgisRoutes100(benchmark::State& state)
{
    reportPeer(state, qgisRun(), "routes");
}
BENCHMARK(BM_QgisRoutes100)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
