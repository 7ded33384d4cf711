#include "core/services/routing/RoutingSearch.h"

#include "core/services/routing/RoutingEdgeCost.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Vantrel::Core::Routing {

namespace {

thread_local RoutingSearch::Workspace t_workspace;

using Entry = RoutingSearch::Workspace::Entry;

// Min-heap order: smaller cost first, equal costs by smaller vertex (= node id).
struct LaterEntry {
    bool operator()(const Entry& a, const Entry& b) const
    {
        return (a.costBits > b.costBits) | ((a.costBits == b.costBits) & (a.vertex > b.vertex));
    }
};

Entry entryOf(double cost, qint32 vertex)
{
    return { std::bit_cast<quint64>(cost), vertex };
}

// Keeps a workspace from holding on to a much larger graph's tables.
template <typename T>
void fitCapacity(std::vector<T>& values, size_t wanted)
{
    if (values.capacity() > 2 * wanted + 65536) {
        std::vector<T>().swap(values);
    }
}

} // namespace

RoutingSearch::RoutingSearch(const RoutingSearchIndex& index, RoutingCostMetric metric, double defaultSpeedKmh)
    : m_index(index)
    , m_metric(metric)
    , m_defaultSpeedKmh(defaultSpeedKmh)
{
    m_work = t_workspace.inUse ? &m_ownWork : &t_workspace;
    m_work->inUse = true;
    prepare(index.vertexCount(), index.arcCount());
}

RoutingSearch::~RoutingSearch()
{
    for (const qint32 vertex : m_work->touched) {
        m_work->state[static_cast<size_t>(vertex)].cost = kUnreached;
    }
    m_work->touched.clear();
    m_work->heap.clear();
    m_work->inUse = false;
}

void RoutingSearch::prepare(int vertexCount, size_t arcCount)
{
    Workspace& work = *m_work;
    const size_t count = static_cast<size_t>(vertexCount);
    fitCapacity(work.state, count);
    fitCapacity(work.touched, count);
    // Each improvement queues an entry: at most one per arc, plus the source.
    fitCapacity(work.heap, arcCount + 1);
    if (work.state.size() < count) {
        work.state.resize(count, { kUnreached, -1, -1 });
    }
}

void RoutingSearch::run(int sourceVertex, int targetVertex)
{
    Workspace& work = *m_work;
    Workspace::VertexState* const state = work.state.data();
    std::vector<Entry>& heap = work.heap;
    const RoutingSearchIndex::Arc* const arcs = m_index.arcs(m_metric);
    const LaterEntry later;

    m_source = sourceVertex;
    state[sourceVertex] = { 0.0, -1, -1 };
    work.touched.push_back(sourceVertex);
    heap.push_back(entryOf(0.0, sourceVertex));

    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const Entry top = heap.back();
        heap.pop_back();
        const int u = top.vertex;
        const double c = std::bit_cast<double>(top.costBits);
        if (c > state[u].cost + 1e-12) {
            continue; // stale: u was queued again with a lower cost
        }
        if (u == targetVertex) {
            break;
        }
        // The next vertex taken is most likely the new top: start loading its
        // tables while this one is relaxed.
        const int likelyNext = heap.empty() ? u : heap.front().vertex;
        __builtin_prefetch(&state[likelyNext]);
        __builtin_prefetch(m_index.offsetsAt(likelyNext));
        for (quint32 a = m_index.firstArc(u), end = m_index.endArc(u); a != end; ++a) {
            const RoutingSearchIndex::Arc& arc = arcs[a];
            double weight = arc.cost;
            if (weight == RoutingSearchIndex::kNeedsDefaultSpeed) {
                weight = RoutingEdgeCost::of(m_index.arcDistance(a), 0.0, m_metric, m_defaultSpeedKmh);
            }
            if (!std::isfinite(weight)) {
                continue;
            }
            const double next = c + weight;
            Workspace::VertexState& target = state[arc.target];
            if (target.cost <= next) {
                continue;
            }
            if (target.cost == kUnreached) {
                work.touched.push_back(arc.target);
            }
            target = { next, u, arc.edgeId };
            heap.push_back(entryOf(next, arc.target));
            std::push_heap(heap.begin(), heap.end(), later);
        }
        __builtin_prefetch(arcs + m_index.firstArc(likelyNext));
    }
}

QList<int> RoutingSearch::nodePathTo(int vertex) const
{
    QList<int> path;
    if (vertex < 0 || !reached(vertex)) {
        return path;
    }
    // A predecessor chain is at most as long as the number of reached vertices.
    const size_t bound = m_work->touched.size() + 1;
    size_t steps = 0;
    int current = vertex;
    path.append(m_index.idOf(current));
    while (current != m_source) {
        if (++steps > bound) {
            return {};
        }
        current = previousVertex(current);
        path.append(m_index.idOf(current));
    }
    std::reverse(path.begin(), path.end());
    return path;
}

} // namespace Vantrel::Core::Routing
