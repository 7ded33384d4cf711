#include "core/services/routing/RoutingPolylineBuilder.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Vantrel::Core::Routing {

RoutingPolylineBuilder::RoutingPolylineBuilder(RoutingGraph& graph, double snapTolerance, bool twoWayByDefault,
                                               bool geographic, double distanceScale)
    : m_graph(graph)
    , m_tolerance(std::isfinite(snapTolerance) && snapTolerance > 0.0 ? snapTolerance : 1e-9)
    , m_twoWayByDefault(twoWayByDefault)
{
    m_graph.clear();
    m_graph.geographic = geographic;
    m_graph.distanceScale = std::isfinite(distanceScale) && distanceScale > 0.0 ? distanceScale : 1.0;
}

void RoutingPolylineBuilder::deriveFrom(const QMap<QString, QVariant>& attributes)
{
    // "ONEWAY" as found in road data; unknown or missing values follow the default.
    const Direction fallback = m_twoWayByDefault ? Direction::Both : Direction::Forward;
    m_direction = fallback;
    const auto oneWay = attributes.constFind(QStringLiteral("ONEWAY"));
    if (oneWay != attributes.constEnd()) {
        const QString value = oneWay.value().toString().trimmed().toUpper();
        static const QStringList forward { QStringLiteral("F"), QStringLiteral("YES"), QStringLiteral("Y"),
                                           QStringLiteral("TRUE"), QStringLiteral("1") };
        static const QStringList reverse { QStringLiteral("T"), QStringLiteral("REVERSE"), QStringLiteral("-1") };
        static const QStringList both { QStringLiteral("B"), QStringLiteral("BOTH"), QStringLiteral("NO"),
                                        QStringLiteral("N"), QStringLiteral("FALSE"), QStringLiteral("0") };
        if (forward.contains(value)) {
            m_direction = Direction::Forward;
        } else if (reverse.contains(value)) {
            m_direction = Direction::Reverse;
        } else if (both.contains(value)) {
            m_direction = Direction::Both;
        }
    }

    const double speed = attributes.value(QStringLiteral("SPEED"), QVariant(50.0)).toDouble();
    m_speedKmh = std::isfinite(speed) && speed > 0.0 ? speed : 50.0;

    m_edgeAttributes = attributes;
    const auto name = attributes.constFind(QStringLiteral("AD"));
    if (name != attributes.constEnd()) {
        m_edgeAttributes.insert(QStringLiteral("name"), name.value());
    }
    m_source = attributes;
    m_derived = true;
}

void RoutingPolylineBuilder::add(const QList<RoutingPoint>& points, const QMap<QString, QVariant>& attributes)
{
    // A non-finite coordinate makes the line unusable: its ends would all
    // fall into one grid key and its length would not be a number.
    const bool finite = std::all_of(points.cbegin(), points.cend(), [](const RoutingPoint& p) {
        return std::isfinite(p.x) && std::isfinite(p.y);
    });
    if (points.size() < 2 || !finite) {
        return;
    }
    // Finite but huge coordinates (±1.7e308) still overflow the length.
    const double distance = m_graph.polylineDistance(points);
    if (!std::isfinite(distance)) {
        return;
    }
    const int start = m_graph.findOrCreateNode(points.first(), m_tolerance, m_keyTable);
    const int end = m_graph.findOrCreateNode(points.last(), m_tolerance, m_keyTable);
    if (start < 0 || end < 0) {
        return; // node ids exhausted
    }
    if (!m_derived || !attributes.isSharedWith(m_source)) {
        deriveFrom(attributes);
    }

    RoutingEdge edge;
    edge.distance = distance;
    edge.speedKmh = m_speedKmh;
    edge.oneWay = m_direction != Direction::Both;
    edge.attributes = m_edgeAttributes;
    if (m_direction != Direction::Reverse) {
        RoutingEdge forward = edge;
        forward.from = start;
        forward.to = end;
        forward.geometry = points;
        m_graph.addEdge(std::move(forward));
    }
    if (m_direction != Direction::Forward && start != end) {
        RoutingEdge reverse = std::move(edge);
        reverse.from = end;
        reverse.to = start;
        reverse.geometry.reserve(points.size());
        std::reverse_copy(points.cbegin(), points.cend(), std::back_inserter(reverse.geometry));
        m_graph.addEdge(std::move(reverse));
    }
}

// The whole-list form of the builder, defined with it so that the graph
// needs no builder.
void RoutingGraph::buildFromPolylines(const QList<QList<RoutingPoint>>& polylines,
                                      const QList<QMap<QString, QVariant>>& attributes,
                                      double snapTolerance, bool twoWayByDefault, bool isGeographic,
                                      double scale)
{
    RoutingPolylineBuilder builder(*this, snapTolerance, twoWayByDefault, isGeographic, scale);
    const QMap<QString, QVariant> noAttributes;
    for (qsizetype i = 0; i < polylines.size(); ++i)
        builder.add(polylines.at(i), i < attributes.size() ? attributes.at(i) : noAttributes);
}

} // namespace Vantrel::Core::Routing
