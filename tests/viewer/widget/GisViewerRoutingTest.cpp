// Routing on road layers: graph build from GDAL line files, snapped
// point-to-point routes, the route layer and the routing events.
#include "../render/RenderLogReader.h"
#include "support/viewer/widget/GisViewerTestAccess.h"
#include "WidgetTestSupport.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/widget/GisViewer.h"

#include <GeographicLib/Geodesic.hpp>

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Vantrel::Viewer::Tests {
namespace {

using Core::Layers::GisLayerStyle;
using Core::Routing::RoutingCostMetric;
using Core::Shapes::GisShapePolyline;

constexpr double X0 = 500000.0;
constexpr double Y0 = 5760000.0;

// Nodes A(0,0) B(1000,0) C(2000,0) D(1000,1000) E(2000,1000), offset by (X0, Y0).
// Main A-B-C (one line through the junction B, two-way "B"), Side B-D (empty:
// two-way by default), Top D->E one-way "YES", East digitised C->E with "-1"
// (travelled E->C only).
const char* kRoads = R"({"type":"FeatureCollection",
"crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::32633"}},
"features":[
{"type":"Feature","properties":{"AD":"Main","SPEED":50,"ONEWAY":"B"},
 "geometry":{"type":"LineString","coordinates":[[500000,5760000],[501000,5760000],[502000,5760000]]}},
{"type":"Feature","properties":{"AD":"Side","SPEED":30,"ONEWAY":""},
 "geometry":{"type":"LineString","coordinates":[[501000,5760000],[501000,5761000]]}},
{"type":"Feature","properties":{"AD":"Top","SPEED":40,"ONEWAY":"YES"},
 "geometry":{"type":"LineString","coordinates":[[501000,5761000],[502000,5761000]]}},
{"type":"Feature","properties":{"AD":"East","SPEED":60,"ONEWAY":"-1"},
 "geometry":{"type":"LineString","coordinates":[[502000,5760000],[502000,5761000]]}}
]})";

const char* kPoints = R"({"type":"FeatureCollection",
"crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::32633"}},
"features":[{"type":"Feature","properties":{"AD":"x"},"geometry":{"type":"Point","coordinates":[500000,5760000]}}]})";

GisShapePoint at(double x, double y)
{
    return GisShapePoint(X0 + x, Y0 + y);
}

bool writeText(const QString& path, const char* text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) > 0;
}

class GisViewerRoutingTest : public VerboseLogTest {
protected:
    void SetUp() override
    {
        VerboseLogTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        const QString roadsJson = dir.filePath(QStringLiteral("roads.geojson"));
        const QString pointsJson = dir.filePath(QStringLiteral("points.geojson"));
        ASSERT_TRUE(writeText(roadsJson, kRoads));
        ASSERT_TRUE(writeText(pointsJson, kPoints));
        roads = dir.filePath(QStringLiteral("roads.gpkg"));
        roads4326 = dir.filePath(QStringLiteral("roads4326.gpkg"));
        points = dir.filePath(QStringLiteral("points.gpkg"));
        ASSERT_TRUE(runGdalTool(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("GPKG"), roads,
                                                            roadsJson, QStringLiteral("-nln"), QStringLiteral("roads")}));
        ASSERT_TRUE(runGdalTool(QStringLiteral("ogr2ogr"),
                                {QStringLiteral("-f"), QStringLiteral("GPKG"), QStringLiteral("-t_srs"),
                                 QStringLiteral("EPSG:4326"), roads4326, roadsJson, QStringLiteral("-nln"),
                                 QStringLiteral("roads")}));
        ASSERT_TRUE(runGdalTool(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("GPKG"), points,
                                                            pointsJson, QStringLiteral("-nln"), QStringLiteral("points")}));
        viewer.resize(400, 400);
    }

    void addRoads(const QString& path)
    {
        QString error;
        ASSERT_TRUE(viewer.addLayerFromPath(path, &error)) << error.toStdString();
    }

    // The routing node nearest to a map point.
    int node(double x, double y) const { return viewer.nearestRoutingNode(at(x, y), 1.0).nodeId; }

    QList<LogRecord> routingRecords(const char* event) const
    {
        return recordsOf(records(), QStringLiteral("viewer.routing"), QString::fromLatin1(event));
    }

    QTemporaryDir dir;
    QString roads;
    QString roads4326;
    QString points;
    GisViewer viewer;
};

// Distinct line vertices and directed pieces, counted from ogrinfo's listing.
void countWithOgrinfo(const QString& path, int& nodes, int& edges)
{
    QString listing;
    ASSERT_TRUE(runGdalTool(QStringLiteral("ogrinfo"), {QStringLiteral("-al"), QStringLiteral("-q"), path}, &listing));
    QSet<QString> vertices;
    edges = 0;
    QString oneWay;
    const QRegularExpression oneWayLine(QStringLiteral("ONEWAY \\(String\\) = ?(.*)$"));
    const QRegularExpression lineString(QStringLiteral("LINESTRING \\((.*)\\)"));
    for (const QString& line : listing.split(QLatin1Char('\n'))) {
        const auto way = oneWayLine.match(line);
        if (way.hasMatch())
            oneWay = way.captured(1).trimmed();
        const auto geometry = lineString.match(line);
        if (!geometry.hasMatch())
            continue;
        const QStringList coordinates = geometry.captured(1).split(QLatin1Char(','));
        for (const QString& coordinate : coordinates) {
            const QStringList xy = coordinate.trimmed().split(QLatin1Char(' '));
            vertices.insert(QStringLiteral("%1_%2").arg(std::llround(xy[0].toDouble() / 0.01)).arg(
                std::llround(xy[1].toDouble() / 0.01)));
        }
        const bool twoWay = oneWay != QStringLiteral("YES") && oneWay != QStringLiteral("-1");
        edges += static_cast<int>(coordinates.size() - 1) * (twoWay ? 2 : 1);
    }
    nodes = static_cast<int>(vertices.size());
}

TEST_F(GisViewerRoutingTest, ProjectedBuildCountsMatchOgrinfo)
{
    addRoads(roads);
    int expectedNodes = 0;
    int expectedEdges = 0;
    countWithOgrinfo(roads, expectedNodes, expectedEdges);
    ASSERT_EQ(expectedNodes, 5);
    ASSERT_EQ(expectedEdges, 8);

    QList<int> progress;
    GisViewerRoutingBuildOptions options;
    options.progress = [&progress](int percent) { progress.append(percent); };
    ASSERT_TRUE(viewer.buildRoutingGraphForLayer(0, options));
    EXPECT_TRUE(viewer.hasRoutingGraph());
    ASSERT_NE(viewer.routingGraph(), nullptr);
    EXPECT_EQ(viewer.routingGraphNodeCount(), expectedNodes);
    EXPECT_EQ(viewer.routingGraphEdgeCount(), expectedEdges);
    EXPECT_EQ(viewer.routingGraphLayerIndex(), 0);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);

    const QList<LogRecord> built = routingRecords("routing.graph.build");
    ASSERT_EQ(built.size(), 1);
    EXPECT_EQ(built[0].keys(), names({"status", "layerIndex", "layer", "snapTolerance", "oneWayField", "nodes",
                                      "edges", "featuresRead", "polylinesAccepted", "skippedNonPolyline",
                                      "skippedInvalidPolyline", "nodeIndexBuilt", "nodeIndexCellSize"}));
    EXPECT_EQ(built[0].value("status"), QStringLiteral("ok"));
    EXPECT_EQ(built[0].value("snapTolerance"), QString::number(0.01, 'g', 17));
    EXPECT_EQ(built[0].value("nodes"), QStringLiteral("5"));
    EXPECT_EQ(built[0].value("featuresRead"), QStringLiteral("4"));
    EXPECT_EQ(built[0].value("nodeIndexBuilt"), QStringLiteral("true"));

    // Node lookup: within the distance, and nothing beyond it.
    const auto near = viewer.nearestRoutingNode(at(1003, 4), 10.0);
    ASSERT_TRUE(near.found());
    EXPECT_DOUBLE_EQ(near.position.x, X0 + 1000);
    EXPECT_NEAR(near.distance, 5.0, 1e-9);
    EXPECT_FALSE(viewer.nearestRoutingNode(at(1003, 4), 2.0).found());
    const auto anywhere = viewer.nearestRoutingNode(at(5000, 5000), std::numeric_limits<double>::infinity());
    EXPECT_EQ(anywhere.nodeId, node(2000, 1000));

    const auto direct = viewer.shortestRouteBetweenNodes(node(0, 0), node(1000, 1000), RoutingCostMetric::Distance, 0);
    EXPECT_TRUE(direct.found);
    EXPECT_NEAR(direct.totalDistance, 2000.0, 1e-6);
}

TEST_F(GisViewerRoutingTest, GeographicBuildUsesItsOwnToleranceAndHaversine)
{
    addRoads(roads4326);
    GisViewerRoutingBuildOptions options;
    for (const double given : {0.0, std::nan(""), -1.0}) {
        options.snapTolerance = given;
        ASSERT_TRUE(viewer.buildRoutingGraphForLayer(0, options)) << given;
        EXPECT_EQ(viewer.routingGraphNodeCount(), 5);
    }
    const QList<LogRecord> built = routingRecords("routing.graph.build");
    ASSERT_EQ(built.size(), 3);
    for (const LogRecord& record : built)
        EXPECT_EQ(record.value("snapTolerance"), QString::number(1e-6, 'g', 17));

    // Each 1 km road piece, measured on the sphere, lies within half a percent
    // of the ellipsoidal distance between the same ends.
    const auto* graph = viewer.routingGraph();
    ASSERT_NE(graph, nullptr);
    const GeographicLib::Geodesic& wgs84 = GeographicLib::Geodesic::WGS84();
    int checked = 0;
    for (const auto& edge : graph->edges()) {
        const auto* from = graph->findNode(edge.from);
        const auto* to = graph->findNode(edge.to);
        ASSERT_TRUE(from && to);
        double geodesic = 0.0;
        wgs84.Inverse(from->position.y, from->position.x, to->position.y, to->position.x, geodesic);
        EXPECT_NEAR(edge.distance / geodesic, 1.0, 0.005);
        EXPECT_NEAR(edge.distance, graph->distance(from->position, to->position), 1e-6);
        ++checked;
    }
    EXPECT_EQ(checked, 8);
}

TEST_F(GisViewerRoutingTest, OffRoadPointsGiveTheRouteLayer)
{
    addRoads(roads);
    ASSERT_TRUE(viewer.buildRoutingGraphForLayer(0, GisViewerRoutingBuildOptions()));
    const int b = node(1000, 0);
    const int d = node(1000, 1000);

    // Start 20 m off A-B at 300 m, end 10 m off D-E at 500 m: out through B,
    // up the side road to D, then along the one-way top road.
    const GisViewerRouteResult result = viewer.addShortestRouteLayerBetweenPoints(
        at(300, 20), at(1500, 1010), RoutingCostMetric::Distance, 50.0, 0.0, QString(), false);
    ASSERT_TRUE(result.succeeded()) << result.message.toStdString();
    EXPECT_EQ(result.layerIndex, 0);
    EXPECT_EQ(result.route.nodePath, (QList<int>{b, d}));
    EXPECT_EQ(result.fromSnap.nodeId, b);
    EXPECT_EQ(result.toSnap.nodeId, d);
    EXPECT_NEAR(result.fromSnap.distance, 20.0, 1e-9);
    EXPECT_NEAR(result.toSnap.distance, 10.0, 1e-9);
    EXPECT_NEAR(result.route.totalDistance, 700.0 + 1000.0 + 500.0, 1e-6);
    EXPECT_NEAR(result.route.totalTime, 700.0 / (50 / 3.6) + 1000.0 / (30 / 3.6) + 500.0 / (40 / 3.6), 1e-6);
    const QList<GisShapePoint> expected = {at(300, 0), at(1000, 0), at(1000, 1000), at(1500, 1000)};
    ASSERT_EQ(result.worldPoints.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(result.worldPoints[i].x(), expected[i].x(), 1e-6);
        EXPECT_NEAR(result.worldPoints[i].y(), expected[i].y(), 1e-6);
    }

    // The route layer is on top and the routing layer moved down by one.
    ASSERT_EQ(viewer.layerCount(), 2);
    EXPECT_EQ(viewer.routingGraphLayerIndex(), 1);
    EXPECT_TRUE(viewer.hasRoutingGraph());
    const auto* layer = viewer.layerAt(0);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->name(), QStringLiteral("Route"));
    EXPECT_EQ(layer->shapeType(), Core::Shapes::GisShapeType::Polyline);
    EXPECT_TRUE(layer->isOpen());
    EXPECT_EQ(layer->style().lineColor(), QStringLiteral("#E53935"));
    EXPECT_EQ(layer->style().selectedLineColor(), QStringLiteral("#FF1744"));
    EXPECT_FALSE(layer->style().showLabels());
    QStringList fields;
    for (const auto& definition : layer->attributeDefinitions())
        fields.append(definition.name);
    EXPECT_EQ(fields, names({"route_id", "from_node", "to_node", "node_count", "distance_m", "time_s", "cost",
                             "from_snap_m", "to_snap_m"}));
    ASSERT_EQ(layer->count(), 1);
    const auto* line = dynamic_cast<const GisShapePolyline*>(layer->items().front());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->parts().size(), 1);
    EXPECT_EQ(line->attributes().value(QStringLiteral("route_id")).toLongLong(), 1);
    EXPECT_EQ(line->attributes().value(QStringLiteral("node_count")).toLongLong(), 2);
    EXPECT_NEAR(line->attributes().value(QStringLiteral("distance_m")).toDouble(), 2200.0, 1e-6);
    EXPECT_NEAR(line->attributes().value(QStringLiteral("to_snap_m")).toDouble(), 10.0, 1e-9);

    const QList<LogRecord> calculated = routingRecords("routing.route.calculate");
    ASSERT_EQ(calculated.size(), 1);
    EXPECT_EQ(calculated[0].keys(), names({"status", "fromEdge", "toEdge", "fromNode", "toNode", "fromSnap", "toSnap",
                                           "routeNodes", "routePoints", "distance", "cost"}));
    EXPECT_EQ(calculated[0].value("routeNodes"), QStringLiteral("2"));
    const QList<LogRecord> added = routingRecords("routing.route.layer.add");
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added[0].keys(), names({"status", "layerIndex", "layer", "points", "fromNode", "toNode", "distance_m",
                                      "time_s", "zoomToRoute"}));
    EXPECT_EQ(added[0].value("layer"), QStringLiteral("Route"));
    EXPECT_EQ(added[0].value("points"), QStringLiteral("4"));

    // The new layer does not feed routing: the graph still routes.
    const GisViewerRouteResult again = viewer.shortestRouteBetweenPoints(at(300, 20), at(1500, 1010),
                                                                         RoutingCostMetric::TravelTime, 50.0, 0.0);
    EXPECT_TRUE(again.succeeded());
    EXPECT_EQ(again.layerIndex, -1);
}

TEST_F(GisViewerRoutingTest, BuildRefusalsTable)
{
    addRoads(roads);
    viewer.addPolylineLayer(QStringLiteral("memory"), {{at(0, 0), at(10, 0)}}, GisLayerStyle(), nullptr);
    // Layers: 0 memory, 1 roads.
    ASSERT_TRUE(viewer.buildRoutingGraphForLayer(1, GisViewerRoutingBuildOptions()));
    const struct {
        int index;
        const char* reason;
    } cases[] = {{-1, "invalid_layer_index"}, {2, "invalid_layer_index"}, {0, "layer_is_not_gdal_vector"}};
    for (const auto& c : cases) {
        EXPECT_FALSE(viewer.buildRoutingGraphForLayer(c.index, GisViewerRoutingBuildOptions())) << c.index;
        EXPECT_TRUE(viewer.hasRoutingGraph()) << "the old graph stays";
        EXPECT_EQ(viewer.routingGraphLayerIndex(), 1);
    }
    const QList<LogRecord> built = routingRecords("routing.graph.build");
    ASSERT_EQ(built.size(), 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(built[i + 1].level, QStringLiteral("warning"));
        EXPECT_EQ(built[i + 1].value("reason"), QString::fromLatin1(cases[i].reason));
    }
    EXPECT_EQ(built[1].elapsedMs, -1);
    EXPECT_EQ(built[1].keys(), names({"status", "reason", "layerIndex"}));
    EXPECT_EQ(built[3].keys(), names({"status", "reason", "layerIndex", "layer"}));
    EXPECT_EQ(built[3].value("layer"), QStringLiteral("memory"));
    EXPECT_TRUE(viewer.shortestRouteBetweenPoints(at(300, 20), at(1500, 1010), RoutingCostMetric::Distance, 50, 0)
                    .succeeded());
}

TEST_F(GisViewerRoutingTest, LayerWithoutLinesDropsTheGraph)
{
    addRoads(roads);
    QString error;
    ASSERT_TRUE(viewer.addLayerFromPath(points, &error)) << error.toStdString();
    // Layers: 0 points, 1 roads.
    ASSERT_TRUE(viewer.buildRoutingGraphForLayer(1, GisViewerRoutingBuildOptions()));
    EXPECT_FALSE(viewer.buildRoutingGraphForLayer(0, GisViewerRoutingBuildOptions()));
    EXPECT_FALSE(viewer.hasRoutingGraph());
    EXPECT_EQ(viewer.routingGraph(), nullptr);
    EXPECT_EQ(viewer.routingGraphLayerIndex(), -1);
    EXPECT_EQ(viewer.routingGraphNodeCount(), 0);
    EXPECT_FALSE(viewer.nearestRoutingNode(at(0, 0), 100).found());
    EXPECT_EQ(viewer.shortestRouteBetweenNodes(0, 1, RoutingCostMetric::Distance, 50).message,
              QStringLiteral("Routing graph is not built."));
    EXPECT_FALSE(viewer.shortestRouteBetweenNodes(0, 1, RoutingCostMetric::Distance, 50).found);
    const GisViewerRouteResult result = viewer.addShortestRouteLayerBetweenPoints(
        at(0, 0), at(10, 0), RoutingCostMetric::Distance, 50, 50, QStringLiteral("r"), false);
    EXPECT_EQ(result.message, QStringLiteral("Routing graph is not built."));
    EXPECT_EQ(result.layerIndex, -1);
    EXPECT_EQ(viewer.layerCount(), 2);

    const QList<LogRecord> built = routingRecords("routing.graph.build");
    ASSERT_EQ(built.size(), 2);
    EXPECT_EQ(built[1].value("reason"), QStringLiteral("empty_graph"));
    EXPECT_EQ(built[1].value("skippedNonPolyline"), QStringLiteral("1"));
    EXPECT_EQ(built[1].keys(), names({"status", "reason", "layerIndex", "layer", "snapTolerance", "featuresRead",
                                      "polylinesAccepted", "skippedNonPolyline", "skippedInvalidPolyline"}));
}

TEST_F(GisViewerRoutingTest, RouteCasesTable)
{
    addRoads(roads);
    ASSERT_TRUE(viewer.buildRoutingGraphForLayer(0, GisViewerRoutingBuildOptions()));
    const int a = node(0, 0);
    const int b = node(1000, 0);
    const int c = node(2000, 0);
    const int d = node(1000, 1000);
    const int e = node(2000, 1000);
    const struct {
        const char* name;
        GisShapePoint start;
        GisShapePoint end;
        double tolerance;
        QString message;
        QList<int> nodes;
        double distance;
    } cases[] = {
        {"one two-way edge, forward", at(1200, 5), at(1700, -5), 50, {}, {b, c}, 500},
        {"one two-way edge, backward", at(1700, 5), at(1200, -5), 50, {}, {b, c}, 500},
        {"one-way edge, end behind the start", at(1700, 1000), at(1200, 1000), 50, {}, {e, c, b, d},
         300 + 3000 + 200},
        {"tolerance too small", at(300, 20), at(1500, 1010), 5,
         QStringLiteral("Start point could not be snapped to a routing edge."), {}, 0},
        {"end too far", at(300, 2), at(1500, 1300), 50,
         QStringLiteral("End point could not be snapped to a routing edge."), {}, 0},
        {"NaN tolerance", at(300, 0), at(1500, 1000), std::nan(""),
         QStringLiteral("Start point could not be snapped to a routing edge."), {}, 0},
        // Both ends snap to nodes far away; of the four equal-cost legs the first is kept.
        {"infinite tolerance", at(-500, 0), at(1000, 3000), std::numeric_limits<double>::infinity(), {}, {a, b},
         2000},
    };
    for (const auto& cs : cases) {
        const GisViewerRouteResult result =
            viewer.shortestRouteBetweenPoints(cs.start, cs.end, RoutingCostMetric::Distance, cs.tolerance, 0.0);
        EXPECT_EQ(result.message, cs.message) << cs.name;
        if (!cs.message.isEmpty()) {
            EXPECT_FALSE(result.succeeded()) << cs.name;
            continue;
        }
        EXPECT_EQ(result.route.nodePath, cs.nodes) << cs.name;
        EXPECT_NEAR(result.route.totalDistance, cs.distance, 1e-6) << cs.name;
    }
}

TEST_F(GisViewerRoutingTest, ResultsWithoutADrawableRoute)
{
    addRoads(roads);
    ASSERT_TRUE(viewer.buildRoutingGraphForLayer(0, GisViewerRoutingBuildOptions()));
    GisViewerRouteResult onePoint =
        viewer.shortestRouteBetweenPoints(at(300, 20), at(1500, 1010), RoutingCostMetric::Distance, 50, 0);
    ASSERT_TRUE(onePoint.succeeded());
    onePoint.worldPoints = {at(300, 0)};
    EXPECT_EQ(viewer.createRouteLayer(onePoint, QStringLiteral("x")), nullptr);
    EXPECT_EQ(viewer.addRouteLayer(onePoint, QStringLiteral("x"), true), -1);
    EXPECT_EQ(viewer.layerCount(), 1);
    const QList<LogRecord> added = routingRecords("routing.route.layer.add");
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added[0].value("reason"), QStringLiteral("invalid_route_result"));
    EXPECT_EQ(added[0].value("routeSucceeded"), QStringLiteral("true"));
    EXPECT_EQ(added[0].value("worldPoints"), QStringLiteral("1"));

    GisViewerRouteResult failed;
    EXPECT_FALSE(failed.succeeded()) << "no nodes";
    failed.route.nodePath = {1};
    EXPECT_TRUE(failed.succeeded());
    failed.route.found = false;
    EXPECT_FALSE(failed.succeeded());
    failed.route.found = true;
    failed.message = QStringLiteral("x");
    EXPECT_FALSE(failed.succeeded());

    // A named, zoomed route layer.
    GisViewerRouteResult good =
        viewer.shortestRouteBetweenPoints(at(300, 20), at(1500, 1010), RoutingCostMetric::Distance, 50, 0);
    EXPECT_EQ(viewer.addRouteLayer(good, QStringLiteral("Trip"), true), 0);
    EXPECT_EQ(viewer.layerAt(0)->name(), QStringLiteral("Trip"));
    const GisExtent view = viewer.viewExtent();
    EXPECT_LE(view.xMin(), X0 + 300);
    EXPECT_GE(view.xMax(), X0 + 1500);
    EXPECT_LT(view.width(), 3000);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
