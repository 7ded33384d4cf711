#pragma once

#include "core/services/routing/RoutingGraph.h"
#include "core/services/routing/RoutingNearestNodeResult.h"
#include "core/services/routing/RoutingNodeIndexEntry.h"
#include "core/services/routing/RoutingPoint.h"
#include "vantrel.core_export.h"

#include <QHash>
#include <QList>
#include <QString>

namespace Vantrel::Core::Routing {

// Uniform grid over a snapshot of a graph's node positions, for snapping
// points to nodes. Distances are planar, in the graph's coordinate units.
class VANTREL_CORE_EXPORT RoutingNodeIndex {
public:
    // A cell size that is not > 0 is chosen from the graph's extent.
    void build(const RoutingGraph& graph, double cellSize);
    // Nearest node within maxDistance (inclusive); infinity or NaN means no
    // limit. Equally distant nodes resolve to the smallest id.
    RoutingNearestNodeResult nearestNode(const RoutingPoint& point, double maxDistance) const;
    // Ids of the nodes within radius (inclusive), ascending.
    QList<int> nodesInRadius(const RoutingPoint& point, double radius) const;
    void clear();

    bool isBuilt() const { return m_built; }
    int nodeCount() const { return static_cast<int>(m_entries.size()); }
    double cellSize() const { return m_cellSize; }

    // floor(value / cellSize); values beyond +-2^61 cells (or infinite) are
    // held at that bound so that cell arithmetic cannot overflow; NaN gives 0.
    qint64 cellX(double x) const { return cellOf(x); }
    qint64 cellY(double y) const { return cellOf(y); }
    static QString cellKey(qint64 cx, qint64 cy);

private:
    struct CellWindow {
        qint64 xLo;
        qint64 xHi;
        qint64 yLo;
        qint64 yHi;
        double cellCount() const;
    };
    class Nearest;

    static double chooseCellSize(const RoutingGraph& graph);
    qint64 cellOf(double value) const;
    qint64 maximumRingFrom(qint64 cx, qint64 cy) const;
    qint64 ringLimit(qint64 cx, qint64 cy, double distance) const;
    CellWindow occupiedWindow(qint64 cx, qint64 cy, qint64 rings) const;
    // Cells worth looking up before a scan of every entry is cheaper.
    double cellBudget() const;
    const QList<int>* cell(qint64 cx, qint64 cy) const;
    // Returns the number of cells looked up; stops early once it exceeds the budget.
    double walkRing(qint64 cx, qint64 cy, qint64 ring, double budget, Nearest& nearest) const;

    QList<RoutingNodeIndexEntry> m_entries;
    QHash<QString, QList<int>> m_cells;
    double m_cellSize = 1.0;
    qint64 m_minCellX = 0;
    qint64 m_minCellY = 0;
    qint64 m_maxCellX = 0;
    qint64 m_maxCellY = 0;
    bool m_built = false;
};

} // namespace Vantrel::Core::Routing
