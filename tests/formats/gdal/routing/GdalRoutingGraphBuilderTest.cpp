#include "formats/gdal/routing/GdalRoutingGraphBuilder.h"

#include "core/services/routing/RoutingDijkstra.h"
#include "core/services/routing/RoutingNodeIndex.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <functional>

using namespace Vantrel::Core::Routing;
using namespace Vantrel::Formats::Tests;
using Vantrel::Formats::Common::Gdal::GdalRoutingGraphBuilder;
using Vantrel::Formats::Common::Gdal::GdalRoutingGraphBuildOptions;
using Vantrel::Formats::Common::Gdal::GdalRoutingGraphBuildResult;
using Vantrel::Formats::Common::Gdal::GisLayerGdalVector;

namespace {

class GdalRoutingGraphBuilderTest : public TemporaryFolderTest {
protected:
    // One line layer in a GeoPackage written with GDAL; in UTM metres by
    // default, since GeoPackage reads a layer without a system as geographic.
    QString writeLayer(const QList<FixtureField>& fields, const QList<FixtureFeature>& features, int epsg = 32633)
    {
        const QString file = path(QStringLiteral("roads-%1.gpkg").arg(++m_files));
        FixtureLayer layer { QStringLiteral("roads"), wkbUnknown, epsg, fields, features, {} };
        EXPECT_TRUE(createDataset(file, QStringLiteral("GPKG"), {layer}));
        return file;
    }

private:
    int m_files = 0;
};

const RoutingEdge* edgeBetween(const RoutingGraph& graph, double fromX, double fromY, double toX, double toY)
{
    for (const RoutingEdge& edge : graph.edges()) {
        const RoutingNode* from = graph.findNode(edge.from);
        const RoutingNode* to = graph.findNode(edge.to);
        if (from && to && from->position == RoutingPoint(fromX, fromY) && to->position == RoutingPoint(toX, toY))
            return &edge;
    }
    return nullptr;
}

void expectEveryEdge(const RoutingGraph& graph, const std::function<void(const RoutingEdge&)>& check)
{
    for (const RoutingEdge& edge : graph.edges())
        check(edge);
}

struct ExampleCase {
    const char* name;
    QList<FixtureField> fields;
    QList<FixtureFeature> features;
    std::function<void(GdalRoutingGraphBuildOptions&)> configure; // may be empty
    qint64 accepted;
    qint64 skippedNonPolyline;
    qint64 skippedInvalid;
    int nodes;
    int edges;
    std::function<void(const RoutingGraph&)> check; // may be empty
    int epsg = 32633;
};

TEST_F(GdalRoutingGraphBuilderTest, ImportsTheDocumentedExamples)
{
    const FixtureField speed { QStringLiteral("SPEED"), OFTReal };
    const FixtureField speedText { QStringLiteral("SPEED"), OFTString };
    const FixtureField oneWay { QStringLiteral("ONEWAY"), OFTString };
    const FixtureField maxSpeed { QStringLiteral("MAXSPEED"), OFTReal };
    const FixtureField street { QStringLiteral("STREET"), OFTString };
    const auto speedIs = [](double expected) {
        return [expected](const RoutingGraph& graph) {
            expectEveryEdge(graph, [expected](const RoutingEdge& edge) { EXPECT_DOUBLE_EQ(edge.speedKmh, expected); });
        };
    };
    const auto line = [](const char* wkt, QList<QVariant> values = {}) {
        return FixtureFeature { QString::fromUtf8(wkt), values };
    };

    const QList<ExampleCase> cases {
        {"three points, speed 30, one-way yes",
         {speed, oneWay},
         {line("LINESTRING (0 0,5 0,5 5)", {30.0, QStringLiteral("yes")})},
         {}, 1, 0, 0, 3, 2,
         [](const RoutingGraph& graph) {
             ASSERT_EQ(graph.edgeCount(), 2);
             const QList<QPair<int, int>> expected {{0, 1}, {1, 2}};
             for (int i = 0; i < 2; ++i) {
                 const RoutingEdge& edge = graph.edges().at(i);
                 EXPECT_EQ(edge.from, expected[i].first);
                 EXPECT_EQ(edge.to, expected[i].second);
                 EXPECT_DOUBLE_EQ(edge.speedKmh, 30.0);
                 EXPECT_TRUE(edge.oneWay);
                 EXPECT_EQ(edge.geometry.size(), 2);
                 EXPECT_DOUBLE_EQ(edge.distance, 5.0);
             }
             EXPECT_EQ(graph.findNode(2)->position, RoutingPoint(5, 5));
         }},
        {"zero-length pair skipped",
         {},
         {line("LINESTRING (0 0,0 0,3 0)")},
         {}, 1, 0, 0, 2, 2,
         [](const RoutingGraph& graph) {
             ASSERT_NE(edgeBetween(graph, 0, 0, 3, 0), nullptr);
             EXPECT_DOUBLE_EQ(edgeBetween(graph, 0, 0, 3, 0)->distance, 3.0);
             EXPECT_NE(edgeBetween(graph, 3, 0, 0, 0), nullptr);
         }},
        {"one-point part and repeated points",
         {},
         {line("MULTILINESTRING ((7 7),(7 7,7 7))")},
         {}, 0, 0, 2, 0, 0, {}},
        {"point and polygon features",
         {},
         {line("POINT (1 1)"), line("POLYGON ((0 0,1 0,1 1,0 0))")},
         {}, 0, 2, 0, 0, 0, {}},
        {"two-part polyline",
         {},
         {line("MULTILINESTRING ((0 0,1 0),(5 5,6 5))")},
         {}, 2, 0, 0, 4, 4, {}},
        {"empty speed field falls back to the default speed",
         {maxSpeed},
         {line("LINESTRING (0 0,1 0)", {QVariant()})},
         [](GdalRoutingGraphBuildOptions& options) {
             options.speedField = QStringLiteral("MAXSPEED");
             options.defaultSpeedKmh = 40.0;
         },
         1, 0, 0, 2, 2, speedIs(40.0)},
        {"negative default speed gives 50",
         {maxSpeed},
         {line("LINESTRING (0 0,1 0)", {QVariant()})},
         [](GdalRoutingGraphBuildOptions& options) {
             options.speedField = QStringLiteral("MAXSPEED");
             options.defaultSpeedKmh = -1.0;
         },
         1, 0, 0, 2, 2, speedIs(50.0)},
        {"speed field copied onto SPEED",
         {maxSpeed},
         {line("LINESTRING (0 0,1 0)", {80.0})},
         [](GdalRoutingGraphBuildOptions& options) { options.speedField = QStringLiteral("MAXSPEED"); },
         1, 0, 0, 2, 2, speedIs(80.0)},
        {"source speed 0",
         {speed},
         {line("LINESTRING (0 0,1 0)", {0.0})},
         [](GdalRoutingGraphBuildOptions& options) { options.defaultSpeedKmh = 35.0; },
         1, 0, 0, 2, 2, speedIs(35.0)},
        {"source speed not a number",
         {speedText},
         {line("LINESTRING (0 0,1 0)", {QStringLiteral("fast")})},
         [](GdalRoutingGraphBuildOptions& options) { options.defaultSpeedKmh = 35.0; },
         1, 0, 0, 2, 2, speedIs(35.0)},
        {"name field STREET",
         {street},
         {line("LINESTRING (0 0,1 0)", {QStringLiteral("Main Street")})},
         [](GdalRoutingGraphBuildOptions& options) { options.nameField = QStringLiteral("STREET"); },
         1, 0, 0, 2, 2,
         [](const RoutingGraph& graph) {
             expectEveryEdge(graph, [](const RoutingEdge& edge) {
                 EXPECT_EQ(edge.attributes.value(QStringLiteral("AD")).toString(), QStringLiteral("Main Street"));
                 EXPECT_EQ(edge.attributes.value(QStringLiteral("name")).toString(), QStringLiteral("Main Street"));
             });
         }},
        {"empty name field copies nothing",
         {street},
         {line("LINESTRING (0 0,1 0)", {QStringLiteral("Main Street")})},
         [](GdalRoutingGraphBuildOptions& options) { options.nameField.clear(); },
         1, 0, 0, 2, 2,
         [](const RoutingGraph& graph) {
             expectEveryEdge(graph, [](const RoutingEdge& edge) {
                 EXPECT_FALSE(edge.attributes.contains(QStringLiteral("AD")));
                 EXPECT_FALSE(edge.attributes.contains(QStringLiteral("name")));
                 EXPECT_EQ(edge.attributes.value(QStringLiteral("STREET")).toString(), QStringLiteral("Main Street"));
             });
         }},
        {"one-way field and forward-only default",
         {street},
         {line("LINESTRING (0 0,1 0)", {QStringLiteral("yes")}), line("LINESTRING (0 5,1 5)", {QStringLiteral("?")})},
         [](GdalRoutingGraphBuildOptions& options) {
             options.oneWayField = QStringLiteral("STREET");
             options.twoWayByDefault = false;
         },
         2, 0, 0, 4, 2,
         [](const RoutingGraph& graph) {
             EXPECT_NE(edgeBetween(graph, 0, 0, 1, 0), nullptr);
             EXPECT_NE(edgeBetween(graph, 0, 5, 1, 5), nullptr);
         }},
        {"geographic data: haversine metres",
         {},
         {line("LINESTRING (0 0,1 0)")},
         {}, 1, 0, 0, 2, 2,
         [](const RoutingGraph& graph) {
             EXPECT_TRUE(graph.geographic);
             expectEveryEdge(graph, [](const RoutingEdge& edge) {
                 EXPECT_GT(edge.distance, 111000.0); // one degree along the equator
                 EXPECT_LT(edge.distance, 111400.0);
             });
         },
         4326},
        {"projected data in feet",
         {},
         {line("LINESTRING (0 0,100 0)")},
         {}, 1, 0, 0, 2, 2,
         [](const RoutingGraph& graph) {
             EXPECT_FALSE(graph.geographic);
             expectEveryEdge(graph, [](const RoutingEdge& edge) { EXPECT_NEAR(edge.distance, 30.48, 1e-9); });
         },
         2222},
    };

    for (const ExampleCase& example : cases) {
        SCOPED_TRACE(example.name);
        const QString file = writeLayer(example.fields, example.features, example.epsg);
        GdalRoutingGraphBuildOptions options;
        if (example.configure)
            example.configure(options);
        const GdalRoutingGraphBuildResult result = GdalRoutingGraphBuilder::buildFromPath(file, options);
        EXPECT_EQ(result.featuresRead, example.features.size());
        EXPECT_EQ(result.polylinesAccepted, example.accepted);
        EXPECT_EQ(result.skippedNonPolyline, example.skippedNonPolyline);
        EXPECT_EQ(result.skippedInvalidPolyline, example.skippedInvalid);
        EXPECT_EQ(result.graph.nodeCount(), example.nodes);
        EXPECT_EQ(result.graph.edgeCount(), example.edges);
        EXPECT_EQ(result.isEmpty(), example.edges == 0);
        if (example.check)
            example.check(result.graph);
    }
}

TEST_F(GdalRoutingGraphBuilderTest, MissingFilePassesTheReaderErrorOn)
{
    const QString missing = path(QStringLiteral("no-such-roads.gpkg"));
    QList<int> reported;
    GdalRoutingGraphBuildOptions options;
    options.progress = [&reported](int percent) { reported.append(percent); };
    EXPECT_EQ(errorOf([&] { GdalRoutingGraphBuilder::buildFromPath(missing, options); }),
              QStringLiteral("Cannot open vector dataset with GDAL: %1").arg(missing));
    EXPECT_FALSE(reported.contains(100));
}

TEST_F(GdalRoutingGraphBuilderTest, ProgressScalesReadingAndSegmenting)
{
    QList<FixtureFeature> features;
    for (int i = 0; i < 600; ++i)
        features.append({QStringLiteral("LINESTRING (%1 0,%1 1)").arg(i), {}});
    const QString file = writeLayer({}, features);

    QList<int> reported;
    GdalRoutingGraphBuildOptions options;
    options.progress = [&reported](int percent) { reported.append(percent); };
    const GdalRoutingGraphBuildResult result = GdalRoutingGraphBuilder::buildFromPath(file, options);
    EXPECT_EQ(result.polylinesAccepted, 600);

    ASSERT_GE(reported.size(), 5);
    EXPECT_EQ(reported.first(), 0);
    const QList<int> tail {70, 78, 87, 100};
    EXPECT_EQ(reported.mid(reported.size() - 4), tail);
    const QList<int> reading = reported.mid(1, reported.size() - 5);
    EXPECT_FALSE(reading.isEmpty());
    for (qsizetype i = 0; i < reading.size(); ++i) {
        EXPECT_GE(reading[i], i == 0 ? 0 : reading[i - 1]);
        EXPECT_LE(reading[i], 70);
    }
}

// A 6 x 6 street grid of 100 m blocks in UTM metres: horizontal streets at
// 50 km/h, the top one a 100 km/h avenue, vertical streets at 30 km/h, the
// westmost one-way northwards; plus a bus stop and a broken line.
class RoadNetworkTest : public GdalRoutingGraphBuilderTest {
protected:
    QString writeRoads()
    {
        QList<FixtureFeature> features;
        for (int row = 0; row <= 5; ++row) {
            QStringList points;
            for (int column = 0; column <= 5; ++column)
                points.append(QStringLiteral("%1 %2").arg(column * 100).arg(row * 100));
            features.append({QStringLiteral("LINESTRING (%1)").arg(points.join(QLatin1Char(','))),
                             {row == 5 ? 100.0 : 50.0, QStringLiteral("no"), QStringLiteral("Street %1").arg(row)}});
        }
        for (int column = 0; column <= 5; ++column) {
            QStringList points;
            for (int row = 0; row <= 5; ++row)
                points.append(QStringLiteral("%1 %2").arg(column * 100).arg(row * 100));
            features.append({QStringLiteral("LINESTRING (%1)").arg(points.join(QLatin1Char(','))),
                             {30.0, column == 0 ? QStringLiteral("yes") : QStringLiteral("no"),
                              QStringLiteral("Avenue %1").arg(column)}});
        }
        features.append({QStringLiteral("POINT (250 250)"), {QVariant(), QVariant(), QStringLiteral("Stop")}});
        features.append({QStringLiteral("LINESTRING (900 900,900 900)"), {}});
        return writeLayer({{QStringLiteral("SPEED"), OFTReal},
                           {QStringLiteral("ONEWAY"), OFTString},
                           {QStringLiteral("AD"), OFTString}},
                          features);
    }

    int nodeAt(double x, double y) const
    {
        const RoutingNearestNodeResult nearest = m_index.nearestNode(RoutingPoint(x, y), 1.0);
        EXPECT_TRUE(nearest.found()) << x << ", " << y;
        return nearest.nodeId;
    }

    void SetUp() override
    {
        m_result = GdalRoutingGraphBuilder::buildFromPath(writeRoads(), GdalRoutingGraphBuildOptions());
        m_index.build(m_result.graph, 0.0);
    }

    GdalRoutingGraphBuildResult m_result;
    RoutingNodeIndex m_index;
};

TEST_F(RoadNetworkTest, CountsFeaturesAndJoinsStreetsAtSharedVertices)
{
    EXPECT_EQ(m_result.featuresRead, 14);
    EXPECT_EQ(m_result.polylinesAccepted, 12);
    EXPECT_EQ(m_result.skippedNonPolyline, 1);
    EXPECT_EQ(m_result.skippedInvalidPolyline, 1);
    EXPECT_FALSE(m_result.isEmpty());
    EXPECT_EQ(m_result.graph.nodeCount(), 36);
    // 60 blocks, each two edges except the five of the one-way street.
    EXPECT_EQ(m_result.graph.edgeCount(), 115);
    const RoutingEdge* avenue = edgeBetween(m_result.graph, 0, 500, 100, 500);
    ASSERT_NE(avenue, nullptr);
    EXPECT_EQ(avenue->attributes.value(QStringLiteral("name")).toString(), QStringLiteral("Street 5"));
    EXPECT_DOUBLE_EQ(avenue->speedKmh, 100.0);
}

TEST_F(RoadNetworkTest, RoutesOnTheImportedGraph)
{
    const RoutingRoute shortest = RoutingDijkstra::shortestRoute(m_result.graph, nodeAt(0, 0), nodeAt(500, 500),
                                                                 RoutingCostMetric::Distance, 50.0);
    ASSERT_TRUE(shortest.found);
    EXPECT_NEAR(shortest.totalDistance, 1000.0, 1e-9);

    // Against the one-way street: round the block through the next avenue.
    const RoutingRoute south = RoutingDijkstra::shortestRoute(m_result.graph, nodeAt(0, 500), nodeAt(0, 0),
                                                              RoutingCostMetric::Distance, 50.0);
    ASSERT_TRUE(south.found);
    EXPECT_NEAR(south.totalDistance, 700.0, 1e-9);

    // Fastest: north on the slow street first, then along the fast avenue.
    const RoutingRoute fastest = RoutingDijkstra::shortestRoute(m_result.graph, nodeAt(0, 0), nodeAt(500, 500),
                                                                RoutingCostMetric::TravelTime, 50.0);
    ASSERT_TRUE(fastest.found);
    EXPECT_NEAR(fastest.totalTime, 500.0 / 30.0 * 3.6 + 500.0 / 100.0 * 3.6, 1e-9);
    ASSERT_EQ(fastest.nodePath.size(), 11);
    EXPECT_EQ(fastest.nodePath.at(5), nodeAt(0, 500));
}

TEST_F(RoadNetworkTest, LayerIsReadAgainFromItsFile)
{
    GisLayerGdalVector layer(writeRoads(), QStringLiteral("GeoPackage"), QStringLiteral("geopackage.load"));
    layer.openMetadataOnly({});
    ASSERT_TRUE(layer.beginEdit());
    // Not written back, so the import still sees the feature.
    ASSERT_TRUE(layer.deleteProviderFeatureEdit(1));

    const GdalRoutingGraphBuildResult result = GdalRoutingGraphBuilder::buildFromLayer(layer, GdalRoutingGraphBuildOptions());
    EXPECT_EQ(result.featuresRead, m_result.featuresRead);
    EXPECT_EQ(result.polylinesAccepted, m_result.polylinesAccepted);
    EXPECT_EQ(result.skippedNonPolyline, m_result.skippedNonPolyline);
    EXPECT_EQ(result.skippedInvalidPolyline, m_result.skippedInvalidPolyline);
    EXPECT_EQ(result.graph.nodeCount(), m_result.graph.nodeCount());
    EXPECT_EQ(result.graph.edgeCount(), m_result.graph.edgeCount());
    EXPECT_TRUE(layer.rollbackEdit());
}

// Golden graph of a small layer: node ids in order of first appearance, edges
// in reading order with the forward edge first; the import reads features
// one at a time, so this pins what the order of reading gives.
TEST_F(GdalRoutingGraphBuilderTest, NodesAndEdgesFollowTheReadingOrder)
{
    const QString file = writeLayer({{QStringLiteral("SPEED"), OFTReal},
                                     {QStringLiteral("ONEWAY"), OFTString},
                                     {QStringLiteral("AD"), OFTString}},
                                    {{QStringLiteral("LINESTRING (0 0,10 0,10 10)"), {30.0, QStringLiteral("no"), QStringLiteral("Main")}},
                                     {QStringLiteral("MULTILINESTRING ((10 10,20 10),(0 0,0 10))"), {0.0, QStringLiteral("T"), QStringLiteral("Side")}},
                                     {QStringLiteral("POINT (5 5)"), {}},
                                     {QStringLiteral("LINESTRING (20 10,20 10,30 10)"), {QVariant(), QStringLiteral("yes")}}});
    const GdalRoutingGraphBuildResult result = GdalRoutingGraphBuilder::buildFromPath(file, GdalRoutingGraphBuildOptions());
    EXPECT_EQ(result.featuresRead, 4);
    EXPECT_EQ(result.polylinesAccepted, 4);
    EXPECT_EQ(result.skippedNonPolyline, 1);
    EXPECT_EQ(result.skippedInvalidPolyline, 0);

    const QList<RoutingPoint> nodes {{0, 0}, {10, 0}, {10, 10}, {20, 10}, {0, 10}, {30, 10}};
    ASSERT_EQ(result.graph.nodeCount(), nodes.size());
    for (int id = 0; id < nodes.size(); ++id) {
        ASSERT_NE(result.graph.findNode(id), nullptr) << id;
        EXPECT_EQ(result.graph.findNode(id)->position, nodes[id]) << id;
    }

    struct Edge {
        int from;
        int to;
        double speed;
        bool oneWay;
        const char* name;
    };
    const QList<Edge> edges {
        {0, 1, 30, false, "Main"}, {1, 0, 30, false, "Main"}, {1, 2, 30, false, "Main"}, {2, 1, 30, false, "Main"},
        {3, 2, 50, true, "Side"}, {4, 0, 50, true, "Side"}, {3, 5, 50, true, ""},
    };
    ASSERT_EQ(result.graph.edgeCount(), edges.size());
    for (int i = 0; i < edges.size(); ++i) {
        SCOPED_TRACE(i);
        const RoutingEdge& edge = result.graph.edges().at(i);
        EXPECT_EQ(edge.id, i);
        EXPECT_EQ(edge.from, edges[i].from);
        EXPECT_EQ(edge.to, edges[i].to);
        EXPECT_EQ(edge.geometry, (QList<RoutingPoint> {nodes[edges[i].from], nodes[edges[i].to]}));
        EXPECT_DOUBLE_EQ(edge.distance, 10.0);
        EXPECT_DOUBLE_EQ(edge.speedKmh, edges[i].speed);
        EXPECT_EQ(edge.oneWay, edges[i].oneWay);
        EXPECT_EQ(edge.attributes.value(QStringLiteral("name")).toString(), QString::fromUtf8(edges[i].name));
    }

    const RoutingRoute route = RoutingDijkstra::shortestRoute(result.graph, 4, 2, RoutingCostMetric::Distance, 50.0);
    ASSERT_TRUE(route.found);
    EXPECT_EQ(route.nodePath, (QList<int> {4, 0, 1, 2}));
    EXPECT_NEAR(route.totalDistance, 30.0, 1e-9);
    EXPECT_FALSE(RoutingDijkstra::shortestRoute(result.graph, 0, 5, RoutingCostMetric::Distance, 50.0).found);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool AddressSanitizer = true;
#else
constexpr bool AddressSanitizer = false;
#endif
#else
constexpr bool AddressSanitizer = false;
#endif

const char* const ImportHelperFile = "VANTREL_ROUTING_IMPORT_HELPER_FILE";
const char* const ImportHelperWarmUp = "VANTREL_ROUTING_IMPORT_HELPER_WARM_UP";

// Address space the process holds now, from /proc/self/status; 0 when unknown.
rlim_t addressSpaceInUse()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return static_cast<rlim_t>(line.mid(7).trimmed().split(' ').value(0).toULongLong()) * 1024;
    }
    return 0;
}

// Helper mode: imports the file named in the environment with little memory
// left and prints the outcome. The limit is real: without sanitizer an
// address-space limit a little above what the process holds after a first
// import; under AddressSanitizer (which reserves terabytes of address space)
// the parent sets the allocator's own limit and lets it return null, which Qt
// containers turn into std::bad_alloc.
TEST(GdalRoutingGraphBuilderMemory, ImportHelper)
{
    const QString file = qEnvironmentVariable(ImportHelperFile);
    if (file.isEmpty())
        GTEST_SKIP() << "child process helper";
    (void)GdalRoutingGraphBuilder::buildFromPath(qEnvironmentVariable(ImportHelperWarmUp), GdalRoutingGraphBuildOptions());
    if (!AddressSanitizer) {
        const rlim_t inUse = addressSpaceInUse();
        ASSERT_GT(inUse, 0u);
        const rlimit limit {inUse + (32u << 20), inUse + (32u << 20)};
        ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    }
    try {
        const GdalRoutingGraphBuildResult result = GdalRoutingGraphBuilder::buildFromPath(file, GdalRoutingGraphBuildOptions());
        std::printf("IMPORTED %d edges\n", result.graph.edgeCount());
    } catch (const std::runtime_error& error) {
        std::printf("ERROR %s\n", error.what());
    }
    std::fflush(stdout);
}

TEST_F(GdalRoutingGraphBuilderTest, RunningOutOfMemoryIsAnImportError)
{
    // A grid of tiny two-way road pieces, each with a name: 100,000 pieces.
    const auto roads = [](int rows) {
        QByteArray csv("WKT,SPEED,AD\n");
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < 1000; ++column)
                csv += "\"LINESTRING (" + QByteArray::number(column) + ' ' + QByteArray::number(row) + ','
                       + QByteArray::number(column + 1) + ' ' + QByteArray::number(row) + ")\",50,R"
                       + QByteArray::number(row) + '\n';
        }
        return csv;
    };
    const QString file = path(QStringLiteral("roads.csv"));
    const QString warmUp = path(QStringLiteral("warm-up.csv"));
    ASSERT_TRUE(writeTextFile(file, roads(100)));
    ASSERT_TRUE(writeTextFile(warmUp, roads(1)));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromUtf8(ImportHelperFile), file);
    environment.insert(QString::fromUtf8(ImportHelperWarmUp), warmUp);
    // Only read under AddressSanitizer: no single block over 4 MiB, and a
    // failed allocation returns null instead of ending the process.
    QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    if (!asan.isEmpty())
        asan += QLatin1Char(':');
    environment.insert(QStringLiteral("ASAN_OPTIONS"), asan + QStringLiteral("allocator_may_return_null=1:max_allocation_size_mb=4"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=GdalRoutingGraphBuilderMemory.ImportHelper")});
    ASSERT_TRUE(child.waitForFinished(-1));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << qPrintable(QString::fromUtf8(child.readAllStandardError()));
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(output);
    EXPECT_TRUE(output.contains(QStringLiteral("ERROR Not enough memory to import the road graph: %1\n").arg(file)))
        << qPrintable(output);
}

} // namespace
