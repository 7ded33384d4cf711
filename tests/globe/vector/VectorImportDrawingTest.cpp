#include "globe/vector/VectorImportDrawing.h"

#include "SourceRecordHarness.h"

#include "globe/vector/GeographicQueryCell.h"
#include "globe/vector/VectorCellKeys.h"
#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/vector/SourceRecordReadContext.h"
#include "globe/vector/VectorRecordReading.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/support/ExceptionMessage.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/GisFeatureRequest.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

namespace Vantrel3D::GlobeRuntime {
namespace {

using Vantrel::Formats::Tests::FixtureFeature;
using Vantrel::Formats::Tests::FixtureLayer;
using Vantrel::Testing::exceptionMessage;
using Vantrel::Viewer::FeatureSources::GisFeatureRequest;

// GeoPackage lists a layer without features after the others.
enum Layer { Points, Lines, Polygons, LineAlone, PointThenLine, LineThenPoint, Empty };

// Everything inside the fine cell 19000/13500 (10..10.01 E, 45..45.01 N).
QList<FixtureLayer> layers()
{
    FixtureLayer points{QStringLiteral("points"), wkbPoint, 4326, {}, {}, {}};
    for (int i = 0; i < 5; ++i) {
        points.features.append(FixtureFeature{QStringLiteral("POINT(%1 45.005)").arg(10.001 + 0.001 * i), {}});
    }
    FixtureLayer lines{QStringLiteral("lines"), wkbLineString, 4326, {}, {}, {}};
    QStringList straight;
    for (int i = 0; i < 100; ++i) {
        straight.append(QStringLiteral("%1 45.002").arg(10.001 + 0.00008 * i, 0, 'f', 6));
    }
    lines.features.append(FixtureFeature{QStringLiteral("LINESTRING(%1)").arg(straight.join(QStringLiteral(", "))), {}});
    lines.features.append(FixtureFeature{QStringLiteral("LINESTRING(10.001 45.006, 10.009 45.008)"), {}});
    FixtureLayer polygons{QStringLiteral("polygons"), wkbPolygon, 4326, {}, {}, {}};
    polygons.features.append(FixtureFeature{QStringLiteral("POLYGON((10.001 45.001, 10.009 45.001, 10.009 45.009, "
                                                           "10.001 45.009, 10.001 45.001), (10.004 45.004, 10.005 "
                                                           "45.004, 10.005 45.005, 10.004 45.004))"),
        {}});
    FixtureLayer empty{QStringLiteral("empty"), wkbPoint, 4326, {}, {}, {}};
    // A line of 1,000 vertices alone, after a point and before one.
    QStringList coordinates;
    for (int i = 0; i < 1000; ++i) {
        coordinates.append(QStringLiteral("%1 45.003").arg(10.0005 + 0.000009 * i, 0, 'f', 7));
    }
    const FixtureFeature line{QStringLiteral("LINESTRING(%1)").arg(coordinates.join(QStringLiteral(", "))), {}};
    const FixtureFeature point{QStringLiteral("POINT(10.005 45.007)"), {}};
    FixtureLayer lineAlone{QStringLiteral("line_alone"), wkbUnknown, 4326, {}, {line}, {}};
    FixtureLayer pointThenLine{QStringLiteral("point_then_line"), wkbUnknown, 4326, {}, {point, line}, {}};
    FixtureLayer lineThenPoint{QStringLiteral("line_then_point"), wkbUnknown, 4326, {}, {line, point}, {}};
    return {points, lines, polygons, lineAlone, pointThenLine, lineThenPoint, empty};
}

QJsonObject cellSettings(const QString& key)
{
    const auto cell = parseVectorCellKey(key);
    return QJsonObject{{QStringLiteral("autoViewport"), true}, {QStringLiteral("boundsWgs84"), true},
        {QStringLiteral("sourceCell"), key}, {QStringLiteral("pageSize"), 1024}, {QStringLiteral("pageOffset"), 0},
        {QStringLiteral("bounds"), cell ? cellBoundsJson(*cell) : QJsonArray{}}};
}

class VectorImportDrawingTest : public SourceLayersTest {
protected:
    static void SetUpTestSuite() { writeLayers(layers()); }

    std::shared_ptr<VectorSourceSession> session(Layer layer) { return SourceLayersTest::session(int(layer)); }

    // Reads every record of the session's layer; `draw` builds the mesh.
    struct Import : SourceRecordHarness {
        Import(const std::shared_ptr<VectorSourceSession>& opened, QJsonObject importSettings, bool overview = false)
            : SourceRecordHarness(opened, true, importSettings.value(QStringLiteral("sourceCell")).toString())
            , settings(std::move(importSettings))
        {
            result.overview = overview;
            context->allAttributes = prepareVectorAttributeFields(settings, result);
            readVectorRecords(*context, nullptr);
        }

        void draw(bool sessionGiven = false) { buildVectorDrawing(*context, settings, sessionGiven); }

        QJsonObject settings;
    };

    static QByteArray vertexBytes(const VectorRenderMesh& mesh)
    {
        QByteArray bytes;
        for (std::uint64_t i = 0; i < mesh.vertices.vertexCount; ++i) {
            const auto vertex = mesh.vertices.vertexAt(i);
            bytes.append(reinterpret_cast<const char*>(&vertex), sizeof(vertex));
        }
        return bytes;
    }
};

TEST_F(VectorImportDrawingTest, PointRecordsAreThreeCornersEach)
{
    Import import(session(Points), QJsonObject{});
    import.draw();
    const auto& mesh = *import.result.mesh;
    EXPECT_EQ(import.result.baseMesh, import.result.mesh);
    ASSERT_EQ(mesh.vertices.vertexCount, 15u);
    EXPECT_EQ(mesh.primaryVertexCount, 15u);
    ASSERT_EQ(mesh.features.size(), 5);
    for (qsizetype i = 0; i < mesh.features.size(); ++i) {
        EXPECT_EQ(mesh.features[i].featureKey, QString::number(import.ids[std::size_t(i)]));
        EXPECT_EQ(mesh.features[i].firstVertex, 3u * i);
        EXPECT_EQ(mesh.features[i].vertexCount, 3u);
        EXPECT_TRUE(mesh.features[i].spatialKey.isEmpty());
    }
    for (std::uint64_t i = 0; i < 15; ++i) {
        EXPECT_EQ(mesh.vertices.vertexAt(i).kind, 2);
    }
    EXPECT_GT(import.result.camera.distance, 0.0);
    EXPECT_NEAR(import.result.camera.target.x, mesh.origin.x, 1e-12);
}

TEST_F(VectorImportDrawingTest, ALineCompactsTheSameWhereverPointsStand)
{
    // Each block holding the line's vertices: length shown, offset in the
    // block, segment form and records kept.
    using Block = std::tuple<std::uint64_t, std::uint64_t, bool, std::size_t>;
    const auto lineBlocks = [](const VectorRenderMesh& mesh) {
        std::vector<Block> blocks;
        for (const auto& feature : mesh.features) {
            if (feature.vertexCount == 3) {
                continue; // the point
            }
            const auto& vertices = mesh.vertices;
            const qsizetype first = vertices.chunkIndexForVertex(feature.firstVertex);
            const qsizetype last = vertices.chunkIndexForVertex(feature.firstVertex + feature.vertexCount - 1);
            for (qsizetype i = first; i <= last; ++i) {
                const auto& chunk = vertices.chunks[i];
                blocks.emplace_back(vertices.chunkLength(chunk), chunk.blockOffset,
                    chunk.block->segmentExpanded, chunk.block->records.size());
            }
        }
        return blocks;
    };
    Import alone(session(LineAlone), QJsonObject{});
    alone.draw();
    const std::vector<Block> expected = lineBlocks(*alone.result.mesh);
    // 999 segments of six vertices: a full block and the rest, two records a segment.
    ASSERT_EQ(expected, (std::vector<Block>{{3072, 0, true, 1024}, {2922, 0, true, 974}}));
    for (const Layer layer : {PointThenLine, LineThenPoint}) {
        SCOPED_TRACE(layer == PointThenLine ? "point first" : "point last");
        Import import(session(layer), QJsonObject{});
        import.draw();
        ASSERT_EQ(import.result.mesh->features.size(), 2);
        EXPECT_EQ(import.result.mesh->vertices.vertexCount, 3u + 5994u);
        EXPECT_EQ(lineBlocks(*import.result.mesh), expected);
    }
}

TEST_F(VectorImportDrawingTest, PolygonRingsAreKeptAndDrawnClosed)
{
    Import import(session(Polygons), QJsonObject{});
    import.draw();
    ASSERT_EQ(import.result.polygons.size(), 1u);
    EXPECT_EQ(import.result.polygons[0].rings.size(), 2u);
    EXPECT_TRUE(import.result.lodPolygons.empty());
    const auto& mesh = *import.result.mesh;
    ASSERT_EQ(mesh.features.size(), 1);
    EXPECT_TRUE(mesh.features[0].closed);
    // Rings of 5 and 4 points as stored, whose closing segments meet their
    // repeated first points: 4 + 3 short segments of one ribbon each.
    EXPECT_EQ(mesh.vertices.vertexCount, 6u * (4 + 3));
}

// Only records read once each, in ascending order, are runs of their own
// without a look at their keys: a record read twice in a row is still one
// feature of both reads.
TEST_F(VectorImportDrawingTest, ARecordReadTwiceInARowIsOneFeature)
{
    SourceRecordHarness harness(session(Points), true);
    ASSERT_EQ(harness.ids.size(), 5u);
    const std::vector<int> sorted = harness.ids;
    harness.ids = {sorted[0], sorted[2], sorted[2], sorted[4]};
    readVectorRecords(*harness.context, nullptr);
    buildVectorDrawing(*harness.context, QJsonObject{}, false);
    const auto& features = harness.result.mesh->features;
    ASSERT_EQ(features.size(), 3);
    EXPECT_EQ(harness.result.mesh->vertices.vertexCount, 12u);
    for (const auto& feature : features) {
        EXPECT_EQ(feature.vertexCount, feature.featureKey == QString::number(sorted[2]) ? 6u : 3u)
            << feature.featureKey.toStdString();
    }
}

TEST_F(VectorImportDrawingTest, NothingAdmitted)
{
    Import plain(session(Empty), QJsonObject{});
    EXPECT_EQ(exceptionMessage<std::runtime_error>([&] { plain.draw(); }),
        "No displayable points, lines or polygons found.");
    Import withSession(session(Empty), QJsonObject{});
    withSession.draw(true);
    ASSERT_NE(withSession.result.mesh, nullptr);
    EXPECT_EQ(withSession.result.mesh->vertices.vertexCount, 0u);
}

TEST_F(VectorImportDrawingTest, OverviewToleranceThinsRoads)
{
    const QJsonObject settings{{QStringLiteral("renderToleranceMetres"), 1.0}};
    Import thinned(session(Lines), settings, true);
    thinned.draw();
    Import full(session(Lines), QJsonObject{});
    full.draw();
    ASSERT_EQ(thinned.result.mesh->features.size(), 2);
    ASSERT_EQ(full.result.mesh->features.size(), 2);
    // The straight road of 100 vertices keeps its two ends.
    EXPECT_LT(thinned.result.mesh->features[0].vertexCount, full.result.mesh->features[0].vertexCount);
    EXPECT_EQ(thinned.result.mesh->style.pointSize, 2.0f);
    EXPECT_EQ(thinned.result.mesh->features[0].spatialKey, QStringLiteral("cell-v1/100/19000/13500"));
}

TEST_F(VectorImportDrawingTest, FineCellStrokesAreReusedByTheNextImport)
{
    const auto opened = session(Lines);
    const QJsonObject settings = cellSettings(QStringLiteral("wgs84-grid-v1/100/19000/13500"));
    Import first(opened, settings);
    first.draw(true);
    const auto& prepared = opened->state->preparedFeatures;
    EXPECT_EQ(prepared.misses, 2u);
    EXPECT_EQ(prepared.cache.counters().entries, 2u);
    Import second(opened, settings);
    second.draw(true);
    EXPECT_EQ(prepared.hits, 2u);
    EXPECT_EQ(vertexBytes(*second.result.mesh), vertexBytes(*first.result.mesh));
    EXPECT_EQ(second.result.mesh->features.size(), first.result.mesh->features.size());
}

TEST_F(VectorImportDrawingTest, CoarseCellsCopyTheirVertices)
{
    const auto opened = session(Polygons);
    const GeographicQueryCell coarse{9500, 6750, 0, 1};
    QJsonObject settings = cellSettings(vectorCellKey(coarse));
    settings.insert(QStringLiteral("deferPolygonRings"), true);
    Import import(opened, settings);
    import.draw(true);
    Import plain(session(Polygons), QJsonObject{});
    plain.draw();
    EXPECT_EQ(opened->state->preparedFeatures.cache.counters().entries, 0u);
    const auto& mesh = *import.result.mesh;
    EXPECT_NE(mesh.vertices.admission, nullptr);
    ASSERT_EQ(mesh.features.size(), 1);
    EXPECT_GT(mesh.vertices.vertexCount, 0u);
    ASSERT_EQ(import.result.polygons.size(), 1u);
    EXPECT_TRUE(import.result.polygons[0].deferred);
    EXPECT_TRUE(import.result.polygons[0].rings.empty());
    EXPECT_TRUE(import.result.lodPolygons.empty());
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
