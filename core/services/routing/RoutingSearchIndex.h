#pragma once

#include "core/services/routing/RoutingCostMetric.h"
#include "core/services/routing/RoutingEdge.h"
#include "core/services/routing/RoutingNode.h"

#include <QHash>
#include <QList>

#include <memory>
#include <vector>

namespace Vantrel::Core::Routing {

// Compact copy of a graph's adjacency for the shortest-path search (internal).
// Vertices are the node ids and every edge end, numbered 0..n-1 in ascending
// id order, so comparing vertex numbers compares ids. The arcs of a vertex are
// its outgoing edges in adjacency order.
class RoutingSearchIndex {
public:
    // An outgoing edge with its cost under one metric: 16 bytes, so that the
    // arcs of a road junction usually share one cache line.
    struct Arc {
        qint32 target;
        qint32 edgeId;
        double cost; // +infinity when impassable; kNeedsDefaultSpeed for travel times
    };
    // Travel-time arcs of edges without a positive speed of their own: their
    // cost depends on the caller's default speed.
    static constexpr double kNeedsDefaultSpeed = -1.0;

    static std::shared_ptr<const RoutingSearchIndex> build(const QHash<int, RoutingNode>& nodes,
                                                           const QList<RoutingEdge>& edges);

    int vertexCount() const { return m_vertexCount; }
    size_t arcCount() const { return m_distanceArcs.size(); }
    // -1 when the id is neither a node nor an edge end.
    int vertexOf(int id) const;
    int idOf(int vertex) const
    {
        return m_ids.empty() ? static_cast<int>(m_base + vertex) : m_ids[static_cast<size_t>(vertex)];
    }
    const Arc* arcs(RoutingCostMetric metric) const
    {
        return metric == RoutingCostMetric::Distance ? m_distanceArcs.data() : m_timeArcs.data();
    }
    const quint32* offsetsAt(int vertex) const { return m_offsets.data() + vertex; }
    quint32 firstArc(int vertex) const { return m_offsets[static_cast<size_t>(vertex)]; }
    quint32 endArc(int vertex) const { return m_offsets[static_cast<size_t>(vertex) + 1]; }
    // The edge length behind an arc, for travel times at the default speed.
    double arcDistance(quint32 arc) const { return m_arcDistance[arc]; }

private:
    void numberVertices(const QHash<int, RoutingNode>& nodes, const QList<RoutingEdge>& edges);
    void numberByRange(const QHash<int, RoutingNode>& nodes, const QList<RoutingEdge>& edges,
                       qint64 minId, qint64 maxId);
    void numberBySorting(const QHash<int, RoutingNode>& nodes, const QList<RoutingEdge>& edges);
    void fillArcs(const QList<RoutingEdge>& edges);

    int m_vertexCount = 0;
    // Vertex v has id m_base + v when m_ids is empty (ids without gaps).
    qint64 m_base = 0;
    std::vector<qint32> m_ids;
    // id - m_base -> vertex, for ids with a few gaps; empty otherwise.
    std::vector<qint32> m_rangeVertex;
    // id -> vertex, for widely spread ids.
    QHash<int, int> m_sparseVertex;
    std::vector<quint32> m_offsets;
    std::vector<Arc> m_distanceArcs;
    std::vector<Arc> m_timeArcs;
    std::vector<double> m_arcDistance;
};

} // namespace Vantrel::Core::Routing
