// 100 point-to-point routes through VantrelViewer_AddShortestRouteLayerBetweenPoints
// (snapping, search and the route layer included) next to boost's
// dijkstra_shortest_paths on the same directed edges. The network is a 100 x 100
// grid of 100 m streets in UTM (19,800 segments, 39,600 directed edges) in a
// GeoPackage made by ogr2ogr; route ends lie on grid nodes, so both sides route
// between the same nodes. Each side reports the sum of its route lengths.
#include "viewer/interop/VantrelViewer.h"
#include "viewer/widget/GisViewer.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kGrid = 100;
constexpr double kStep = 100.0;
constexpr double kX0 = 400000.0;
constexpr double kY0 = 5700000.0;
constexpr int kRoutes = 100;

struct Segment {
    int from;
    int to;
};

struct Network {
    QTemporaryDir dir;
    QString gpkg;
    std::vector<Segment> segments;
    std::vector<std::pair<int, int>> routes; // node numbers i * kGrid + j
    bool ok = false;

    Network()
    {
        for (int i = 0; i < kGrid; ++i) {
            for (int j = 0; j < kGrid; ++j) {
                if (i + 1 < kGrid)
                    segments.push_back({i * kGrid + j, (i + 1) * kGrid + j});
                if (j + 1 < kGrid)
                    segments.push_back({i * kGrid + j, i * kGrid + j + 1});
            }
        }
        std::mt19937 random(777);
        std::uniform_int_distribution<int> node(0, kGrid * kGrid - 1);
        for (int k = 0; k < kRoutes; ++k)
            routes.emplace_back(node(random), node(random));
        ok = write();
    }

    static double x(int node) { return kX0 + (node / kGrid) * kStep; }
    static double y(int node) { return kY0 + (node % kGrid) * kStep; }

    bool write()
    {
        const QString json = dir.filePath(QStringLiteral("grid.geojson"));
        QFile file(json);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            return false;
        QTextStream out(&file);
        out.setRealNumberPrecision(12);
        out << "{\"type\":\"FeatureCollection\",\"features\":[";
        for (size_t k = 0; k < segments.size(); ++k) {
            out << (k ? "," : "") << "{\"type\":\"Feature\",\"properties\":{\"SPEED\":50},"
                << "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[" << x(segments[k].from) << ','
                << y(segments[k].from) << "],[" << x(segments[k].to) << ',' << y(segments[k].to) << "]]}}";
        }
        out << "]}";
        file.close();
        gpkg = dir.filePath(QStringLiteral("grid.gpkg"));
        QProcess process;
        process.start(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("GPKG"), gpkg, json,
                                                  QStringLiteral("-nln"), QStringLiteral("roads"),
                                                  QStringLiteral("-a_srs"), QStringLiteral("EPSG:32633")});
        return process.waitForFinished(120000) && process.exitCode() == 0;
    }
};

const Network& network()
{
    static const Network instance;
    return instance;
}

void* viewer()
{
    static void* handle = [] {
        void* created = VantrelViewer_Create(400, 400);
        const std::wstring path = network().gpkg.toStdWString();
        if (!VantrelViewer_AddLayerFile(created, path.c_str())
            || !VantrelViewer_BuildRoutingGraphForLayer(created, 0, 0.01, true, L"SPEED", L"AD", L"ONEWAY", 50))
            return static_cast<void*>(nullptr);
        return created;
    }();
    return handle;
}

void BM_CApiRoutes100(benchmark::State& state)
{
    void* handle = network().ok ? viewer() : nullptr;
    if (!handle) {
        state.SkipWithError("fixture");
        return;
    }
    auto* widget = static_cast<Vantrel::Viewer::GisViewer*>(handle);
    double length = 0.0;
    int failures = 0;
    for (auto _ : state) {
        length = 0.0;
        failures = 0;
        for (const auto& [from, to] : network().routes) {
            VantrelViewerRouteSummary summary;
            if (VantrelViewer_AddShortestRouteLayerBetweenPoints(handle, Network::x(from), Network::y(from),
                                                                 Network::x(to), Network::y(to), 0, 1.0, 0, nullptr,
                                                                 false, &summary))
                length += summary.distance;
            else
                ++failures;
        }
        state.PauseTiming();
        while (widget->layerCount() > 1)
            widget->removeLayer(0);
        state.ResumeTiming();
    }
    state.counters["length_m"] = length;
    state.counters["failures"] = failures;
    state.counters["edges"] = VantrelViewer_GetRoutingGraphEdgeCount(handle);
}
BENCHMARK(BM_CApiRoutes100)->Unit(benchmark::kMillisecond)->Iterations(5);

using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                         boost::property<boost::edge_weight_t, double>>;

void BM_BoostDijkstraRoutes100(benchmark::State& state)
{
    BoostGraph graph(kGrid * kGrid);
    for (const Segment& segment : network().segments) {
        boost::add_edge(segment.from, segment.to, kStep, graph);
        boost::add_edge(segment.to, segment.from, kStep, graph);
    }
    std::vector<double> distances(boost::num_vertices(graph));
    std::vector<BoostGraph::vertex_descriptor> predecessors(boost::num_vertices(graph));
    double length = 0.0;
    for (auto _ : state) {
        length = 0.0;
        for (const auto& [from, to] : network().routes) {
            boost::dijkstra_shortest_paths(
                graph, from,
                boost::predecessor_map(predecessors.data()).distance_map(distances.data()));
            length += distances[to];
        }
    }
    state.counters["length_m"] = length;
    state.counters["edges"] = static_cast<double>(boost::num_edges(graph));
}
BENCHMARK(BM_BoostDijkstraRoutes100)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
