#include "core/services/routing/RoutingSearchIndex.h"

#include "core/services/routing/RoutingEdgeCost.h"

#include <algorithm>
#include <limits>

namespace Vantrel::Core::Routing {

std::shared_ptr<const RoutingSearchIndex> RoutingSearchIndex::build(const QHash<int, RoutingNode>& nodes,
                                                                    const QList<RoutingEdge>& edges)
{
    auto index = std::make_shared<RoutingSearchIndex>();
    index->numberVertices(nodes, edges);
    index->fillArcs(edges);
    return index;
}

int RoutingSearchIndex::vertexOf(int id) const
{
    const qint64 offset = static_cast<qint64>(id) - m_base;
    if (m_ids.empty()) {
        return offset >= 0 && offset < m_vertexCount ? static_cast<int>(offset) : -1;
    }
    if (!m_rangeVertex.empty()) {
        return offset >= 0 && offset < static_cast<qint64>(m_rangeVertex.size())
            ? m_rangeVertex[static_cast<size_t>(offset)]
            : -1;
    }
    return m_sparseVertex.value(id, -1);
}

void RoutingSearchIndex::numberVertices(const QHash<int, RoutingNode>& nodes, const QList<RoutingEdge>& edges)
{
    qint64 minId = std::numeric_limits<qint64>::max();
    qint64 maxId = std::numeric_limits<qint64>::min();
    const auto widen = [&](int id) {
        minId = std::min<qint64>(minId, id);
        maxId = std::max<qint64>(maxId, id);
    };
    for (auto it = nodes.keyBegin(); it != nodes.keyEnd(); ++it) {
        widen(*it);
    }
    for (const RoutingEdge& edge : edges) {
        widen(edge.from);
        widen(edge.to);
    }
    if (minId > maxId) {
        m_offsets.assign(1, 0);
        return;
    }
    // A lookup table over the id range costs little when ids are nearly
    // contiguous, as they are after a polyline build.
    const qint64 mentions = static_cast<qint64>(nodes.size()) + 2 * static_cast<qint64>(edges.size());
    if (maxId - minId < 2 * mentions + 1024) {
        numberByRange(nodes, edges, minId, maxId);
    } else {
        numberBySorting(nodes, edges);
    }
}

void RoutingSearchIndex::numberByRange(const QHash<int, RoutingNode>& nodes, const QList<RoutingEdge>& edges,
                                       qint64 minId, qint64 maxId)
{
    m_base = minId;
    std::vector<qint32> vertexAtOffset(static_cast<size_t>(maxId - minId + 1), -1);
    for (auto it = nodes.keyBegin(); it != nodes.keyEnd(); ++it) {
        vertexAtOffset[static_cast<size_t>(*it - minId)] = 0;
    }
    for (const RoutingEdge& edge : edges) {
        vertexAtOffset[static_cast<size_t>(edge.from - minId)] = 0;
        vertexAtOffset[static_cast<size_t>(edge.to - minId)] = 0;
    }
    qint32 next = 0;
    for (qint32& slot : vertexAtOffset) {
        if (slot == 0) {
            slot = next++;
        }
    }
    m_vertexCount = next;
    if (static_cast<size_t>(next) == vertexAtOffset.size()) {
        return; // no gaps: vertex = id - base
    }
    m_ids.resize(static_cast<size_t>(next));
    for (size_t offset = 0; offset < vertexAtOffset.size(); ++offset) {
        if (vertexAtOffset[offset] >= 0) {
            m_ids[static_cast<size_t>(vertexAtOffset[offset])] = static_cast<qint32>(minId + static_cast<qint64>(offset));
        }
    }
    m_rangeVertex = std::move(vertexAtOffset);
}

void RoutingSearchIndex::numberBySorting(const QHash<int, RoutingNode>& nodes, const QList<RoutingEdge>& edges)
{
    m_ids.reserve(static_cast<size_t>(nodes.size() + 2 * edges.size()));
    for (auto it = nodes.keyBegin(); it != nodes.keyEnd(); ++it) {
        m_ids.push_back(*it);
    }
    for (const RoutingEdge& edge : edges) {
        m_ids.push_back(edge.from);
        m_ids.push_back(edge.to);
    }
    std::sort(m_ids.begin(), m_ids.end());
    m_ids.erase(std::unique(m_ids.begin(), m_ids.end()), m_ids.end());
    m_ids.shrink_to_fit();
    m_vertexCount = static_cast<int>(m_ids.size());
    m_sparseVertex.reserve(m_vertexCount);
    for (int vertex = 0; vertex < m_vertexCount; ++vertex) {
        m_sparseVertex.insert(m_ids[static_cast<size_t>(vertex)], vertex);
    }
}

void RoutingSearchIndex::fillArcs(const QList<RoutingEdge>& edges)
{
    const size_t vertexCount = static_cast<size_t>(m_vertexCount);
    const size_t arcCount = static_cast<size_t>(edges.size());
    std::vector<qint32> fromVertex(arcCount);
    m_offsets.assign(vertexCount + 1, 0);
    for (size_t i = 0; i < arcCount; ++i) {
        const int from = vertexOf(edges.at(static_cast<qsizetype>(i)).from);
        fromVertex[i] = from;
        ++m_offsets[static_cast<size_t>(from) + 1];
    }
    for (size_t v = 0; v < vertexCount; ++v) {
        m_offsets[v + 1] += m_offsets[v];
    }
    // A stable placement in edge-list order reproduces the adjacency order.
    std::vector<quint32> cursor(m_offsets.begin(), m_offsets.end() - 1);
    m_distanceArcs.resize(arcCount);
    m_timeArcs.resize(arcCount);
    m_arcDistance.resize(arcCount);
    for (size_t i = 0; i < arcCount; ++i) {
        const RoutingEdge& edge = edges.at(static_cast<qsizetype>(i));
        const quint32 arc = cursor[static_cast<size_t>(fromVertex[i])]++;
        const qint32 target = vertexOf(edge.to);
        // Same arithmetic as the edge cost, done once per graph.
        const double timeCost = edge.distance >= 0.0 && !(edge.speedKmh > 0.0)
            ? kNeedsDefaultSpeed
            : RoutingEdgeCost::of(edge.distance, edge.speedKmh, RoutingCostMetric::TravelTime, 0.0);
        m_distanceArcs[arc] = { target, edge.id, RoutingEdgeCost::of(edge.distance, 0.0, RoutingCostMetric::Distance, 0.0) };
        m_timeArcs[arc] = { target, edge.id, timeCost };
        m_arcDistance[arc] = edge.distance;
    }
}

} // namespace Vantrel::Core::Routing
