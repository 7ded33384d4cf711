// 100 point-to-point routes through VantrelViewer_AddShortestRouteLayerBetweenPoints
// (snapping, search and the route layer included) next to boost's
// dijkstra_shortest_paths on the same directed edges. The network is a 100 x 100
// grid of 100 m streets in UTM (19,800 segments, 39,600 directed edges) in a
// GeoPackage written with GDAL; route ends lie on grid nodes, so both sides route
// between the same nodes. Each side reports the sum of its route lengths.
#include "RoadGrid.h"
#include "viewer/interop/VantrelViewer.h"
#include "viewer/widget/GisViewer.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <random>
#include <string>
#include <vector>

namespace {

using Vantrel::Bench::RoadGrid;

constexpr int kRoutes = 100;

struct Network {
    QTemporaryDir dir;
    QString gpkg;
    std::vector<RoadGrid::Segment> segments = RoadGrid::segments();
    std::vector<std::pair<int, int>> routes; // node numbers
    bool ok = false;

    Network()
    {
        std::mt19937 random(777);
        std::uniform_int_distribution<int> node(0, RoadGrid::Size * RoadGrid::Size - 1);
        for (int k = 0; k < kRoutes; ++k)
            routes.emplace_back(node(random), node(random));
        gpkg = dir.filePath(QStringLiteral("grid.gpkg"));
        ok = Vantrel::Bench::writeRoadGridGeoPackage(gpkg, std::vector<double>(segments.size(), 50.0));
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
            if (VantrelViewer_AddShortestRouteLayerBetweenPoints(handle, RoadGrid::x(from), RoadGrid::y(from),
                                                                 RoadGrid::x(to), RoadGrid::y(to), 0, 1.0, 0, nullptr,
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
    BoostGraph graph(RoadGrid::Size * RoadGrid::Size);
    for (const RoadGrid::Segment& segment : network().segments) {
        boost::add_edge(segment.from, segment.to, RoadGrid::Step, graph);
        boost::add_edge(segment.to, segment.from, RoadGrid::Step, graph);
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
