#pragma once

#include "core/services/routing/RoutingGraph.h"
#include "vantrel.core_export.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

namespace Vantrel::Core::Routing {

// RoutingGraph::buildFromPolylines one polyline at a time: polylines added
// in a row give the graph that one call with the same list gives, so a
// reader can hand them over as it reads them instead of holding them all.
// Edges made from the same attribute map (shared, not just equal) share one
// attribute map. Lives no longer than the graph; one thread at a time.
class VANTREL_CORE_EXPORT RoutingPolylineBuilder {
public:
    // Clears the graph and sets its distance model, as buildFromPolylines does.
    RoutingPolylineBuilder(RoutingGraph& graph, double snapTolerance, bool twoWayByDefault, bool geographic,
                           double distanceScale);
    RoutingPolylineBuilder(const RoutingPolylineBuilder&) = delete;
    RoutingPolylineBuilder& operator=(const RoutingPolylineBuilder&) = delete;

    // The next polyline of the list with its attribute map.
    void add(const QList<RoutingPoint>& points, const QMap<QString, QVariant>& attributes);

private:
    enum class Direction { Forward, Reverse, Both };

    void deriveFrom(const QMap<QString, QVariant>& attributes);

    RoutingGraph& m_graph;
    double m_tolerance;
    bool m_twoWayByDefault;
    QHash<RoutingGraph::SnapKey, int> m_keyTable;
    // What the last attribute map gave, kept while the next polyline shares it.
    bool m_derived = false;
    QMap<QString, QVariant> m_source;
    Direction m_direction = Direction::Both;
    double m_speedKmh = 50.0;
    QMap<QString, QVariant> m_edgeAttributes;
};

} // namespace Vantrel::Core::Routing
