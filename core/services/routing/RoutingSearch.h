#pragma once

#include "core/services/routing/RoutingCostMetric.h"
#include "core/services/routing/RoutingSearchIndex.h"

#include <QList>

#include <limits>

#include <vector>

namespace Vantrel::Core::Routing {

// One Dijkstra search over a RoutingSearchIndex (internal). The tables are
// dense arrays borrowed from a per-thread workspace, so a short search on a
// large graph costs only what it reaches; the destructor hands them back clean.
class RoutingSearch {
public:
    RoutingSearch(const RoutingSearchIndex& index, RoutingCostMetric metric, double defaultSpeedKmh);
    ~RoutingSearch();
    RoutingSearch(const RoutingSearch&) = delete;
    RoutingSearch& operator=(const RoutingSearch&) = delete;

    // target -1 searches everything reachable; otherwise stops when the
    // target is taken from the queue.
    void run(int sourceVertex, int targetVertex);

    bool reached(int vertex) const { return cost(vertex) != kUnreached; }
    double cost(int vertex) const { return m_work->state[static_cast<size_t>(vertex)].cost; }
    int previousVertex(int vertex) const { return m_work->state[static_cast<size_t>(vertex)].previousVertex; }
    int previousEdgeId(int vertex) const { return m_work->state[static_cast<size_t>(vertex)].previousEdge; }
    // Every reached vertex, in the order it was first reached (source first).
    const std::vector<qint32>& reachedVertices() const { return m_work->touched; }
    // Node ids from the source to the vertex; empty when it was not reached.
    QList<int> nodePathTo(int vertex) const;

    struct Workspace {
        // What a relaxation reads and writes sits together in one record.
        struct VertexState {
            double cost;
            qint32 previousVertex;
            qint32 previousEdge;
        };
        std::vector<VertexState> state;
        std::vector<qint32> touched;
        // Queue entry. Costs are never negative, so the bits of the double
        // order like the double itself and compare without a branch.
        struct Entry {
            quint64 costBits;
            qint32 vertex;
        };
        std::vector<Entry> heap;
        bool inUse = false;
    };

private:
    static constexpr double kUnreached = std::numeric_limits<double>::infinity();

    void prepare(int vertexCount, size_t arcCount);

    const RoutingSearchIndex& m_index;
    RoutingCostMetric m_metric;
    double m_defaultSpeedKmh;
    int m_source = -1;
    Workspace* m_work = nullptr;
    Workspace m_ownWork; // used only if the thread's workspace is busy
};

} // namespace Vantrel::Core::Routing
