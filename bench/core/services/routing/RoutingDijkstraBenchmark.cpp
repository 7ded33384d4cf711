// RoutingDijkstra against Boost Graph's dijkstra_shortest_paths on one seeded
// road-like grid of 10^6 nodes: 1,000 routes between random node pairs and one
// search of the whole graph. Boost runs on two of its graph types: the common
// adjacency_list and the compact compressed_sparse_row_graph.
#include "core/services/routing/RoutingDijkstra.h"

#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

using namespace Vantrel::Core::Routing;

namespace {

constexpr int kSide = 1000; // kSide * kSide nodes
constexpr int kPairs = 1000;
constexpr double kDefaultSpeed = 50.0;
constexpr RoutingCostMetric kMetric = RoutingCostMetric::TravelTime;

using AdjacencyGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                             boost::property<boost::edge_weight_t, double>>;
struct CsrEdge {
    double weight;
};
using CsrGraph = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property, CsrEdge>;

// A jittered street grid about 100 m apart: most blocks joined, a few
// missing, arterials every 10th and highways every 50th line, some one-way
// streets and some curved ones (a middle point off the straight line).
RoutingGraph makeRoadGrid()
{
    std::mt19937_64 random(1234567);
    std::uniform_real_distribution<double> jitter(-20.0, 20.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<RoutingPoint> corner(static_cast<size_t>(kSide) * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            corner[static_cast<size_t>(y) * kSide + x] = RoutingPoint(x * 100.0 + jitter(random), y * 100.0 + jitter(random));
        }
    }
    QList<QList<RoutingPoint>> polylines;
    QList<QMap<QString, QVariant>> attributes;
    const auto roadAttributes = [](int line, const char* oneWay) {
        QMap<QString, QVariant> map;
        const int speed = line % 50 == 0 ? 100 : line % 10 == 0 ? 70 : 40;
        map.insert(QStringLiteral("SPEED"), speed);
        if (oneWay) {
            map.insert(QStringLiteral("ONEWAY"), QString::fromLatin1(oneWay));
        }
        return map;
    };
    const auto addRoad = [&](int a, int b, int line) {
        if (unit(random) < 0.05 && line % 10 != 0) {
            return; // missing block
        }
        const RoutingPoint& from = corner[static_cast<size_t>(a)];
        const RoutingPoint& to = corner[static_cast<size_t>(b)];
        QList<RoutingPoint> points { from };
        if (unit(random) < 0.3) {
            points.append(RoutingPoint((from.x + to.x) / 2 + jitter(random), (from.y + to.y) / 2 + jitter(random)));
        }
        points.append(to);
        const double pick = unit(random);
        polylines.append(points);
        attributes.append(roadAttributes(line, pick < 0.05 ? "F" : pick < 0.1 ? "T" : nullptr));
    };
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const int id = y * kSide + x;
            if (x + 1 < kSide) {
                addRoad(id, id + 1, y);
            }
            if (y + 1 < kSide) {
                addRoad(id, id + kSide, x);
            }
        }
    }
    RoutingGraph graph;
    graph.buildFromPolylines(polylines, attributes, 1.0, true, false, 1.0);
    return graph;
}

double travelTime(const RoutingEdge& edge)
{
    const double speed = edge.speedKmh > 0.0 ? edge.speedKmh : kDefaultSpeed;
    return edge.distance / (speed * 1000.0 / 3600.0);
}

struct Fixture {
    RoutingGraph graph;
    AdjacencyGraph adjacency;
    CsrGraph csr;
    std::vector<std::pair<int, int>> pairs;

    Fixture()
        : graph(makeRoadGrid())
        , adjacency(static_cast<size_t>(graph.nodeCount()))
    {
        const auto nodeCount = static_cast<size_t>(graph.nodeCount());
        std::vector<std::pair<size_t, size_t>> ends;
        std::vector<CsrEdge> weights;
        for (const RoutingEdge& edge : graph.edges()) {
            boost::add_edge(static_cast<size_t>(edge.from), static_cast<size_t>(edge.to), travelTime(edge), adjacency);
            ends.emplace_back(static_cast<size_t>(edge.from), static_cast<size_t>(edge.to));
            weights.push_back({ travelTime(edge) });
        }
        csr = CsrGraph(boost::edges_are_unsorted_multi_pass, ends.begin(), ends.end(), weights.begin(), nodeCount);
        std::mt19937 random(42);
        std::uniform_int_distribution<int> any(0, graph.nodeCount() - 1);
        for (int i = 0; i < kPairs; ++i) {
            pairs.emplace_back(any(random), any(random));
        }
        // Our search tables are built on first use; build them here, outside the timings.
        RoutingDijkstra::shortestRoute(graph, 0, 0, kMetric, kDefaultSpeed);
    }
};

const Fixture& fixture()
{
    static const Fixture instance;
    return instance;
}

struct TargetReached { };

template <typename Vertex>
struct StopAtTarget : boost::default_dijkstra_visitor {
    Vertex target;
    explicit StopAtTarget(Vertex t)
        : target(t)
    {
    }
    template <typename Graph>
    void examine_vertex(Vertex u, const Graph&)
    {
        if (u == target) {
            throw TargetReached();
        }
    }
};

// One boost route: search until the target is settled, then walk the predecessors.
template <typename Graph, typename WeightMap>
size_t boostRoute(const Graph& graph, WeightMap weights, size_t from, size_t to, std::vector<double>& distances,
                  std::vector<size_t>& predecessors)
{
    try {
        const auto index = boost::get(boost::vertex_index, graph);
        boost::dijkstra_shortest_paths(graph, from,
                                       boost::weight_map(weights)
                                           .distance_map(boost::make_iterator_property_map(distances.begin(), index))
                                           .predecessor_map(boost::make_iterator_property_map(predecessors.begin(), index))
                                           .visitor(StopAtTarget<size_t>(to)));
    } catch (const TargetReached&) {
    }
    if (distances[to] == std::numeric_limits<double>::max()) {
        return 0;
    }
    std::vector<size_t> path { to };
    for (size_t v = to; v != from; v = predecessors[v]) {
        path.push_back(predecessors[v]);
    }
    return path.size();
}

void BM_Routes_Vantrel(benchmark::State& state)
{
    const Fixture& f = fixture();
    size_t found = 0;
    for (auto _ : state) {
        for (const auto& [from, to] : f.pairs) {
            const RoutingRoute route = RoutingDijkstra::shortestRoute(f.graph, from, to, kMetric, kDefaultSpeed);
            found += route.found ? 1 : 0;
            benchmark::DoNotOptimize(route.cost);
        }
    }
    state.counters["routes"] = kPairs;
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

template <typename Graph, typename WeightMap>
void runBoostRoutes(benchmark::State& state, const Graph& graph, WeightMap weights)
{
    const Fixture& f = fixture();
    std::vector<double> distances(boost::num_vertices(graph));
    std::vector<size_t> predecessors(boost::num_vertices(graph));
    size_t found = 0;
    for (auto _ : state) {
        for (const auto& [from, to] : f.pairs) {
            const size_t length = boostRoute(graph, weights, static_cast<size_t>(from), static_cast<size_t>(to),
                                             distances, predecessors);
            found += length > 0 ? 1 : 0;
            benchmark::DoNotOptimize(length);
        }
    }
    state.counters["routes"] = kPairs;
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_Routes_BoostAdjacencyList(benchmark::State& state)
{
    const Fixture& f = fixture();
    runBoostRoutes(state, f.adjacency, boost::get(boost::edge_weight, f.adjacency));
}

void BM_Routes_BoostCsr(benchmark::State& state)
{
    const Fixture& f = fixture();
    runBoostRoutes(state, f.csr, boost::get(&CsrEdge::weight, f.csr));
}

void BM_FullSearch_Vantrel(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state) {
        const RoutingDijkstraResult result = RoutingDijkstra::run(f.graph, 0, -1, kMetric, kDefaultSpeed);
        benchmark::DoNotOptimize(result.costs.size());
    }
}

template <typename Graph, typename WeightMap>
void runBoostFullSearch(benchmark::State& state, const Graph& graph, WeightMap weights)
{
    std::vector<double> distances(boost::num_vertices(graph));
    std::vector<size_t> predecessors(boost::num_vertices(graph));
    for (auto _ : state) {
        const auto index = boost::get(boost::vertex_index, graph);
        boost::dijkstra_shortest_paths(graph, size_t(0),
                                       boost::weight_map(weights)
                                           .distance_map(boost::make_iterator_property_map(distances.begin(), index))
                                           .predecessor_map(boost::make_iterator_property_map(predecessors.begin(), index)));
        benchmark::DoNotOptimize(distances.data());
    }
}

void BM_FullSearch_BoostAdjacencyList(benchmark::State& state)
{
    const Fixture& f = fixture();
    runBoostFullSearch(state, f.adjacency, boost::get(boost::edge_weight, f.adjacency));
}

void BM_FullSearch_BoostCsr(benchmark::State& state)
{
    const Fixture& f = fixture();
    runBoostFullSearch(state, f.csr, boost::get(&CsrEdge::weight, f.csr));
}

// The first search on a graph builds its compact search tables; this is that one-off cost.
void BM_SearchTablesBuild_Vantrel(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        RoutingGraph copy = f.graph;
        copy.addNode(RoutingNode()); // a change drops the shared tables
        state.ResumeTiming();
        const RoutingRoute route = RoutingDijkstra::shortestRoute(copy, 0, 0, kMetric, kDefaultSpeed);
        benchmark::DoNotOptimize(route.cost);
        state.PauseTiming();
        copy = RoutingGraph();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_Routes_Vantrel)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Routes_BoostAdjacencyList)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Routes_BoostCsr)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_FullSearch_Vantrel)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FullSearch_BoostAdjacencyList)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FullSearch_BoostCsr)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SearchTablesBuild_Vantrel)->Unit(benchmark::kMillisecond)->Iterations(3);
