#pragma once

#include "core/services/routing/RoutingEdge.h"
#include "core/services/routing/RoutingNode.h"
#include "core/services/routing/RoutingPoint.h"
#include "core/services/routing/RoutingSearchIndexCache.h"
#include "vantrel.core_export.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <memory>

namespace Vantrel::Core::Routing {

class RoutingSearchIndex;

// Directed road graph. Distances are metres: haversine for longitude/latitude
// coordinates, Euclidean times distanceScale otherwise. A plain value: copies
// share their Qt containers until one of them changes.
class VANTREL_CORE_EXPORT RoutingGraph {
public:
    int addNode(const RoutingNode& node);
    int addEdge(RoutingEdge edge);

    RoutingNode* findNode(int id);
    const RoutingNode* findNode(int id) const;
    const RoutingEdge* findEdge(int id) const;
    const RoutingEdge* findEdge(int from, int to) const;

    QList<int> neighbors(int nodeId) const;
    QList<int> outEdgeIds(int nodeId) const;
    // Valid until the graph changes.
    QList<const RoutingEdge*> outEdges(int nodeId) const;

    int nodeCount() const { return static_cast<int>(m_nodes.size()); }
    int edgeCount() const { return static_cast<int>(m_edges.size()); }
    const QHash<int, RoutingNode>& nodes() const { return m_nodes; }
    const QList<RoutingEdge>& edges() const { return m_edges; }
    // Node id -> positions in edges() of the edges leaving that node.
    const QHash<int, QList<int>>& adjacency() const { return m_adjacency; }
    int nextNodeId() const;
    int nextEdgeId() const;

    bool removeEdge(int id);
    bool removeNode(int id);
    void clear();

    bool boundingBox(RoutingPoint& min, RoutingPoint& max) const;

    double distance(const RoutingPoint& a, const RoutingPoint& b) const;
    double polylineDistance(const QList<RoutingPoint>& points) const;
    double edgeDistance(int from, int to) const;
    double straightDistance(int a, int b) const;

    // Replaces the graph: polyline ends sharing a snap cell become one node,
    // and each polyline gives one or two edges after its "ONEWAY" value.
    void buildFromPolylines(const QList<QList<RoutingPoint>>& polylines,
                            const QList<QMap<QString, QVariant>>& attributes,
                            double snapTolerance, bool twoWayByDefault, bool geographic,
                            double distanceScale);

private:
    friend class RoutingDijkstra;
    friend class RoutingPolylineBuilder;

    struct SnapKey {
        qint64 x;
        qint64 y;
        bool operator==(const SnapKey& other) const { return x == other.x && y == other.y; }
    };
    friend size_t qHash(const SnapKey& key, size_t seed) noexcept { return qHashMulti(seed, key.x, key.y); }

    void rebuildAdjacency();
    static SnapKey snapKey(const RoutingPoint& point, double tolerance);
    int findOrCreateNode(const RoutingPoint& point, double tolerance, QHash<SnapKey, int>& keyTable);
    // The compact adjacency the shortest-path search walks, built on first use.
    std::shared_ptr<const RoutingSearchIndex> searchIndex() const;

    QHash<int, RoutingNode> m_nodes;
    QList<RoutingEdge> m_edges;
    QHash<int, QList<int>> m_adjacency;
    // 64-bit so that handing out the largest int id cannot overflow.
    qint64 m_nextNodeId = 0;
    qint64 m_nextEdgeId = 0;

public:
    // True when x and y are longitude and latitude in degrees.
    bool geographic = false;
    // Metres per coordinate unit for planar distances.
    double distanceScale = 1.0;

private:
    RoutingSearchIndexCache m_searchIndex;
};

} // namespace Vantrel::Core::Routing
