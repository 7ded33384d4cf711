#include "core/services/routing/RoutingDijkstra.h"

#include "core/services/routing/RoutingEdgeCost.h"
#include "core/services/routing/RoutingSearch.h"
#include "core/services/routing/RoutingSearchIndex.h"

#include <algorithm>
#include <limits>

namespace Vantrel::Core::Routing {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A search needs an existing source, and an existing target unless it is negative.
bool endpointsExist(const RoutingGraph& graph, int source, int target)
{
    return graph.findNode(source) && (target < 0 || graph.findNode(target));
}

int targetVertex(const RoutingSearchIndex& index, int target)
{
    return target >= 0 ? index.vertexOf(target) : -1;
}

// One reached node as the result tables store it, with the hash-table span
// its id falls into.
struct ReachedRow {
    qint32 id;
    qint32 previousNode;
    qint32 previousEdge;
    quint32 span;
    double cost;
};

// One stable counting pass over `width` bits of the span, from `source` into `target`.
void radixPass(const std::vector<ReachedRow>& source, std::vector<ReachedRow>& target, unsigned shift,
               unsigned width)
{
    const quint32 mask = (quint32(1) << width) - 1;
    std::vector<size_t> start((size_t(1) << width) + 1, 0);
    for (const ReachedRow& row : source) {
        ++start[((row.span >> shift) & mask) + 1];
    }
    for (size_t i = 1; i < start.size(); ++i) {
        start[i] += start[i - 1];
    }
    for (const ReachedRow& row : source) {
        target[start[(row.span >> shift) & mask]++] = row;
    }
}

// The rows of a large search, sorted by the span of the hash tables (all
// reserved for bucketCount / 2 entries) that their ids land in. Filling the
// tables in this order sweeps their memory nearly sequentially instead of
// missing the cache on every insert; any order gives the same tables.
std::vector<ReachedRow> rowsInTableOrder(const RoutingSearchIndex& index, const RoutingSearch& search,
                                         size_t rowCount, size_t bucketCount)
{
    constexpr unsigned kSpanShift = 7; // 128 buckets per span
    unsigned spanBits = 0;
    while ((size_t(1) << (spanBits + kSpanShift)) < bucketCount) {
        ++spanBits;
    }
    const size_t seed = QHashSeed::globalSeed();
    std::vector<ReachedRow> rows;
    rows.reserve(rowCount);
    // Vertex order reads the search tables front to back.
    for (int vertex = 0; vertex < index.vertexCount(); ++vertex) {
        if (!search.reached(vertex)) {
            continue;
        }
        const qint32 id = index.idOf(vertex);
        const int previous = search.previousVertex(vertex);
        const size_t bucket = qHash(id, seed) & (bucketCount - 1);
        rows.push_back({ id, previous >= 0 ? index.idOf(previous) : -1, search.previousEdgeId(vertex),
                         static_cast<quint32>(bucket >> kSpanShift), search.cost(vertex) });
    }
    // Two narrow passes stay cache-friendly where one wide scatter would not.
    std::vector<ReachedRow> scratch(rows.size());
    const unsigned low = spanBits / 2;
    radixPass(rows, scratch, 0, low);
    radixPass(scratch, rows, low, spanBits - low);
    return rows;
}

} // namespace

std::shared_ptr<const RoutingSearchIndex> RoutingDijkstra::searchIndexOf(const RoutingGraph& graph)
{
    return graph.searchIndex();
}

RoutingDijkstraResult RoutingDijkstra::run(const RoutingGraph& graph, int source, int target,
                                           RoutingCostMetric metric, double defaultSpeedKmh)
{
    RoutingDijkstraResult result;
    result.source = source;
    if (!endpointsExist(graph, source, target)) {
        return result;
    }
    const std::shared_ptr<const RoutingSearchIndex> index = searchIndexOf(graph);
    const int sourceVertex = index->vertexOf(source);
    RoutingSearch search(*index, metric, defaultSpeedKmh);
    search.run(sourceVertex, targetVertex(*index, target));

    const std::vector<qint32>& reached = search.reachedVertices();
    const auto count = static_cast<qsizetype>(reached.size());
    result.costs.reserve(count);
    result.previousNode.reserve(count);
    result.previousEdge.reserve(count);
    if (count > (qsizetype(1) << 15)) {
        const std::vector<ReachedRow> rows = rowsInTableOrder(*index, search, reached.size(),
                                                              static_cast<size_t>(result.costs.capacity()) * 2);
        for (const ReachedRow& row : rows) {
            result.costs.emplace(row.id, row.cost);
            if (row.id != source) {
                result.previousNode.emplace(row.id, row.previousNode);
                result.previousEdge.emplace(row.id, row.previousEdge);
            }
        }
        return result;
    }
    for (const qint32 vertex : reached) {
        const int id = index->idOf(vertex);
        result.costs.emplace(id, search.cost(vertex));
        if (vertex != sourceVertex) {
            result.previousNode.emplace(id, index->idOf(search.previousVertex(vertex)));
            result.previousEdge.emplace(id, search.previousEdgeId(vertex));
        }
    }
    return result;
}

QList<int> RoutingDijkstra::extractNodePath(const RoutingDijkstraResult& result, int node)
{
    if (!result.costs.contains(node)) {
        return {};
    }
    if (node == result.source) {
        return { node };
    }
    // A predecessor chain is never longer than the number of reached nodes;
    // the bound keeps a hand-made, cyclic result from looping.
    const qsizetype bound = result.costs.size() + 1;
    qsizetype steps = 0;
    QList<int> path { node };
    int current = node;
    while (current != result.source) {
        const auto previous = result.previousNode.constFind(current);
        if (previous == result.previousNode.constEnd() || ++steps > bound) {
            return {};
        }
        current = previous.value();
        path.append(current);
    }
    std::reverse(path.begin(), path.end());
    return path;
}

QList<RoutingPoint> RoutingDijkstra::pathToGeometry(const RoutingGraph& graph, const QList<int>& nodePath)
{
    QList<RoutingPoint> geometry;
    if (nodePath.isEmpty()) {
        return geometry;
    }
    if (const RoutingNode* first = graph.findNode(nodePath.first())) {
        geometry.append(first->position);
    }
    for (qsizetype i = 1; i < nodePath.size(); ++i) {
        const RoutingEdge* edge = graph.findEdge(nodePath.at(i - 1), nodePath.at(i));
        if (!edge || edge->geometry.size() <= 1) {
            if (const RoutingNode* node = graph.findNode(nodePath.at(i))) {
                geometry.append(node->position);
            }
            continue;
        }
        // Joint points shared by consecutive edges appear once.
        const bool skipFirst = !geometry.isEmpty() && edge->geometry.first() == geometry.last();
        geometry.append(edge->geometry.mid(skipFirst ? 1 : 0));
    }
    return geometry;
}

QList<int> RoutingDijkstra::shortestNodePath(const RoutingGraph& graph, int from, int to, double* cost,
                                             RoutingCostMetric metric, double defaultSpeedKmh)
{
    QList<int> path;
    double pathCost = kInfinity;
    if (endpointsExist(graph, from, to)) {
        const std::shared_ptr<const RoutingSearchIndex> index = searchIndexOf(graph);
        RoutingSearch search(*index, metric, defaultSpeedKmh);
        search.run(index->vertexOf(from), targetVertex(*index, to));
        // A negative target still names a vertex when a dangling edge leads to it.
        const int toVertex = index->vertexOf(to);
        if (toVertex >= 0 && search.reached(toVertex)) {
            pathCost = search.cost(toVertex);
            path = search.nodePathTo(toVertex);
        }
    }
    if (cost) {
        *cost = pathCost;
    }
    return path;
}

RoutingRoute RoutingDijkstra::shortestRoute(const RoutingGraph& graph, int from, int to, RoutingCostMetric metric,
                                            double defaultSpeedKmh)
{
    RoutingRoute route;
    route.nodePath = shortestNodePath(graph, from, to, nullptr, metric, defaultSpeedKmh);
    if (route.nodePath.isEmpty()) {
        route.found = false;
        route.message = QStringLiteral("No route found.");
        route.cost = kInfinity;
        return route;
    }
    route.geometry = pathToGeometry(graph, route.nodePath);
    // Totals come from the first edge between two path nodes, as the
    // geometry does, even where a parallel edge was the cheaper one.
    for (qsizetype i = 1; i < route.nodePath.size(); ++i) {
        const RoutingEdge* edge = graph.findEdge(route.nodePath.at(i - 1), route.nodePath.at(i));
        if (!edge) {
            continue;
        }
        route.totalDistance += edge->distance;
        route.totalTime += RoutingEdgeCost::of(edge->distance, edge->speedKmh, RoutingCostMetric::TravelTime,
                                               defaultSpeedKmh);
    }
    route.cost = metric != RoutingCostMetric::Distance ? route.totalTime : route.totalDistance;
    return route;
}

QList<QList<double>> RoutingDijkstra::allPairsDistances(const RoutingGraph& graph, const QList<int>& nodes)
{
    return costMatrix(graph, nodes, RoutingCostMetric::Distance, 50.0);
}

QList<QList<double>> RoutingDijkstra::allPairsTravelTimes(const RoutingGraph& graph, const QList<int>& nodes,
                                                          double defaultSpeedKmh)
{
    return costMatrix(graph, nodes, RoutingCostMetric::TravelTime, defaultSpeedKmh);
}

QList<QList<double>> RoutingDijkstra::costMatrix(const RoutingGraph& graph, const QList<int>& nodes,
                                                 RoutingCostMetric metric, double defaultSpeedKmh)
{
    const qsizetype n = nodes.size();
    QList<QList<double>> matrix;
    matrix.reserve(n);
    if (n == 0) {
        return matrix;
    }
    const std::shared_ptr<const RoutingSearchIndex> index = searchIndexOf(graph);
    QList<int> vertices;
    vertices.reserve(n);
    for (const int node : nodes) {
        vertices.append(index->vertexOf(node));
    }
    for (qsizetype i = 0; i < n; ++i) {
        QList<double> row(n, kInfinity);
        if (graph.findNode(nodes.at(i))) {
            RoutingSearch search(*index, metric, defaultSpeedKmh);
            search.run(vertices.at(i), -1);
            for (qsizetype j = 0; j < n; ++j) {
                const int vertex = vertices.at(j);
                if (vertex >= 0 && search.reached(vertex)) {
                    row[j] = search.cost(vertex);
                }
            }
        }
        // A source that is no node leaves its row unreached, its own cell included.
        matrix.append(std::move(row));
    }
    return matrix;
}

} // namespace Vantrel::Core::Routing
