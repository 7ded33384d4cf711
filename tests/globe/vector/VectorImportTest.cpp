#include "globe/vector/VectorImport.h"

#include "SharedBudgetsRestored.h"
#include "VectorImportFixtures.h"

#include "GlobeVectorFixtures.h"
#include "core/foundation/logging/Logger.h"
#include "globe/vector/SphereGeometry.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/vector/VectorImportTestHooks.h"
#include "globe/vector/VectorPolygon.h"
#include "globe/vector/VectorSourceSession.h"
#include "tests/viewer/data/FeatureSourceTestSupport.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>

#include <ogr_srs_api.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <thread>

namespace Vantrel3D::GlobeRuntime {
namespace {

using Vantrel::Formats::Tests::createDataset;
using Vantrel::Formats::Tests::FixtureField;
using Vantrel::Formats::Tests::FixtureFeature;
using Vantrel::Formats::Tests::FixtureLayer;
using Vantrel::Formats::Tests::writeTextFile;

class VectorImportTest : public SharedBudgetsRestored {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new QTemporaryDir;
        ASSERT_TRUE(VectorImportFixtures::writeSmallSources(s_folder->path()));
        ASSERT_TRUE(writeTextFile(file("x.parquet"), "not parquet"));
        ASSERT_TRUE(GlobeVectorFixtures::writeGeoPackage(file("many.gpkg"), 250'001, 0, 7));
        FixtureLayer mercator{QStringLiteral("mercator"), wkbLineString, 3857, {},
            {FixtureFeature{QStringLiteral("LINESTRING(1113195 5621521, 1224514 5639757, 1335833 5621521)"), {}},
                FixtureFeature{QStringLiteral("LINESTRING(-2000000 -1000000, -1900000 -1100000)"), {}}},
            {}};
        ASSERT_TRUE(createDataset(file("mercator.gpkg"), QStringLiteral("GPKG"), {mercator}));
        ASSERT_TRUE(writeTextFile(file("places.csv"), "lon,lat,name\n10.5,45.5,a\n11,46,b\n"));
    }

    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }

    static QString file(const char* name) { return s_folder->filePath(QString::fromUtf8(name)); }

    VectorImportResult run(const QString& path, int layer, const QJsonObject& settings = {},
        std::shared_ptr<VectorSourceSession> session = {}, const QString& crs = {})
    {
        m_reports.clear();
        return importVector(path, layer, crs, m_cancel, settings,
            [this](const QString& text, int, int) { m_reports.append(text); }, std::move(session), nullptr, nullptr);
    }

    static inline QTemporaryDir* s_folder = nullptr;
    std::atomic<bool> m_cancel{false};
    QStringList m_reports;
};

TEST_F(VectorImportTest, LayersAreListedOrNamed)
{
    const VectorImportResult listing = run(file("two.gpkg"), -1);
    EXPECT_TRUE(listing.error.isEmpty()) << listing.error.toStdString();
    EXPECT_EQ(listing.layerNames, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(listing.layerIndexes, (std::vector<int>{0, 1}));
    EXPECT_EQ(listing.session, nullptr);
    EXPECT_EQ(listing.mesh, nullptr);

    const VectorImportResult second = run(file("two.gpkg"), 1);
    EXPECT_TRUE(second.error.isEmpty()) << second.error.toStdString();
    EXPECT_EQ(second.name, QStringLiteral("two \u00B7 second"));
    ASSERT_NE(second.mesh, nullptr);
    EXPECT_EQ(second.mesh->features.size(), 1);
    EXPECT_EQ(second.session, nullptr); // a one-shot import keeps no source
}

TEST_F(VectorImportTest, FailuresAndOutcomesWithoutGeometry)
{
    const struct {
        const char* name;
        QString path;
        QJsonObject settings;
        const char* error; // the whole error, or its second line for open failures
    } cases[] = {
        {"both loading modes", file("absent.gpkg"),
            QJsonObject{{QStringLiteral("sourceOnly"), true}, {QStringLiteral("autoViewport"), true}},
            "Choose source-only or automatic viewport loading, not both."},
        {"page size alone", file("absent.gpkg"), QJsonObject{{QStringLiteral("pageSize"), 10}},
            "Invalid viewport page request."},
        {"missing file", file("absent.gpkg"), QJsonObject{}, "File not found."},
        {"parquet without its driver", file("x.parquet"), QJsonObject{},
            "The Parquet GDAL driver is not installed or could not be loaded. Check the application's gdalplugins "
            "folder and SDK runtime dependencies."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VectorImportResult result = run(c.path, 0, c.settings);
        const QStringList lines = result.error.split(QLatin1Char('\n'));
        EXPECT_EQ(lines.last(), QString::fromUtf8(c.error));
        EXPECT_EQ(result.mesh, nullptr);
    }

    const VectorImportResult bare = run(file("bare.shp"), 0);
    EXPECT_TRUE(bare.error.isEmpty()) << bare.error.toStdString();
    EXPECT_TRUE(bare.coordinateSystemRequired);
    EXPECT_EQ(bare.session, nullptr);

    // A table without a geometry column has nothing to place, whatever its
    // coordinate system: neither a CRS to ask for nor an error of drawing.
    FixtureLayer rows{QStringLiteral("rows"), wkbNone, 0, {FixtureField{QStringLiteral("name"), OFTString}},
        {FixtureFeature{QString(), {QStringLiteral("a")}}}, {}};
    ASSERT_TRUE(createDataset(file("rows.gpkg"), QStringLiteral("GPKG"), {rows}));
    for (const QString& crs : {QString(), QStringLiteral("EPSG:4326")}) {
        SCOPED_TRACE(crs.toStdString());
        const VectorImportResult table = run(file("rows.gpkg"), 0, {}, {}, crs);
        EXPECT_TRUE(table.error.isEmpty()) << table.error.toStdString();
        EXPECT_FALSE(table.coordinateSystemRequired);
        EXPECT_EQ(table.mesh, nullptr);
        EXPECT_EQ(table.session, nullptr);
    }

    m_cancel = true;
    const VectorImportResult cancelled = run(file("points.gpkg"), 0);
    m_cancel = false;
    EXPECT_EQ(cancelled.error, QStringLiteral("Operation cancelled."));
    EXPECT_EQ(m_reports, QStringList{QStringLiteral("Reading source metadata")});
    EXPECT_EQ(cancelled.mesh, nullptr);
}

TEST_F(VectorImportTest, CsvSourcesTakeTheirCrsFromTheFormatLayer)
{
    const VectorImportResult result = run(file("places.csv"), 0);
    EXPECT_FALSE(result.coordinateSystemRequired);
    EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(result.epsgCode, 4326);
}

// The import reads through the 2D feature source and its index cache: a VRT
// whose CSV was rewritten with other points imports those.
TEST_F(VectorImportTest, AVrtOverARewrittenCsvImportsTheNewPoints)
{
    using Vantrel::Viewer::FeatureSources::Tests::writePointsVrt;
    QTemporaryDir folder;
    const QString vrt = writePointsVrt(folder.path(), 2000, 5.0, 45.0);
    ASSERT_FALSE(vrt.isEmpty());
    const VectorImportResult before = run(vrt, 0);
    ASSERT_TRUE(before.error.isEmpty()) << before.error.toStdString();
    EXPECT_EQ(before.featureCount, 2000);

    ASSERT_EQ(writePointsVrt(folder.path(), 3000, 25.0, 50.0), vrt);
    const VectorImportResult after = run(vrt, 0);
    ASSERT_TRUE(after.error.isEmpty()) << after.error.toStdString();
    EXPECT_EQ(after.featureCount, 3000);
    ASSERT_NE(after.mesh, nullptr);
    EXPECT_EQ(after.mesh->features.size(), 3000);
}

TEST_F(VectorImportTest, ConcurrentImportsAreCompleteOrCancelled)
{
    const VectorImportResult reference = run(file("two.gpkg"), 1);
    ASSERT_NE(reference.mesh, nullptr);
    const QJsonObject viewport{{QStringLiteral("autoViewport"), true}};
    const VectorImportResult registered = run(file("two.gpkg"), 1, viewport);
    ASSERT_NE(registered.session, nullptr);
    // A plain bounded query on the registered session (a viewport import of
    // this box would cover too many cells).
    QJsonObject bounded{{QStringLiteral("bounds"), QJsonArray{9, 44, 13, 48}}};

    std::vector<std::thread> threads;
    std::vector<VectorImportResult> results(8);
    std::vector<std::atomic<bool>> flags(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const bool shared = t < 4;
            for (int round = 0; round < 5; ++round) {
                // Odd threads raise their flag from the progress callback at a
                // point that moves with the round.
                int calls = 0;
                flags[t] = false;
                results[t] = importVector(file("two.gpkg"), 1, QString(), flags[t], shared ? bounded : QJsonObject{},
                    [&, t](const QString&, int, int) {
                        if (t % 2 == 1 && ++calls == 1 + round) {
                            flags[t] = true;
                        }
                    },
                    shared ? registered.session : nullptr, nullptr, nullptr);
                const VectorImportResult& r = results[t];
                if (!r.error.isEmpty()) {
                    EXPECT_EQ(r.error, QStringLiteral("Operation cancelled.")) << "thread " << t;
                    continue;
                }
                ASSERT_NE(r.mesh, nullptr);
                EXPECT_EQ(r.mesh->vertices.vertexCount, reference.mesh->vertices.vertexCount);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// Every vertex of the OGR geometry, transformed with OSR, is a ribbon end of
// the imported line within float precision.
TEST_F(VectorImportTest, LineRibbonsMeetOgrVertices)
{
    const VectorImportResult result = run(file("mercator.gpkg"), 0);
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(result.epsgCode, 3857);
    ASSERT_NE(result.mesh, nullptr);
    ASSERT_EQ(result.mesh->features.size(), 2);

    OGRSpatialReferenceH source = OSRNewSpatialReference(nullptr);
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(source, 3857);
    OSRImportFromEPSG(wgs84, 4326);
    OSRSetAxisMappingStrategy(source, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(source, wgs84);
    const std::vector<std::vector<std::pair<double, double>>> lines{
        {{1113195, 5621521}, {1224514, 5639757}, {1335833, 5621521}}, {{-2000000, -1000000}, {-1900000, -1100000}}};
    const VectorRenderMesh& mesh = *result.mesh;
    for (std::size_t f = 0; f < lines.size(); ++f) {
        const auto& record = mesh.features[qsizetype(f)];
        ASSERT_EQ(record.vertexCount % 6, 0u);
        for (auto [x, y] : lines[f]) {
            ASSERT_TRUE(OCTTransform(transform, 1, &x, &y, nullptr));
            const Vec3 expected = unitVector(x, y);
            double nearest = 1.0;
            for (std::uint32_t i = record.firstVertex; i < record.firstVertex + record.vertexCount; ++i) {
                const auto vertex = mesh.vertices.vertexAt(i);
                const double dx = vertex.position[0] + mesh.origin.x - expected.x;
                const double dy = vertex.position[1] + mesh.origin.y - expected.y;
                const double dz = vertex.position[2] + mesh.origin.z - expected.z;
                nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy + dz * dz));
            }
            EXPECT_LT(nearest, 1e-6) << "feature " << f;
        }
    }
    OCTDestroyCoordinateTransformation(transform);
    OSRDestroySpatialReference(source);
    OSRDestroySpatialReference(wgs84);
}

TEST_F(VectorImportTest, PointLayersBecomeCornerTriangles)
{
    const VectorImportResult result = run(file("points.gpkg"), 0);
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(result.epsgCode, 4326);
    EXPECT_EQ(result.recordCount, 3);
    ASSERT_NE(result.mesh, nullptr);
    EXPECT_EQ(result.mesh->vertices.vertexCount, 9u);
    EXPECT_EQ(result.mesh->features.size(), 3);
    EXPECT_EQ(result.attributes.size(), 3);
    EXPECT_TRUE(result.sourceKey.startsWith(QStringLiteral("[\"")));
}

// FIDs an int cannot hold (OpenStreetMap ids kept by ogr2ogr -preserve_fid)
// are no reason to leave a feature out, of a table or of a view over it, nor
// is a view OGR numbers itself, or one whose key is missing or repeated on
// some rows: every row is imported, once.
TEST_F(VectorImportTest, PointsOfEveryFidAreImported)
{
    for (const auto& set : Vantrel::Formats::Tests::wideFidSets()) {
        SCOPED_TRACE(set.name);
        const QString path = file(set.name) + QStringLiteral(".gpkg");
        ASSERT_TRUE(createDataset(path, QStringLiteral("GPKG"), {Vantrel::Formats::Tests::numberedPoints(set.fids)}));
        ASSERT_TRUE(Vantrel::Formats::Tests::addPointViews(path));
        QList<Vantrel::Formats::Tests::PointView> layers = Vantrel::Formats::Tests::pointViews();
        layers.prepend({"points", "", true});
        for (const auto& layer : layers) {
            SCOPED_TRACE(layer.name);
            const VectorImportResult result = run(path, Vantrel::Formats::Tests::layerIndexOf(path, layer.name));
            ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
            const int shown = 1000;
            EXPECT_EQ(result.recordCount, shown);
            EXPECT_EQ(result.recordsWithoutExtent, 0);
            ASSERT_NE(result.mesh, nullptr);
            EXPECT_EQ(result.mesh->features.size(), shown);
            QSet<QString> names;
            for (const QVariantMap& row : result.attributes)
                names.insert(row.value(QStringLiteral("name")).toString());
            QSet<QString> expected;
            for (const GIntBig fid : set.fids)
                expected.insert(QStringLiteral("f%1").arg(fid));
            EXPECT_EQ(names, expected);
            EXPECT_EQ(result.readError, QString());
        }
    }
}

// A view whose rows come in another order at every read (ORDER BY random())
// imports as its table does: each record with its own attributes.
TEST_F(VectorImportTest, AViewInChangingOrderImportsAsItsTable)
{
    const QString path = file("shuffled.gpkg");
    ASSERT_TRUE(Vantrel::Formats::Tests::writePointGeoPackage(path, 300, {}));
    // Keyed by the table's FIDs, and by keys past 2^31, which the source numbers itself.
    const char* views[] = {"shuffled", "shuffledwide"};
    ASSERT_TRUE(Vantrel::Formats::Tests::addPointFeatureTable(path, QStringLiteral("shuffled"),
        {QStringLiteral("CREATE VIEW shuffled AS SELECT fid, geom, id FROM points ORDER BY random()")}));
    ASSERT_TRUE(Vantrel::Formats::Tests::addPointFeatureTable(path, QStringLiteral("shuffledwide"),
        {QStringLiteral("CREATE VIEW shuffledwide AS SELECT fid + 10000000000 AS fid, geom, id FROM points "
                        "ORDER BY random()")}));
    const auto ids = [](const VectorImportResult& result) {
        QStringList values;
        for (const QVariantMap& row : result.attributes)
            values.append(row.value(QStringLiteral("id")).toString());
        values.sort();
        return values;
    };
    const VectorImportResult table = run(path, 0);
    ASSERT_TRUE(table.error.isEmpty()) << table.error.toStdString();
    ASSERT_EQ(table.recordCount, 300);
    const QJsonObject styleFieldsOnly{{QStringLiteral("attributeFields"), QJsonArray{QStringLiteral("id")}}};
    for (const char* name : views) {
        SCOPED_TRACE(name);
        for (const QJsonObject& settings : {QJsonObject{}, styleFieldsOnly}) {
            const VectorImportResult view = run(path, Vantrel::Formats::Tests::layerIndexOf(path, name), settings);
            ASSERT_TRUE(view.error.isEmpty()) << view.error.toStdString();
            EXPECT_EQ(view.recordCount, 300);
            EXPECT_EQ(view.readError, QString());
            EXPECT_EQ(ids(view), ids(table));
        }
    }
}

// A GeoPackage table's row with an empty geometry is one of its records,
// left out as a record without extent: it is not counted again as a feature
// read without a geometry.
TEST_F(VectorImportTest, AnEmptyGeometryOfAGeoPackageTableIsOneRecordLeftOut)
{
    const QString path = file("empty.gpkg");
    ASSERT_TRUE(Vantrel::Formats::Tests::writePointGeoPackage(path, 100, {{3, QStringLiteral("POINT EMPTY")}}));
    const VectorImportResult result = run(path, 0);
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(result.featureCount, 100);
    EXPECT_EQ(result.recordsWithoutGeometry, 0);
    EXPECT_EQ(result.recordsWithoutExtent, 1);
    EXPECT_EQ(result.recordCount, 99);
}

// A Shapefile cut short loads the records GDAL reads, and every import says
// why the rest is missing: no cache kept of the first hides it from the second.
TEST_F(VectorImportTest, ACutShapefileSaysWhyAtEveryImport)
{
    const QString path = file("cut.shp");
    ASSERT_TRUE(Vantrel::Viewer::FeatureSources::Tests::writePolygonShapefile(path, 40, 50));
    ASSERT_TRUE(Vantrel::Viewer::FeatureSources::Tests::cutShapefileMidRecord(path, 2000, 1000));
    const auto gdal = Vantrel::Viewer::FeatureSources::Tests::readWithGdal(path);
    ASSERT_EQ(gdal.withGeometry, 1000);
    ASSERT_TRUE(gdal.firstError.startsWith(QLatin1String("Error in fread()"))) << gdal.firstError.toStdString();
    for (int import = 1; import <= 2; ++import) {
        SCOPED_TRACE(import);
        const VectorImportResult result = run(path, 0);
        ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        EXPECT_EQ(result.readError, gdal.firstError);
        EXPECT_EQ(result.recordCount, 1000);
        ASSERT_NE(result.mesh, nullptr);
        EXPECT_EQ(result.mesh->features.size(), 1000);
    }
}

// A DXF whose block inserts expand to ten features each: the second import
// takes the layer's cache that the first saved, and leaves it as it was.
TEST_F(VectorImportTest, AnExpandingDxfIsImportedFromItsCacheTheSecondTime)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("blocks.dxf"));
    const QString cache = folder.filePath(QStringLiteral("blocks.layer0.pgidx"));
    ASSERT_TRUE(Vantrel::Formats::Tests::writeBlockInsertDxf(path, 500, 9));
    Vantrel::Core::Common::Logger::setMode(Vantrel::Core::Common::LoggingMode::Verbose);
    QByteArray saved;
    for (const char* status : {"status=miss", "status=hit"}) {
        SCOPED_TRACE(status);
        Vantrel::Viewer::FeatureSources::Tests::LogCapture log;
        const VectorImportResult result = run(path, 0, {}, {}, QStringLiteral("EPSG:3857"));
        ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        EXPECT_EQ(result.featureCount, 5000);
        const QStringList loads = log.events(QStringLiteral("spatial_index.lifecycle"), QStringLiteral("load"));
        ASSERT_EQ(loads.size(), 1);
        EXPECT_TRUE(loads[0].contains(QLatin1String(status))) << loads[0].toStdString();
        QFile file(cache);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        if (saved.isEmpty())
            saved = file.readAll();
        else
            EXPECT_EQ(file.readAll(), saved);
    }
    Vantrel::Core::Common::Logger::setMode(Vantrel::Core::Common::LoggingMode::None);
}

TEST_F(VectorImportTest, SessionsAreRegisteredReusedAndChecked)
{
    const QJsonObject viewport{{QStringLiteral("autoViewport"), true}};
    const VectorImportResult registered = run(file("points.gpkg"), 0, viewport);
    ASSERT_TRUE(registered.error.isEmpty()) << registered.error.toStdString();
    EXPECT_TRUE(registered.sourceOnly);
    ASSERT_NE(registered.session, nullptr);
    EXPECT_EQ(registered.featureCount, 3);
    EXPECT_TRUE(m_reports.contains(QStringLiteral("Source registered; geometry not loaded")));

    const VectorImportResult other = run(file("points.gpkg"), 0, viewport, registered.session,
        QStringLiteral("EPSG:3857"));
    EXPECT_EQ(other.error, QStringLiteral("Source session does not match the requested source."));

    // Bounded imports on the session prepare its feature source; another
    // index rebuilds it and empties the caches.
    // A plain bounded query on the registered session (a viewport import of
    // this box would cover too many cells).
    QJsonObject bounded{{QStringLiteral("bounds"), QJsonArray{9, 44, 13, 48}}};
    const VectorImportResult rtree = run(file("points.gpkg"), 0, bounded, registered.session);
    ASSERT_TRUE(rtree.error.isEmpty()) << rtree.error.toStdString();
    EXPECT_EQ(rtree.mesh->vertices.vertexCount, 9u);
    VectorSourceSession::State& state = *registered.session->state;
    EXPECT_EQ(state.openGeneration.load(), 1u);
    state.cellRecordIds.cache.put(QStringLiteral("cell"), std::make_shared<std::vector<int>>(2, 0), 64);
    bounded.insert(QStringLiteral("index"), QStringLiteral("quadtree"));
    const VectorImportResult quadtree = run(file("points.gpkg"), 0, bounded, registered.session);
    ASSERT_TRUE(quadtree.error.isEmpty()) << quadtree.error.toStdString();
    EXPECT_EQ(state.indexKind, QStringLiteral("quadtree"));
    EXPECT_EQ(state.openGeneration.load(), 2u);
    EXPECT_EQ(state.cellRecordIds.cache.counters().entries, 0u);

    const VectorImportResult wrongLayer = run(file("points.gpkg"), 1, bounded, registered.session);
    EXPECT_EQ(wrongLayer.error, QStringLiteral("Source session layer mismatch."));
}

TEST_F(VectorImportTest, AFailedSessionLeavesNoDatasetOpen)
{
    const QString path = file("points.gpkg");
    const int before = Vantrel::Viewer::FeatureSources::Tests::openDatasetCount(path);
    VectorImportTestHooks::beforeNewSession = [] { throw std::runtime_error("Injected session failure."); };
    const VectorImportResult result = run(path, 0);
    VectorImportTestHooks::beforeNewSession = nullptr;
    EXPECT_EQ(result.error, QStringLiteral("Injected session failure."));
    EXPECT_EQ(Vantrel::Viewer::FeatureSources::Tests::openDatasetCount(path), before);
}

// A first cell page takes the records its cell queries have read; it must
// come out exactly as reading each record again by id (an import without
// pages) gives it: points, lines spanning cells, polygons with holes and
// parts, a record without geometry, fields with nulls, a projected source,
// and pages shorter than the cells.
TEST_F(VectorImportTest, FirstCellPagesMatchReadsById)
{
    const QList<FixtureField> fields{{QStringLiteral("name"), OFTString}, {QStringLiteral("count"), OFTInteger},
        {QStringLiteral("share"), OFTReal}};
    const auto feature = [](const char* wkt, QList<QVariant> values) {
        return FixtureFeature{QString::fromLatin1(wkt), std::move(values)};
    };
    FixtureLayer points{QStringLiteral("points"), wkbPoint, 4326, fields,
        {feature("POINT(10.012 45.005)", {QStringLiteral("a"), 1, 0.5}),
            feature("", {QStringLiteral("no geometry"), 4, 0.0}),
            feature("POINT(10.021 45.012)", {QString(), QVariant(), 9.5}),
            feature("POINT(10.005 45.018)", {QStringLiteral("c"), 2, QVariant()}),
            feature("POINT(10.047 45.002)", {QStringLiteral("d"), -3, -1.0})},
        {}};
    FixtureLayer lines{QStringLiteral("lines"), wkbLineString, 4326, fields,
        {feature("LINESTRING(10.003 45.002, 10.026 45.016, 10.047 45.004)", {QStringLiteral("spans cells"), 1, 1.25}),
            feature("LINESTRING(10.031 45.011, 10.038 45.017)", {QStringLiteral("short"), QVariant(), 2.0}),
            feature("LINESTRING(10.041 45.002, 10.044 45.005, 10.048 45.003)", {QString(), 3, QVariant()})},
        {}};
    FixtureLayer polygons{QStringLiteral("polygons"), wkbMultiPolygon, 4326, fields,
        {feature("MULTIPOLYGON(((10.031 45.011, 10.038 45.011, 10.038 45.017, 10.031 45.017, 10.031 45.011), "
                 "(10.033 45.013, 10.035 45.013, 10.035 45.015, 10.033 45.013)))",
             {QStringLiteral("hole"), 7, QVariant()}),
            feature("MULTIPOLYGON(((10.041 45.002, 10.044 45.002, 10.044 45.005, 10.041 45.002)), "
                    "((10.045 45.006, 10.048 45.006, 10.048 45.009, 10.045 45.006)))",
                {QStringLiteral("two parts"), -3, 2.0}),
            feature("MULTIPOLYGON(((10.002 45.002, 10.029 45.002, 10.029 45.018, 10.002 45.002)))",
                {QStringLiteral("spans cells"), 0, 0.25})},
        {}};
    // Lines in Web Mercator metres.
    const auto mercator = [](double lon, double lat) {
        constexpr double radius = 6378137.0;
        constexpr double degree = 3.14159265358979323846 / 180.0;
        return QStringLiteral("%1 %2")
            .arg(radius * lon * degree, 0, 'f', 3)
            .arg(radius * std::log(std::tan(3.14159265358979323846 / 4 + lat * degree / 2)), 0, 'f', 3);
    };
    FixtureLayer projected{QStringLiteral("projected"), wkbLineString, 3857, fields, {}, {}};
    for (int i = 0; i < 6; ++i) {
        projected.features.append(FixtureFeature{QStringLiteral("LINESTRING(%1, %2)")
                                                     .arg(mercator(10.002 + 0.007 * i, 45.003))
                                                     .arg(mercator(10.006 + 0.007 * i, 45.012 + 0.001 * i)),
            {QStringLiteral("line %1").arg(i), i, QVariant()}});
    }
    const QString path = file("cells.gpkg");
    ASSERT_TRUE(createDataset(path, QStringLiteral("GPKG"), {points, lines, polygons, projected}));

    const QJsonObject viewport{{QStringLiteral("autoViewport"), true}, {QStringLiteral("boundsWgs84"), true},
        {QStringLiteral("bounds"), QJsonArray{10.001, 45.001, 10.049, 45.019}}};
    const auto firstPage = [&viewport](int size) {
        QJsonObject settings = viewport;
        settings.insert(QStringLiteral("pageSize"), size);
        settings.insert(QStringLiteral("pageOffset"), 0);
        return settings;
    };
    const struct {
        int layer;
        int records;
    } cases[] = {{0, 4}, {1, 3}, {2, 3}, {3, 6}};
    for (const auto& test : cases) {
        const VectorImportResult byId = run(path, test.layer, viewport);
        ASSERT_TRUE(byId.error.isEmpty()) << byId.error.toStdString();
        ASSERT_NE(byId.mesh, nullptr);
        ASSERT_EQ(byId.cellKeys.size(), 10);
        ASSERT_EQ(byId.recordCount, test.records);
        for (const int size : {1024, test.records, 2}) {
            SCOPED_TRACE(testing::Message() << "layer " << test.layer << ", page size " << size);
            const VectorImportResult kept = run(path, test.layer, firstPage(size));
            ASSERT_TRUE(kept.error.isEmpty()) << kept.error.toStdString();
            ASSERT_NE(kept.mesh, nullptr);
            ASSERT_NE(kept.session, nullptr);
            // Records come from the GDAL filter, not from a record table.
            EXPECT_FALSE(kept.session->state->featureSource->usesFeatureLocatorTable());
            EXPECT_EQ(kept.hasMore, size < test.records);
            EXPECT_EQ(kept.recordCount, std::min(size, test.records));
            EXPECT_EQ(kept.recordsWithoutExtent, byId.recordsWithoutExtent);
            // The page holds the lowest ids, each as read by id.
            EXPECT_EQ(kept.attributes.size(), kept.recordCount);
            for (auto it = kept.attributes.cbegin(); it != kept.attributes.cend(); ++it) {
                EXPECT_EQ(it.value(), byId.attributes.value(it.key())) << it.key().toStdString();
            }
            QHash<QString, std::uint32_t> byIdVertices;
            for (const auto& range : byId.mesh->features) {
                byIdVertices.insert(range.featureKey, range.vertexCount);
            }
            for (const auto& range : kept.mesh->features) {
                EXPECT_EQ(range.vertexCount, byIdVertices.value(range.featureKey)) << range.featureKey.toStdString();
            }
            if (size < test.records) {
                continue;
            }
            EXPECT_EQ(kept.attributes, byId.attributes);
            EXPECT_EQ(kept.polygons.size(), byId.polygons.size());
            EXPECT_EQ(vectorImportResultBytes(kept), vectorImportResultBytes(byId));
            const VectorRenderMesh& a = *kept.mesh;
            const VectorRenderMesh& b = *byId.mesh;
            ASSERT_EQ(a.vertices.vertexCount, b.vertices.vertexCount);
            EXPECT_EQ(std::memcmp(&a.origin, &b.origin, sizeof(a.origin)), 0);
            for (std::uint64_t i = 0; i < a.vertices.vertexCount; ++i) {
                const auto va = a.vertices.vertexAt(i);
                const auto vb = b.vertices.vertexAt(i);
                ASSERT_EQ(std::memcmp(&va, &vb, sizeof(va)), 0) << "vertex " << i;
            }
        }
    }
}

// Without attribute rows a GeoPackage's geometries come through one ranged
// read of the layer; what that read draws must be what the whole read of
// each record draws, including the records the ranged read hands back to OGR.
TEST_F(VectorImportTest, GeometriesReadAloneDrawAsTheWholeRecords)
{
    const QString scattered = file("scattered.gpkg");
    ASSERT_TRUE(GlobeVectorFixtures::writeGeoPackage(scattered, 3'000, 600, 13));
    const QList<FixtureField> fields{{QStringLiteral("name"), OFTString}};
    FixtureLayer mixed{QStringLiteral("mixed"), wkbUnknown, 4326, fields, {}, {}};
    const char* shapes[] = {"POINT(10.5 45.5)", "LINESTRING(10 45, 10.2 45.1, 10.4 45)", "LINESTRING Z(10 46 5, 10.3 46.2 7)",
        "", "POLYGON((11 45, 11.2 45, 11.2 45.2, 11 45))", "MULTIPOINT((9 44), (9.1 44.1))", "POINT EMPTY",
        "MULTIPOLYGON(((12 45, 12.3 45, 12.3 45.3, 12 45.3, 12 45), (12.1 45.1, 12.2 45.1, 12.2 45.2, 12.1 45.1)))",
        "POINT(-0 -0)", "MULTILINESTRING((8 44, 8.2 44.1), (8.3 44.2, 8.4 44.4))"};
    for (int i = 0; i < 40; ++i) {
        mixed.features.append(FixtureFeature{QString::fromLatin1(shapes[i % std::size(shapes)]),
            {QStringLiteral("record %1").arg(i)}});
    }
    const QString mixedPath = file("mixed.gpkg");
    ASSERT_TRUE(createDataset(mixedPath, QStringLiteral("GPKG"), {mixed}));

    const QJsonObject noRows{{QStringLiteral("attributeFields"), QJsonArray()}};
    const QJsonObject styleField{{QStringLiteral("attributeFields"), QJsonArray{QStringLiteral("category")}}};
    const struct {
        QString path;
        int layer;
        QJsonObject settings;
    } cases[] = {{scattered, GlobeVectorFixtures::pointsLayer, noRows},
        {scattered, GlobeVectorFixtures::polygonsLayer, noRows},
        {scattered, GlobeVectorFixtures::polygonsLayer, styleField}, {mixedPath, 0, noRows}};
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.path.toStdString() << " layer " << test.layer);
        const VectorImportResult whole = run(test.path, test.layer);
        const VectorImportResult alone = run(test.path, test.layer, test.settings);
        ASSERT_TRUE(whole.error.isEmpty()) << whole.error.toStdString();
        ASSERT_TRUE(alone.error.isEmpty()) << alone.error.toStdString();
        ASSERT_NE(whole.mesh, nullptr);
        ASSERT_NE(alone.mesh, nullptr);
        EXPECT_EQ(alone.recordCount, whole.recordCount);
        EXPECT_EQ(alone.recordsWithoutExtent, whole.recordsWithoutExtent);
        EXPECT_EQ(alone.simplifiedRecords, whole.simplifiedRecords);
        // Style rows hold the asked field of every drawn record; no rows hold nothing.
        if (test.settings == styleField) {
            ASSERT_EQ(alone.attributes.size(), whole.attributes.size());
            for (auto it = whole.attributes.cbegin(); it != whole.attributes.cend(); ++it) {
                EXPECT_EQ(alone.attributes.value(it.key()),
                    (QVariantMap{{QStringLiteral("category"), it.value().value(QStringLiteral("category"))}}));
            }
        } else {
            EXPECT_TRUE(alone.attributes.isEmpty());
        }
        const VectorRenderMesh& a = *alone.mesh;
        const VectorRenderMesh& b = *whole.mesh;
        EXPECT_EQ(std::memcmp(&a.origin, &b.origin, sizeof(a.origin)), 0);
        ASSERT_EQ(a.features.size(), b.features.size());
        for (qsizetype i = 0; i < a.features.size(); ++i) {
            EXPECT_EQ(a.features[i].featureKey, b.features[i].featureKey);
            EXPECT_EQ(a.features[i].firstVertex, b.features[i].firstVertex);
            EXPECT_EQ(a.features[i].vertexCount, b.features[i].vertexCount);
            EXPECT_EQ(a.features[i].closed, b.features[i].closed);
        }
        ASSERT_EQ(a.vertices.vertexCount, b.vertices.vertexCount);
        for (std::uint64_t i = 0; i < a.vertices.vertexCount; ++i) {
            const auto va = a.vertices.vertexAt(i);
            const auto vb = b.vertices.vertexAt(i);
            ASSERT_EQ(std::memcmp(&va, &vb, sizeof(va)), 0) << "vertex " << i;
        }
        ASSERT_EQ(alone.polygons.size(), whole.polygons.size());
        for (std::size_t i = 0; i < alone.polygons.size(); ++i) {
            const VectorPolygon& p = alone.polygons[i];
            const VectorPolygon& q = whole.polygons[i];
            EXPECT_EQ(p.key, q.key);
            ASSERT_EQ(p.rings.size(), q.rings.size());
            for (std::size_t r = 0; r < p.rings.size(); ++r) {
                ASSERT_EQ(p.rings[r].size(), q.rings[r].size());
                EXPECT_EQ(std::memcmp(p.rings[r].constData(), q.rings[r].constData(),
                              std::size_t(p.rings[r].size()) * sizeof(Vec3)),
                    0);
            }
        }
    }
}

// A read of geometries alone narrows the session's layer to a range while it
// runs; a cancelled one must leave the layer whole for the next import.
TEST_F(VectorImportTest, ACancelledGeometryReadLeavesTheSessionWhole)
{
    const QString path = file("session-points.gpkg");
    ASSERT_TRUE(GlobeVectorFixtures::writeGeoPackage(path, 2'000, 0, 17));
    const VectorImportResult registered
        = run(path, GlobeVectorFixtures::pointsLayer, {{QStringLiteral("autoViewport"), true}});
    ASSERT_NE(registered.session, nullptr) << registered.error.toStdString();
    const QJsonArray everywhere{-180, -90, 180, 90};
    const QJsonObject withRows{{QStringLiteral("bounds"), everywhere}};
    const QJsonObject noRows{{QStringLiteral("bounds"), everywhere}, {QStringLiteral("attributeFields"), QJsonArray()}};

    std::atomic<bool> cancel{false};
    const VectorImportResult cancelled = importVector(path, GlobeVectorFixtures::pointsLayer, QString(), cancel, noRows,
        [&cancel](const QString& text, int done, int) {
            if (text == QStringLiteral("Reading geometries and attributes") && done >= 640) {
                cancel = true;
            }
        },
        registered.session, nullptr, nullptr);
    EXPECT_EQ(cancelled.error, QStringLiteral("Operation cancelled."));

    const VectorImportResult fresh = run(path, GlobeVectorFixtures::pointsLayer, withRows);
    ASSERT_TRUE(fresh.error.isEmpty()) << fresh.error.toStdString();
    for (const QJsonObject& settings : {withRows, noRows}) {
        const VectorImportResult after = run(path, GlobeVectorFixtures::pointsLayer, settings, registered.session);
        ASSERT_TRUE(after.error.isEmpty()) << after.error.toStdString();
        ASSERT_NE(after.mesh, nullptr);
        EXPECT_EQ(after.recordCount, fresh.recordCount);
        EXPECT_EQ(after.mesh->features.size(), fresh.mesh->features.size());
        EXPECT_EQ(after.mesh->vertices.vertexCount, fresh.mesh->vertices.vertexCount);
        const QMap<QString, QVariantMap> expected = settings == withRows ? fresh.attributes : QMap<QString, QVariantMap>();
        EXPECT_EQ(after.attributes, expected);
    }
}

TEST_F(VectorImportTest, TooManyRecordsAreABudgetOutcome)
{
    const VectorImportResult result = run(file("many.gpkg"), 0);
    EXPECT_TRUE(result.budgetExceeded);
    EXPECT_EQ(result.error, QStringLiteral("The selected area exceeds 250,000 records. Enable area loading or choose "
                                           "smaller bounds."));
    EXPECT_EQ(result.mesh, nullptr);
    EXPECT_EQ(result.baseMesh, nullptr);
    EXPECT_TRUE(result.attributes.isEmpty());
    EXPECT_EQ(result.session, nullptr);
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
