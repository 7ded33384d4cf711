#include "core/services/routing/RoutingGraph.h"

#include "core/services/routing/RoutingSearchIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vantrel::Core::Routing {

namespace {

constexpr qint64 kIdLimit = std::numeric_limits<int>::max();

// Gives a negative id the next automatic one and keeps `next` above every id
// seen; false once every int id has been handed out.
bool assignId(qint32& id, qint64& next)
{
    if (id >= 0) {
        next = std::max(next, static_cast<qint64>(id) + 1);
        return true;
    }
    if (next > kIdLimit) {
        return false;
    }
    id = static_cast<qint32>(next++);
    return true;
}

} // namespace

int RoutingGraph::addNode(const RoutingNode& node)
{
    RoutingNode stored = node;
    if (!assignId(stored.id, m_nextNodeId)) {
        return -1;
    }
    m_searchIndex.reset();
    const int id = stored.id;
    m_nodes.insert(id, std::move(stored));
    return id;
}

int RoutingGraph::addEdge(RoutingEdge edge)
{
    if (!assignId(edge.id, m_nextEdgeId)) {
        return -1;
    }
    m_searchIndex.reset();
    const int id = edge.id;
    m_adjacency[edge.from].append(static_cast<int>(m_edges.size()));
    m_edges.append(std::move(edge));
    return id;
}

RoutingNode* RoutingGraph::findNode(int id)
{
    const auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : &it.value();
}

const RoutingNode* RoutingGraph::findNode(int id) const
{
    const auto it = m_nodes.constFind(id);
    return it == m_nodes.constEnd() ? nullptr : &it.value();
}

const RoutingEdge* RoutingGraph::findEdge(int id) const
{
    for (const RoutingEdge& edge : m_edges) {
        if (edge.id == id) {
            return &edge;
        }
    }
    return nullptr;
}

const RoutingEdge* RoutingGraph::findEdge(int from, int to) const
{
    // Walks the adjacency in place: routes call this for every step.
    const auto it = m_adjacency.constFind(from);
    if (it == m_adjacency.constEnd()) {
        return nullptr;
    }
    for (const int position : it.value()) {
        if (position >= 0 && position < m_edges.size() && m_edges.at(position).to == to) {
            return &m_edges.at(position);
        }
    }
    return nullptr;
}

QList<const RoutingEdge*> RoutingGraph::outEdges(int nodeId) const
{
    QList<const RoutingEdge*> result;
    const auto it = m_adjacency.constFind(nodeId);
    if (it == m_adjacency.constEnd()) {
        return result;
    }
    result.reserve(it.value().size());
    for (const int position : it.value()) {
        if (position >= 0 && position < m_edges.size()) {
            result.append(&m_edges.at(position));
        }
    }
    return result;
}

QList<int> RoutingGraph::neighbors(int nodeId) const
{
    QList<int> result;
    for (const RoutingEdge* edge : outEdges(nodeId)) {
        result.append(edge->to);
    }
    return result;
}

QList<int> RoutingGraph::outEdgeIds(int nodeId) const
{
    QList<int> result;
    for (const RoutingEdge* edge : outEdges(nodeId)) {
        result.append(edge->id);
    }
    return result;
}

int RoutingGraph::nextNodeId() const
{
    return static_cast<int>(std::min(m_nextNodeId, kIdLimit));
}

int RoutingGraph::nextEdgeId() const
{
    return static_cast<int>(std::min(m_nextEdgeId, kIdLimit));
}

bool RoutingGraph::removeEdge(int id)
{
    for (qsizetype i = 0; i < m_edges.size(); ++i) {
        if (m_edges.at(i).id == id) {
            m_edges.removeAt(i);
            rebuildAdjacency();
            return true;
        }
    }
    return false;
}

bool RoutingGraph::removeNode(int id)
{
    if (!m_nodes.remove(id)) {
        return false;
    }
    m_edges.removeIf([id](const RoutingEdge& edge) { return edge.from == id || edge.to == id; });
    rebuildAdjacency();
    return true;
}

void RoutingGraph::clear()
{
    m_nodes.clear();
    m_edges.clear();
    m_adjacency.clear();
    m_nextNodeId = 0;
    m_nextEdgeId = 0;
    m_searchIndex.reset();
}

bool RoutingGraph::boundingBox(RoutingPoint& min, RoutingPoint& max) const
{
    if (m_nodes.isEmpty()) {
        min = RoutingPoint();
        max = RoutingPoint();
        return false;
    }
    const double largest = std::numeric_limits<double>::max();
    min = RoutingPoint(largest, largest);
    max = RoutingPoint(-largest, -largest);
    for (const RoutingNode& node : m_nodes) {
        min.x = std::min(min.x, node.position.x);
        min.y = std::min(min.y, node.position.y);
        max.x = std::max(max.x, node.position.x);
        max.y = std::max(max.y, node.position.y);
    }
    return true;
}

double RoutingGraph::distance(const RoutingPoint& a, const RoutingPoint& b) const
{
    if (!geographic) {
        return a.distanceTo(b) * distanceScale;
    }
    // fmod instead of repeated steps of 360: same result, and no endless loop
    // for infinite or huge longitudes.
    double dLon = std::fmod(b.x - a.x, 360.0);
    if (dLon > 180.0) {
        dLon -= 360.0;
    } else if (dLon < -180.0) {
        dLon += 360.0;
    }
    constexpr double toRadians = 0.017453292519943295;
    const double lat1 = a.y * toRadians;
    const double lat2 = b.y * toRadians;
    const double dLat = (b.y - a.y) * toRadians;
    const double sinLat = std::sin(dLat / 2.0);
    const double sinLon = std::sin(dLon * toRadians / 2.0);
    const double h = sinLat * sinLat + std::cos(lat1) * std::cos(lat2) * sinLon * sinLon;
    return 12742017.6 * std::atan2(std::sqrt(h), std::sqrt(std::max(1.0 - h, 0.0)));
}

double RoutingGraph::polylineDistance(const QList<RoutingPoint>& points) const
{
    double total = 0.0;
    for (qsizetype i = 1; i < points.size(); ++i) {
        total += distance(points.at(i - 1), points.at(i));
    }
    return total;
}

double RoutingGraph::edgeDistance(int from, int to) const
{
    const RoutingEdge* edge = findEdge(from, to);
    return edge ? edge->distance : -1.0;
}

double RoutingGraph::straightDistance(int a, int b) const
{
    const RoutingNode* first = findNode(a);
    const RoutingNode* second = findNode(b);
    if (!first || !second) {
        return -1.0;
    }
    return distance(first->position, second->position);
}

void RoutingGraph::rebuildAdjacency()
{
    m_adjacency.clear();
    for (qsizetype i = 0; i < m_edges.size(); ++i) {
        m_adjacency[m_edges.at(i).from].append(static_cast<int>(i));
    }
    m_searchIndex.reset();
}

RoutingGraph::SnapKey RoutingGraph::snapKey(const RoutingPoint& point, double tolerance)
{
    // llround rounds halves away from zero and, unlike a cast, is defined for
    // values out of range.
    return SnapKey { std::llround(point.x / tolerance), std::llround(point.y / tolerance) };
}

int RoutingGraph::findOrCreateNode(const RoutingPoint& point, double tolerance,
                                   QHash<SnapKey, int>& keyTable)
{
    // Keys of far coordinates overflow and collide: a node is shared only
    // when it really lies within the tolerance on both axes (as points of one
    // grid cell always do). A key held by a distant node sends the point on
    // to the next key of a fixed probe sequence, so every point meets the
    // nodes of its key in the order they were made.
    const SnapKey base = snapKey(point, tolerance);
    for (quint64 probe = 0;; ++probe) {
        const SnapKey key{base.x, static_cast<long long>(static_cast<quint64>(base.y) + probe * 0x9E3779B97F4A7C15ull)};
        const auto it = keyTable.constFind(key);
        if (it == keyTable.constEnd()) {
            RoutingNode node;
            node.position = point;
            const int id = addNode(node);
            if (id >= 0) {
                keyTable.insert(key, id);
            }
            return id;
        }
        const RoutingNode* node = findNode(it.value());
        if (node && std::abs(node->position.x - point.x) <= tolerance
            && std::abs(node->position.y - point.y) <= tolerance) {
            return it.value();
        }
    }
}

std::shared_ptr<const RoutingSearchIndex> RoutingGraph::searchIndex() const
{
    std::shared_ptr<const RoutingSearchIndex> index = m_searchIndex.load();
    if (!index) {
        // Concurrent first searches may both build; either result is the same.
        index = RoutingSearchIndex::build(m_nodes, m_edges);
        m_searchIndex.store(index);
    }
    return index;
}

} // namespace Vantrel::Core::Routing
