#include "core/services/routing/RoutingNodeIndex.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace Vantrel::Core::Routing {

namespace {

// Cell numbers stay within +-2^61, so sums of a cell and a ring bound fit in 64 bits.
constexpr qint64 kCellLimit = qint64(1) << 61;

bool isFinitePoint(const RoutingPoint& point)
{
    return std::isfinite(point.x) && std::isfinite(point.y);
}

} // namespace

// Running choice of the nearest node: not farther than the best so far, and
// of equal distances the smallest id, so the visiting order does not matter.
class RoutingNodeIndex::Nearest {
public:
    Nearest(const RoutingPoint& point, double limit)
        : m_point(point)
        , m_best(limit)
    {
    }

    void consider(const RoutingNodeIndexEntry& entry)
    {
        const double d = m_point.distanceTo(entry.position);
        if (d > m_best) {
            return;
        }
        if (d < m_best || !m_chosen || entry.nodeId < m_result.nodeId) {
            m_result.nodeId = entry.nodeId;
            m_result.position = entry.position;
            m_result.distance = d;
            m_best = d;
            m_chosen = true;
        }
    }

    bool chosen() const { return m_chosen; }
    double best() const { return m_best; }
    const RoutingNearestNodeResult& result() const { return m_result; }

private:
    RoutingPoint m_point;
    double m_best;
    bool m_chosen = false;
    RoutingNearestNodeResult m_result;
};

double RoutingNodeIndex::CellWindow::cellCount() const
{
    if (xLo > xHi || yLo > yHi) {
        return 0.0;
    }
    return (static_cast<double>(xHi - xLo) + 1.0) * (static_cast<double>(yHi - yLo) + 1.0);
}

void RoutingNodeIndex::build(const RoutingGraph& graph, double cellSize)
{
    clear();
    if (graph.nodes().isEmpty()) {
        m_built = true;
        return;
    }
    double size = cellSize > 0.0 ? cellSize : chooseCellSize(graph);
    if (!std::isfinite(size) || !(size > 0.0)) {
        size = 1.0;
    }
    m_cellSize = size;

    m_entries.reserve(graph.nodes().size());
    bool first = true;
    for (auto it = graph.nodes().cbegin(); it != graph.nodes().cend(); ++it) {
        const int position = static_cast<int>(m_entries.size());
        m_entries.append(RoutingNodeIndexEntry { it.key(), it.value().position });
        // A node without a finite position has no cell and can never be nearest.
        if (!isFinitePoint(it.value().position)) {
            continue;
        }
        const qint64 cx = cellX(it.value().position.x);
        const qint64 cy = cellY(it.value().position.y);
        if (first) {
            m_minCellX = m_maxCellX = cx;
            m_minCellY = m_maxCellY = cy;
            first = false;
        } else {
            m_minCellX = std::min(m_minCellX, cx);
            m_maxCellX = std::max(m_maxCellX, cx);
            m_minCellY = std::min(m_minCellY, cy);
            m_maxCellY = std::max(m_maxCellY, cy);
        }
        m_cells[cellKey(cx, cy)].append(position);
    }
    m_built = true;
}

RoutingNearestNodeResult RoutingNodeIndex::nearestNode(const RoutingPoint& point, double maxDistance) const
{
    if (!m_built || m_entries.isEmpty() || m_cells.isEmpty() || maxDistance < 0.0 || !isFinitePoint(point)) {
        return {};
    }
    const double limit = std::isfinite(maxDistance) ? maxDistance : std::numeric_limits<double>::infinity();
    const qint64 cx = cellX(point.x);
    const qint64 cy = cellY(point.y);
    const qint64 lastRing = ringLimit(cx, cy, limit);
    Nearest nearest(point, limit);

    // Rings that lie wholly outside the occupied cells hold nothing.
    const qint64 firstRing = std::max({ qint64(0), m_minCellX - cx, cx - m_maxCellX, m_minCellY - cy, cy - m_maxCellY });
    double visited = 0.0;
    for (qint64 ring = firstRing; ring <= lastRing; ++ring) {
        visited += std::max(1.0, walkRing(cx, cy, ring, cellBudget() - visited, nearest));
        if (visited > cellBudget()) {
            // Sparse cells far from any node: finishing with a scan costs less
            // (the last ring may have been left half walked).
            for (const RoutingNodeIndexEntry& entry : m_entries) {
                if (isFinitePoint(entry.position)) {
                    nearest.consider(entry);
                }
            }
            break;
        }
        // Every node of a later ring is farther than ring * cellSize.
        if (nearest.chosen() && static_cast<double>(ring) * m_cellSize > nearest.best()) {
            break;
        }
    }
    return nearest.result();
}

QList<int> RoutingNodeIndex::nodesInRadius(const RoutingPoint& point, double radius) const
{
    QList<int> ids;
    if (!m_built || m_entries.isEmpty() || m_cells.isEmpty() || !(radius >= 0.0) || !isFinitePoint(point)) {
        return ids;
    }
    const qint64 cx = cellX(point.x);
    const qint64 cy = cellY(point.y);
    const CellWindow window = occupiedWindow(cx, cy, ringLimit(cx, cy, radius));
    const auto take = [&](const RoutingNodeIndexEntry& entry) {
        if (point.distanceTo(entry.position) <= radius) {
            ids.append(entry.nodeId);
        }
    };
    if (window.cellCount() > cellBudget()) {
        for (const RoutingNodeIndexEntry& entry : m_entries) {
            if (isFinitePoint(entry.position)) {
                take(entry);
            }
        }
    } else {
        for (qint64 y = window.yLo; y <= window.yHi; ++y) {
            for (qint64 x = window.xLo; x <= window.xHi; ++x) {
                if (const QList<int>* positions = cell(x, y)) {
                    for (const int position : *positions) {
                        if (position >= 0 && position < m_entries.size()) {
                            take(m_entries.at(position));
                        }
                    }
                }
            }
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

void RoutingNodeIndex::clear()
{
    m_entries.clear();
    m_cells.clear();
    m_cellSize = 1.0;
    m_minCellX = m_minCellY = m_maxCellX = m_maxCellY = 0;
    m_built = false;
}

QString RoutingNodeIndex::cellKey(qint64 cx, qint64 cy)
{
    // Built with a single allocation: every cell lookup makes a key.
    char x[24];
    char y[24];
    const char* xEnd = std::to_chars(x, x + sizeof(x), cx).ptr;
    const char* yEnd = std::to_chars(y, y + sizeof(y), cy).ptr;
    QString key;
    key.reserve((xEnd - x) + 1 + (yEnd - y));
    key.append(QLatin1String(x, xEnd)).append(QLatin1Char(':')).append(QLatin1String(y, yEnd));
    return key;
}

double RoutingNodeIndex::chooseCellSize(const RoutingGraph& graph)
{
    RoutingPoint min;
    RoutingPoint max;
    if (!graph.boundingBox(min, max)) {
        return 1.0;
    }
    const double extent = std::max(max.y - min.y, max.x - min.x);
    if (!std::isfinite(extent) || !(extent > 0.0)) {
        return 1.0;
    }
    const double perCell = extent / std::max(std::sqrt(static_cast<double>(graph.nodeCount())), 1.0);
    return std::max(perCell, 1e-9);
}

qint64 RoutingNodeIndex::cellOf(double value) const
{
    const double cell = std::floor(value / m_cellSize);
    if (std::isnan(cell)) {
        return 0;
    }
    if (cell >= static_cast<double>(kCellLimit)) {
        return kCellLimit;
    }
    if (cell <= -static_cast<double>(kCellLimit)) {
        return -kCellLimit;
    }
    return static_cast<qint64>(cell);
}

qint64 RoutingNodeIndex::maximumRingFrom(qint64 cx, qint64 cy) const
{
    const qint64 ring = std::max({ std::abs(cx - m_minCellX), std::abs(cx - m_maxCellX), std::abs(cy - m_minCellY),
                                   std::abs(cy - m_maxCellY) });
    return ring + 1;
}

qint64 RoutingNodeIndex::ringLimit(qint64 cx, qint64 cy, double distance) const
{
    // Rings past the occupied cells are empty, however far the distance reaches.
    const qint64 occupied = maximumRingFrom(cx, cy);
    const double rings = std::ceil(distance / m_cellSize);
    return rings < static_cast<double>(occupied) ? static_cast<qint64>(rings) : occupied;
}

RoutingNodeIndex::CellWindow RoutingNodeIndex::occupiedWindow(qint64 cx, qint64 cy, qint64 rings) const
{
    return CellWindow { std::max(cx - rings, m_minCellX), std::min(cx + rings, m_maxCellX),
                        std::max(cy - rings, m_minCellY), std::min(cy + rings, m_maxCellY) };
}

double RoutingNodeIndex::cellBudget() const
{
    // Looking up a cell by its text key costs tens of distance computations.
    return static_cast<double>(m_entries.size()) / 8.0 + 64.0;
}

const QList<int>* RoutingNodeIndex::cell(qint64 cx, qint64 cy) const
{
    const auto it = m_cells.constFind(cellKey(cx, cy));
    return it == m_cells.constEnd() ? nullptr : &it.value();
}

double RoutingNodeIndex::walkRing(qint64 cx, qint64 cy, qint64 ring, double budget, Nearest& nearest) const
{
    double cells = 0.0;
    const auto visit = [&](qint64 x, qint64 y) {
        cells += 1.0;
        if (const QList<int>* positions = cell(x, y)) {
            for (const int position : *positions) {
                if (position >= 0 && position < m_entries.size()) {
                    nearest.consider(m_entries.at(position));
                }
            }
        }
    };
    const auto insideX = [&](qint64 x) { return x >= m_minCellX && x <= m_maxCellX; };
    const auto insideY = [&](qint64 y) { return y >= m_minCellY && y <= m_maxCellY; };
    if (ring == 0) {
        if (insideX(cx) && insideY(cy)) {
            visit(cx, cy);
        }
        return cells;
    }
    // The ring's rows and columns, cut to the occupied cells.
    const bool top = insideY(cy - ring);
    const bool bottom = insideY(cy + ring);
    if (top || bottom) {
        const qint64 xHi = std::min(cx + ring, m_maxCellX);
        for (qint64 x = std::max(cx - ring, m_minCellX); x <= xHi && cells <= budget; ++x) {
            if (top) {
                visit(x, cy - ring);
            }
            if (bottom) {
                visit(x, cy + ring);
            }
        }
    }
    const bool left = insideX(cx - ring);
    const bool right = insideX(cx + ring);
    if (left || right) {
        const qint64 yHi = std::min(cy + ring - 1, m_maxCellY);
        for (qint64 y = std::max(cy - ring + 1, m_minCellY); y <= yHi && cells <= budget; ++y) {
            if (left) {
                visit(cx - ring, y);
            }
            if (right) {
                visit(cx + ring, y);
            }
        }
    }
    return cells;
}

} // namespace Vantrel::Core::Routing
