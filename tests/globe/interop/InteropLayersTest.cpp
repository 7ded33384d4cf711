// The layer jobs and layer table of a globe over real files: Shapefiles and
// GeoPackages written with GDAL, GeoTIFF rasters and DEMs, glTF models. The
// window is a real runtime window that is never shown, so publication goes
// to it without a device.

#include "formats/gdal/common/CsvCoordinateColumns.h"
#include "globe/interop/InteropLayers.h"

#include "globe/interop/InteropLayersState.h"
#include "globe/renderer/RuntimeWindow.h"
#include "globe/scene/GlobeScenePayload.h"
#include "globe/scene/SceneLayerImport.h"

#include "support/GltfTestWriter.h"
#include "support/globe/tiles/LocalLayerTestFixtures.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/viewer/data/FeatureSourceTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime::InteropLayersTesting {

using Vantrel::Formats::Tests::FixtureFeature;
using Vantrel::Formats::Tests::FixtureLayer;
using Vantrel::Formats::Tests::createDataset;

namespace {

struct Event {
    QString type;
    QJsonObject data;
};

QString square(double x, double y, double size)
{
    return QStringLiteral("POLYGON ((%1 %2, %3 %2, %3 %4, %1 %4, %1 %2))")
        .arg(x, 0, 'g', 17)
        .arg(y, 0, 'g', 17)
        .arg(x + size, 0, 'g', 17)
        .arg(y + size, 0, 'g', 17);
}

// A `count`-gon of about `radiusMetres` around (x, y) degrees.
QString circle(double x, double y, double radiusMetres, int count)
{
    const double degrees = radiusMetres / 6378137.0 * 180.0 / M_PI;
    QStringList points;
    for (int i = 0; i <= count; ++i) {
        const double angle = 2.0 * M_PI * (i % count) / count;
        points.append(QStringLiteral("%1 %2")
                          .arg(x + degrees / std::cos(y * M_PI / 180.0) * std::cos(angle), 0, 'g', 17)
                          .arg(y + degrees * std::sin(angle), 0, 'g', 17));
    }
    return QStringLiteral("POLYGON ((%1))").arg(points.join(QStringLiteral(", ")));
}

std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "<no error>";
}

constexpr int kFloat = 5126;

class InteropLayersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RuntimeOptions options;
        options.networkEnabled = false;
        options.terrainEnabled = false;
        window = std::make_unique<RuntimeWindow>(options);
        layers = std::make_unique<InteropLayers>(*window, [this](const QString& type, const QJsonObject& data) {
            events.push_back({type, data});
        });
    }
    void TearDown() override
    {
        layers.reset();
        window.reset();
    }

    QString file(const QString& name) const { return QDir(folder.path()).filePath(name); }

    // `count` small squares with a name and a class, one degree apart in rows of 20.
    QString polygons(int count, const QString& name = QStringLiteral("squares.shp"), double size = 0.001)
    {
        FixtureLayer layer{QStringLiteral("squares"), wkbPolygon, 4326,
            {{QStringLiteral("name"), OFTString}, {QStringLiteral("class"), OFTInteger}}, {}, {}};
        for (int i = 0; i < count; ++i)
            layer.features.append(FixtureFeature{square(10.0 + 0.01 * (i % 20), 45.0 + 0.01 * (i / 20), size),
                {QStringLiteral("f%1").arg(i), i % 3}});
        const QString path = file(name);
        EXPECT_TRUE(createDataset(path, QStringLiteral("ESRI Shapefile"), {layer}));
        return path;
    }

    // A 3-band byte GeoTIFF of one colour over a small area near 10 E 45 N.
    QString raster(const QString& name, int red, int green, int blue, double west = 10.0)
    {
        LocalLayerTest::GridSpec spec;
        spec.width = 32;
        spec.height = 32;
        spec.bands = 3;
        spec.type = GDT_Byte;
        spec.projection = QStringLiteral("EPSG:4326");
        spec.geoTransform = std::array<double, 6>{west, 0.01, 0.0, 45.32, 0.0, -0.01};
        const QString path = file(name);
        EXPECT_TRUE(LocalLayerTest::createGrid(path, spec, [&](int band, int, int) {
            return band == 1 ? red : band == 2 ? green : blue;
        }));
        return path;
    }

    QString dem(const QString& name)
    {
        LocalLayerTest::GridSpec spec;
        spec.projection = QStringLiteral("EPSG:4326");
        spec.geoTransform = std::array<double, 6>{10.0, 0.005, 0.0, 45.32, 0.0, -0.005};
        const QString path = file(name);
        EXPECT_TRUE(LocalLayerTest::createGrid(path, spec, [](int, int x, int y) { return 100.0 + x + y; }));
        return path;
    }

    // A model of `triangles` one-metre triangles.
    QString model(int triangles, const QString& name = QStringLiteral("model.glb"))
    {
        VantrelTest::GltfTestWriter writer;
        std::vector<float> positions;
        for (int i = 0; i < triangles; ++i) {
            const float x = float(i % 400) * 2.0f;
            const float z = -float(i / 400) * 2.0f;
            positions.insert(positions.end(), {x, 0.0f, z, x + 1.0f, 0.0f, z, x, 0.0f, z - 1.0f});
        }
        const int accessor = writer.addAccessor(writer.addView(VantrelTest::GltfTestWriter::bytesOf(positions)), kFloat,
            int(positions.size() / 3), QStringLiteral("VEC3"));
        const int mesh = writer.addMesh(QJsonObject{{QStringLiteral("POSITION"), accessor}});
        const int node = writer.append(QStringLiteral("nodes"), QJsonObject{{QStringLiteral("mesh"), mesh}});
        writer.append(QStringLiteral("scenes"), QJsonObject{{QStringLiteral("nodes"), QJsonArray{node}}});
        writer.root.insert(QStringLiteral("scene"), 0);
        const QString path = file(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(writer.glb());
        return path;
    }

    static QJsonObject load(const QString& id, const QString& path, QJsonObject extra = {})
    {
        extra.insert(QStringLiteral("id"), id);
        extra.insert(QStringLiteral("path"), path);
        return extra;
    }

    QString status(std::uint64_t job) const { return layers->jobState(job).value(QStringLiteral("status")).toString(); }
    QString error(std::uint64_t job) const { return layers->jobState(job).value(QStringLiteral("error")).toString(); }

    // Advances until no job is queued or running (bounded).
    void settle()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 120000) {
            layers->advance();
            bool active = false;
            for (const auto& [id, job] : layers->state().jobs)
                active = active || job.status == QLatin1String("queued") || job.status == QLatin1String("running");
            if (!active)
                return;
            QThread::msleep(2);
        }
        ADD_FAILURE() << "jobs did not finish";
    }

    // Submits, settles and expects completion; the job id.
    std::uint64_t loaded(const QString& operation, const QJsonObject& request)
    {
        const std::uint64_t job = layers->submit(operation, request);
        settle();
        EXPECT_EQ(status(job), QStringLiteral("completed")) << error(job).toStdString();
        return job;
    }

    const InteropLayers::Layer& layer(const QString& id) const { return *layers->state().layers.at(id); }

    QTemporaryDir folder;
    std::unique_ptr<RuntimeWindow> window;
    std::unique_ptr<InteropLayers> layers;
    std::vector<Event> events;
};

} // namespace

TEST_F(InteropLayersTest, SubmissionChecksKeysInOrder)
{
    const QJsonObject base{{"id", "a"}, {"path", "/nowhere.shp"}};
    const auto with = [&](const char* key, const QJsonValue& value) {
        QJsonObject request = base;
        request.insert(QLatin1String(key), value);
        return request;
    };
    const struct {
        QJsonObject request;
        const char* message;
    } cases[] = {
        {with("sourceCrs", 4326), "Expected string: sourceCrs"},
        {with("style", "red"), "Expected object: style"},
        {with("enabled", 1), "enabled must be boolean."},
        {with("longitude", "10"), "Expected finite number: longitude"},
        {with("sourceLayer", -2), "Invalid sourceLayer."},
        {with("sourceLayer", 100001), "Invalid sourceLayer."},
        {with("sourceLayer", 1.5), "Invalid sourceLayer."},
        {with("metresPerUnit", 0), "metresPerUnit must be positive."},
        {with("bands", QJsonArray{1, 2}), "bands requires three integers."},
        {with("bands", QJsonArray{1, 2, 3.5}), "Invalid raster band."},
        {with("bands", QJsonArray{1, 2, 70000}), "Invalid raster band."},
        {with("id", "   "), "Layer id must contain 1..160 characters."},
        {with("id", QString(161, QLatin1Char('x'))), "Layer id must contain 1..160 characters."},
        {QJsonObject{{"path", "/x"}}, "Layer id must contain 1..160 characters."},
        {with("path", ""), "Missing data path."},
        // Strings are checked before numbers and the id last.
        {QJsonObject{{"name", 1}, {"height", "x"}}, "Expected string: name"},
        {QJsonObject{{"id", ""}, {"height", "x"}}, "Expected finite number: height"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageOf([&] { layers->submit(QStringLiteral("vector"), c.request); }), c.message)
            << QJsonDocument(c.request).toJson().toStdString();
    EXPECT_EQ(messageOf([&] { layers->submit(QStringLiteral("style"), base); }), "Unknown layer ID.");
    EXPECT_TRUE(layers->state().jobs.empty());

    // Accepted edges, and the first job is 1: refusals used no id.
    EXPECT_EQ(layers->submit(QStringLiteral("vector"), with("sourceLayer", -1)), 1u);
    EXPECT_EQ(layers->submit(QStringLiteral("vector"), with("id", " b ")), 2u);
    EXPECT_EQ(layers->submit(QStringLiteral("vector"), with("sourceLayer", 100000)), 3u);
    EXPECT_EQ(layers->jobState(2).value(QStringLiteral("jobId")), QJsonValue(QStringLiteral("2")));
    EXPECT_EQ(layers->jobState(2).value(QStringLiteral("layerId")), QJsonValue(QStringLiteral(" b ")));
    EXPECT_EQ(messageOf([&] { layers->jobState(9); }), "Unknown job ID.");
}

TEST_F(InteropLayersTest, VectorLoadInstallsPublishesAndReports)
{
    const QString path = polygons(3);
    const std::uint64_t job = loaded(QStringLiteral("vector"), load(QStringLiteral("roads"), path));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, QStringLiteral("layerChanged"));
    EXPECT_EQ(events[1].type, QStringLiteral("jobFinished"));
    EXPECT_EQ(events[1].data, layers->jobState(job));

    const QJsonObject state = layers->layerState(QStringLiteral("roads"));
    EXPECT_EQ(events[0].data, state);
    EXPECT_EQ(state.value(QStringLiteral("kind")).toString(), QStringLiteral("vector"));
    EXPECT_TRUE(state.value(QStringLiteral("visible")).toBool());
    EXPECT_EQ(state.value(QStringLiteral("opacity")).toDouble(), 1.0);
    const QJsonObject statistics = state.value(QStringLiteral("statistics")).toObject();
    EXPECT_EQ(statistics.value(QStringLiteral("features")).toInt(), 3);
    EXPECT_EQ(statistics.value(QStringLiteral("outlineOnly")).toInt(), 0);
    EXPECT_EQ(statistics.value(QStringLiteral("readError")), QJsonValue(QString()));
    EXPECT_TRUE(statistics.value(QStringLiteral("fields")).toArray().contains(QStringLiteral("name")));
    EXPECT_EQ(state.value(QStringLiteral("settings")).toObject().value(QStringLiteral("style")), QJsonValue(QJsonObject()));
    EXPECT_EQ(layer(QStringLiteral("roads")).vector.polygons.size(), 3u);

    const QJsonObject list = layers->layersState();
    EXPECT_EQ(list.value(QStringLiteral("schemaVersion")).toInt(), 1);
    EXPECT_EQ(list.value(QStringLiteral("layers")).toArray().size(), 1);

    // A style with a category field gets its categories from the data.
    const QJsonObject style{{"categoryField", "class"}};
    loaded(QStringLiteral("style"), QJsonObject{{"id", "roads"}, {"style", style}});
    const QJsonObject effective = layers->layerState(QStringLiteral("roads"))
                                      .value(QStringLiteral("settings")).toObject()
                                      .value(QStringLiteral("style")).toObject();
    EXPECT_FALSE(effective.value(QStringLiteral("categories")).toObject().isEmpty());
    EXPECT_EQ(messageOf([&] { layers->submit(QStringLiteral("placement"), QJsonObject{{"id", "roads"}}); }),
        "Operation is incompatible with layer kind.");

    // Feature attributes.
    const QString feature = layer(QStringLiteral("roads")).vector.attributes.firstKey();
    const QJsonObject info = layers->featureInfo(QStringLiteral("roads"), feature);
    EXPECT_EQ(info.value(QStringLiteral("featureId")).toString(), feature);
    EXPECT_TRUE(info.value(QStringLiteral("attributes")).toObject().contains(QStringLiteral("name")));
    EXPECT_EQ(messageOf([&] { layers->featureInfo(QStringLiteral("roads"), QStringLiteral("nope")); }),
        "Unknown feature ID.");
    EXPECT_EQ(messageOf([&] { layers->featureInfo(QStringLiteral("other"), feature); }), "Unknown layer ID.");

    // An empty table sends no raster or DEM overlay.
    layers->removeLayer(QStringLiteral("roads"));
    EXPECT_TRUE(layers->layersState().value(QStringLiteral("layers")).toArray().isEmpty());
    EXPECT_EQ(layers->state().rasterOverlaySends, 0u);
    EXPECT_EQ(layers->state().demOverlaySends, 0u);
}

TEST_F(InteropLayersTest, FailedLoadsKeepTheTable)
{
    // Attributes only: no geometry, with or without a coordinate system.
    FixtureLayer table{QStringLiteral("rows"), wkbNone, 0, {{QStringLiteral("name"), OFTString}},
        {FixtureFeature{QString(), {QStringLiteral("a")}}}, {}};
    const QString rows = file(QStringLiteral("rows.gpkg"));
    ASSERT_TRUE(createDataset(rows, QStringLiteral("GPKG"), {table}));
    const std::uint64_t noCrs = layers->submit(QStringLiteral("vector"), load(QStringLiteral("a"), rows));
    const std::uint64_t noGeometry = layers->submit(QStringLiteral("vector"),
        load(QStringLiteral("c"), rows, {{QStringLiteral("sourceCrs"), QStringLiteral("EPSG:4326")}}));
    const std::uint64_t missing = layers->submit(QStringLiteral("vector"), load(QStringLiteral("b"), file("none.shp")));
    settle();
    EXPECT_EQ(status(noCrs), QStringLiteral("failed"));
    EXPECT_EQ(error(noCrs), QStringLiteral("Vector has no geometry."));
    EXPECT_EQ(status(noGeometry), QStringLiteral("failed"));
    EXPECT_EQ(error(noGeometry), QStringLiteral("Vector has no geometry."));
    EXPECT_EQ(status(missing), QStringLiteral("failed"));
    EXPECT_EQ(error(missing), QStringLiteral("File not found."));
    EXPECT_TRUE(layers->state().layers.empty());

    // More source coordinates than a complete load may hold.
    QString ring;
    const int points = 320000;
    for (int i = 0; i <= points; ++i) {
        const double angle = 2.0 * M_PI * (i % points) / points;
        ring += QStringLiteral("%1 %2,").arg(10.0 + 0.01 * std::cos(angle), 0, 'f', 9).arg(45.0 + 0.01 * std::sin(angle), 0, 'f', 9);
    }
    ring.chop(1);
    FixtureLayer large{QStringLiteral("large"), wkbPolygon, 4326, {{QStringLiteral("name"), OFTString}},
        {FixtureFeature{QStringLiteral("POLYGON ((%1))").arg(ring), {QStringLiteral("a")}}}, {}};
    const QString largePath = file(QStringLiteral("large.shp"));
    ASSERT_TRUE(createDataset(largePath, QStringLiteral("ESRI Shapefile"), {large}));
    const QStringList beside = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
    const std::uint64_t tooLarge = layers->submit(QStringLiteral("vector"), load(QStringLiteral("c"), largePath));
    settle();
    EXPECT_EQ(error(tooLarge), QStringLiteral("Vector exceeds complete-load budget; use the streaming API."));
    // A layer refused for its size leaves no index cache beside the file,
    // where one that loads does.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files, QDir::Name), beside);
    for (const Event& event : events)
        EXPECT_EQ(event.type, QStringLiteral("jobFinished"));
    FixtureLayer small{QStringLiteral("small"), wkbPolygon, 4326, {{QStringLiteral("name"), OFTString}},
        {FixtureFeature{QStringLiteral("POLYGON ((10 45,11 45,11 46,10 45))"), {QStringLiteral("a")}}}, {}};
    const QString smallPath = file(QStringLiteral("small.shp"));
    ASSERT_TRUE(createDataset(smallPath, QStringLiteral("ESRI Shapefile"), {small}));
    const std::uint64_t loaded = layers->submit(QStringLiteral("vector"), load(QStringLiteral("d"), smallPath));
    settle();
    EXPECT_EQ(status(loaded), QStringLiteral("completed"));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("small.layer0.pgidx"))));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("large.layer0.pgidx"))));
}

// A point that cannot be placed costs its record, and so does a row read
// without a geometry (a CSV's "abc" for a longitude, a KML placemark at
// "east,north", a GeoPackage's empty point) or with one that draws nothing
// (a KML line of one vertex):
// each counts among the features as skipped. A damaged file loads
// what GDAL reads before its failure, counted, with GDAL's message as the
// layer's read error. A layer where nothing can be placed is still refused.
TEST_F(InteropLayersTest, BadPointsAndDamagedFilesLoadWhatReads)
{
    using Vantrel::Formats::Tests::writePointGeoPackage;
    const QString infinite = file(QStringLiteral("infinite.gpkg"));
    const QString huge = file(QStringLiteral("huge.gpkg"));
    const QString none = file(QStringLiteral("none.gpkg"));
    const QString damaged = file(QStringLiteral("damaged.gpkg"));
    ASSERT_TRUE(writePointGeoPackage(infinite, 1000, {{500, QStringLiteral("POINT (1e999 1)")}}));
    ASSERT_TRUE(writePointGeoPackage(huge, 1000, {{7, QStringLiteral("POINT (1e308 -1e308)")}}));
    const QString empty = file(QStringLiteral("empty.gpkg"));
    ASSERT_TRUE(writePointGeoPackage(empty, 1000, {{3, QStringLiteral("POINT EMPTY")}}));
    ASSERT_TRUE(writePointGeoPackage(none, 2,
        {{0, QStringLiteral("POINT (1e999 1)")}, {1, QStringLiteral("POINT (1e308 -1e308)")}}));
    ASSERT_TRUE(writePointGeoPackage(damaged, 1000));
    ASSERT_TRUE(Vantrel::Formats::Tests::damageGeoPackageTable(damaged, QStringLiteral("points")));
    // Every tenth blob cut behind its header: those records are the read
    // error's, not records without a geometry, and the import, which reads
    // them all, says how many.
    const QString cutBlobs = file(QStringLiteral("cutblobs.gpkg"));
    ASSERT_TRUE(writePointGeoPackage(cutBlobs, 1000));
    ASSERT_EQ(Vantrel::Formats::Tests::cutGeoPackageBlobs(cutBlobs, QStringLiteral("points"), 10), 100);

    // What OGR reads of the damaged file, and its message.
    int readable = 0;
    QString message;
    {
        GDALDatasetUniquePtr dataset(GDALDataset::Open(damaged.toUtf8().constData(), GDAL_OF_VECTOR));
        ASSERT_TRUE(dataset);
        OGRLayer* points = dataset->GetLayer(0);
        CPLErrorReset();
        while (OGRFeatureUniquePtr feature{points->GetNextFeature()})
            ++readable;
        ASSERT_EQ(CPLGetLastErrorType(), CE_Failure);
        message = QString::fromUtf8(CPLGetLastErrorMsg()).trimmed();
        CPLErrorReset();
    }
    ASSERT_GT(readable, 0);
    ASSERT_LT(readable, 1000);
    EXPECT_TRUE(message.contains(QStringLiteral("malformed"))) << message.toStdString();
    // A Shapefile cut in the middle of its 1,001st record, loaded twice: the
    // second load meets the damage as the first did.
    const QString cut = file(QStringLiteral("cut.shp"));
    ASSERT_TRUE(Vantrel::Viewer::FeatureSources::Tests::writePolygonShapefile(cut, 40, 50));
    ASSERT_TRUE(Vantrel::Viewer::FeatureSources::Tests::cutShapefileMidRecord(cut, 2000, 1000));
    const auto cutRead = Vantrel::Viewer::FeatureSources::Tests::readWithGdal(cut);
    ASSERT_EQ(cutRead.withGeometry, 1000);
    const QString csv = file(QStringLiteral("coordinates.csv"));
    const QString kml = file(QStringLiteral("placemarks.kml"));
    ASSERT_TRUE(Vantrel::Formats::Tests::writeCsvWithUnreadableCoordinates(csv));
    ASSERT_TRUE(Vantrel::Formats::Tests::writeKmlWithoutUsableGeometries(kml));
    // Points without coordinates are read, and said twice as the window host
    // says them: left out, and GDAL's reason.
    const QString points = file(QStringLiteral("points.geojson"));
    ASSERT_TRUE(Vantrel::Formats::Tests::writeTextFile(points, R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"id":1},"geometry":{"type":"Point","coordinates":[1,1]}},
{"type":"Feature","properties":{"id":2},"geometry":{"type":"Point"}},
{"type":"Feature","properties":{"id":3},"geometry":{"type":"Point","coordinates":[3,3]}},
{"type":"Feature","properties":{"id":4},"geometry":{"type":"Point"}},
{"type":"Feature","properties":{"id":5},"geometry":{"type":"Point","coordinates":[5,5]}}]})"));

    const struct {
        const char* id;
        QString path;
        int features;
        int skipped;
        QString readError;
    } cases[] = {{"infinite", infinite, 1000, 1, QString()}, {"huge", huge, 1000, 1, QString()},
                 {"empty", empty, 1000, 1, QString()},
                 {"damaged", damaged, readable, 0, message}, {"cut", cut, 1000, 0, cutRead.firstError},
                 {"cut again", cut, 1000, 0, cutRead.firstError}, {"csv", csv, 5, 2, QString()},
                 {"kml", kml, 5, 2, QString()},
                 {"points", points, 5, 2, QStringLiteral("Invalid Point object. Missing 'coordinates' member.")},
                 {"cut blobs", cutBlobs, 900, 0,
                     QStringLiteral("Unable to read geometry (100 of 1000 records could not be read)")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        loaded(QStringLiteral("vector"), load(QString::fromLatin1(c.id), c.path));
        const QJsonObject statistics
            = layers->layerState(QString::fromLatin1(c.id)).value(QStringLiteral("statistics")).toObject();
        EXPECT_EQ(statistics.value(QStringLiteral("features")).toInt(), c.features);
        EXPECT_EQ(statistics.value(QStringLiteral("skipped")).toInt(), c.skipped);
        EXPECT_EQ(statistics.value(QStringLiteral("readError")).toString(), c.readError);
        EXPECT_EQ(layer(QString::fromLatin1(c.id)).vector.recordCount, c.features - c.skipped);
    }

    const std::uint64_t refused = layers->submit(QStringLiteral("vector"), load(QStringLiteral("none"), none));
    // A CSV file whose columns none of the names GDAL reads coordinates from
    // names is told those names, as the 2D map tells them.
    const QString latLng = file(QStringLiteral("latlng.csv"));
    ASSERT_TRUE(Vantrel::Formats::Tests::writeTextFile(latLng, "name,lat,lng\na,45.5,7.25\n"));
    const std::uint64_t noColumns = layers->submit(QStringLiteral("vector"), load(QStringLiteral("latlng"), latLng));
    settle();
    EXPECT_EQ(status(refused), QStringLiteral("failed"));
    EXPECT_EQ(error(refused), QStringLiteral("GDAL/PROJ coordinate transformation failed."));
    EXPECT_EQ(status(noColumns), QStringLiteral("failed"));
    EXPECT_EQ(error(noColumns), Vantrel::Formats::Common::Gdal::CsvCoordinateColumns::missingText());
}

// A GeoJSON cut in the middle of a feature fails with where GDAL found its
// text to end, not only that GDAL could not read it.
TEST_F(InteropLayersTest, ACutGeoJsonFailsWithWhereItEnds)
{
    const QString cut = file(QStringLiteral("cut.geojson"));
    ASSERT_TRUE(Vantrel::Formats::Tests::writeTextFile(cut, R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"id":1},"geometry":{"type":"Point","coordinates":[1,1]}},
{"type":"Feature","properties":{"id":2},"geometry":{"type":"Point","coordinates":[2,)"));
    const std::uint64_t job = layers->submit(QStringLiteral("vector"), load(QStringLiteral("cut"), cut));
    settle();
    EXPECT_EQ(status(job), QStringLiteral("failed"));
    const QString reason = error(job);
    EXPECT_TRUE(reason.contains(QStringLiteral("Failed to read GeoJSON data"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("At line 3, character"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("Unterminated"))) << reason.toStdString();
}

TEST_F(InteropLayersTest, NewerLoadSupersedesAndJobRulesHold)
{
    const QString path = polygons(3);
    const std::uint64_t first = layers->submit(QStringLiteral("vector"), load(QStringLiteral("a"), path));
    const std::uint64_t second = layers->submit(QStringLiteral("vector"), load(QStringLiteral("a"), path));
    EXPECT_EQ(messageOf([&] { layers->forgetJob(second); }), "Cannot forget an active job.");
    settle();
    EXPECT_EQ(status(first), QStringLiteral("cancelled"));
    EXPECT_EQ(error(first), QString());
    EXPECT_EQ(status(second), QStringLiteral("completed"));
    int changes = 0;
    for (const Event& event : events)
        changes += event.type == QLatin1String("layerChanged") ? 1 : 0;
    EXPECT_EQ(changes, 1);

    layers->cancelJob(second); // finished: nothing changes
    layers->advance();
    EXPECT_EQ(status(second), QStringLiteral("completed"));
    layers->forgetJob(second);
    EXPECT_EQ(messageOf([&] { layers->forgetJob(second); }), "Unknown job ID.");
    EXPECT_EQ(messageOf([&] { layers->cancelJob(second); }), "Unknown job ID.");
    EXPECT_EQ(layers->state().layers.count(QStringLiteral("a")), 1u);
}

TEST_F(InteropLayersTest, AtMostTwoPreparationsRun)
{
    const QString path = polygons(3);
    const std::uint64_t a = layers->submit(QStringLiteral("vector"), load(QStringLiteral("a"), path));
    const std::uint64_t b = layers->submit(QStringLiteral("vector"), load(QStringLiteral("b"), path));
    const std::uint64_t c = layers->submit(QStringLiteral("vector"), load(QStringLiteral("c"), path));
    layers->advance();
    // The first two may already be collected in the same step; the third waits.
    EXPECT_NE(status(a), QStringLiteral("queued"));
    EXPECT_NE(status(b), QStringLiteral("queued"));
    const bool collected = status(a) == QLatin1String("completed") || status(b) == QLatin1String("completed");
    if (!collected)
        EXPECT_EQ(status(c), QStringLiteral("queued"));
    settle();
    EXPECT_EQ(status(c), QStringLiteral("completed"));
}

TEST_F(InteropLayersTest, LayerAndJobLimits)
{
    const QString path = polygons(1);
    for (int i = 0; i < 16; ++i)
        layers->submit(QStringLiteral("vector"), load(QStringLiteral("l%1").arg(i, 2, 10, QLatin1Char('0')), path));
    EXPECT_EQ(messageOf([&] { layers->submit(QStringLiteral("vector"), load(QStringLiteral("x"), path)); }),
        "Pending job limit reached (16).");
    settle();
    EXPECT_EQ(layers->state().layers.size(), 16u);
    EXPECT_EQ(messageOf([&] { layers->submit(QStringLiteral("vector"), load(QStringLiteral("x"), path)); }),
        "Layer limit reached (16).");
    loaded(QStringLiteral("vector"), load(QStringLiteral("l03"), path));

    // Terminal jobs fill the table until forgotten.
    const QString nowhere = file(QStringLiteral("none.tif"));
    while (layers->state().jobs.size() < 256) {
        for (int i = 0; i < 16 && layers->state().jobs.size() < 256; ++i)
            layers->submit(QStringLiteral("raster"), load(QStringLiteral("l00"), nowhere));
        settle();
    }
    EXPECT_EQ(messageOf([&] { layers->submit(QStringLiteral("vector"), load(QStringLiteral("l00"), path)); }),
        "Forget terminal jobs before submitting more (256 limit).");
    layers->forgetJob(layers->state().jobs.begin()->first);
    EXPECT_NO_THROW(layers->submit(QStringLiteral("vector"), load(QStringLiteral("l00"), path)));
    settle();
}

// A vector import, and a DEM whose height range alone would read 10^10
// samples (a sparse 100000 x 100000 GeoTIFF): both stop when cancelled.
TEST_F(InteropLayersTest, CancelAndDestroyDuringPreparation)
{
    LocalLayerTest::GridSpec huge;
    huge.width = 100000;
    huge.height = 100000;
    huge.projection = QStringLiteral("EPSG:4326");
    huge.geoTransform = std::array<double, 6>{10.0, 1e-5, 0.0, 46.0, 0.0, -1e-5};
    huge.creationOptions = {QStringLiteral("SPARSE_OK=TRUE"), QStringLiteral("TILED=YES")};
    ASSERT_TRUE(LocalLayerTest::createGrid(file(QStringLiteral("huge.tif")), huge, {}));
    const struct {
        const char* operation;
        QString path;
        const char* error; // of the cancelled preparation; null: either way
    } cases[] = {{"vector", polygons(400, QStringLiteral("many.shp")), nullptr},
                 {"dem", file(QStringLiteral("huge.tif")), "GDAL elevation open was cancelled."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        const std::uint64_t job = layers->submit(QString::fromLatin1(c.operation), load(QStringLiteral("a"), c.path));
        layers->advance();
        layers->cancelJob(job);
        settle();
        EXPECT_EQ(status(job), QStringLiteral("cancelled"));
        if (c.error != nullptr)
            EXPECT_EQ(error(job), QString::fromLatin1(c.error));
        EXPECT_TRUE(layers->state().layers.empty());

        // Destruction cancels and waits for the running preparation.
        layers->submit(QString::fromLatin1(c.operation), load(QStringLiteral("b"), c.path));
        layers->advance();
        TearDown();
        SetUp(); // a fresh globe for the next case
    }
}

TEST_F(InteropLayersTest, RastersDemsAndTheirPublication)
{
    const std::uint64_t red = loaded(QStringLiteral("raster"), load(QStringLiteral("a-red"), raster("red.tif", 255, 0, 0)));
    const auto& state = layers->state();
    EXPECT_EQ(state.rasterOverlaySends, 1u);
    EXPECT_EQ(state.demOverlaySends, 0u);
    const QJsonObject statistics = layers->layerState(QStringLiteral("a-red")).value(QStringLiteral("statistics")).toObject();
    EXPECT_EQ(statistics.value(QStringLiteral("bands")).toInt(), 3);
    EXPECT_TRUE(statistics.contains(QStringLiteral("readError")));
    EXPECT_TRUE(layers->jobState(red).value(QStringLiteral("error")).toString().isEmpty());

    // Hiding the only raster sends an empty reader, showing it a composite again.
    layers->setVisible(QStringLiteral("a-red"), false);
    EXPECT_EQ(state.rasterOverlaySends, 2u);
    EXPECT_FALSE(state.publishedRasterReader);
    layers->setVisible(QStringLiteral("a-red"), true);
    EXPECT_EQ(state.rasterOverlaySends, 3u);
    EXPECT_TRUE(state.publishedRasterReader);

    // The id that sorts first lies below: blue over red where both are opaque.
    loaded(QStringLiteral("raster"), load(QStringLiteral("b-blue"), raster("blue.tif", 0, 0, 255)));
    EXPECT_EQ(state.rasterOverlaySends, 4u);
    const TileKey key = LocalLayerTest::tileKeyAt(12, 10.16, 45.16);
    DecodedTile tile = LocalLayerTest::readTile(state.publishedRasterReader, key);
    ASSERT_EQ(tile.bytes.size(), kTileBytes);
    const std::uint8_t* centre = tile.bytes.data() + (128 * 256 + 128) * 4;
    EXPECT_LE(centre[0], 2);
    EXPECT_GE(centre[2], 253);
    EXPECT_EQ(centre[3], 255);

    // Opacity re-sends rasters; half a blue over red mixes both.
    layers->setOpacity(QStringLiteral("b-blue"), 0.5);
    EXPECT_EQ(state.rasterOverlaySends, 5u);
    tile = LocalLayerTest::readTile(state.publishedRasterReader, key);
    centre = tile.bytes.data() + (128 * 256 + 128) * 4;
    EXPECT_NEAR(centre[0], 127, 2);
    EXPECT_NEAR(centre[2], 128, 2);

    // A vector's visibility does not touch the raster overlay.
    loaded(QStringLiteral("vector"), load(QStringLiteral("c-vector"), polygons(2)));
    const std::uint64_t sends = state.rasterOverlaySends;
    layers->setVisible(QStringLiteral("c-vector"), false);
    EXPECT_EQ(state.rasterOverlaySends, sends);

    // One DEM; a second under another id fails at installation.
    loaded(QStringLiteral("dem"), load(QStringLiteral("d-dem"), dem("dem.tif")));
    EXPECT_EQ(state.demOverlaySends, 1u);
    EXPECT_EQ(state.rasterOverlaySends, sends);
    const std::uint64_t second = layers->submit(QStringLiteral("dem"), load(QStringLiteral("e-dem"), dem("dem2.tif")));
    settle();
    EXPECT_EQ(status(second), QStringLiteral("failed"));
    EXPECT_EQ(error(second), QStringLiteral("Only one local DEM layer is supported; replace its ID."));
    EXPECT_EQ(layers->state().layers.count(QStringLiteral("d-dem")), 1u);
    EXPECT_EQ(state.demOverlaySends, 1u);
    layers->setVisible(QStringLiteral("d-dem"), false);
    EXPECT_EQ(state.demOverlaySends, 2u);
    EXPECT_EQ(messageOf([&] { layers->featureInfo(QStringLiteral("d-dem"), QStringLiteral("1")); }),
        "Feature attributes require a vector layer.");

    // A missing band and a file that is not there fail with the reader's text.
    const std::uint64_t bands = layers->submit(QStringLiteral("raster"),
        load(QStringLiteral("f"), raster("green.tif", 0, 255, 0), QJsonObject{{"bands", QJsonArray{3, 2, 4}}}));
    settle();
    EXPECT_EQ(error(bands), QStringLiteral("Invalid RGB band number."));
}

TEST_F(InteropLayersTest, OpacityVisibilityAndRemoval)
{
    loaded(QStringLiteral("vector"), load(QStringLiteral("v"), polygons(2)));
    loaded(QStringLiteral("dem"), load(QStringLiteral("d"), dem("dem.tif")));
    events.clear();
    for (double bad : {1.5, -0.1, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(messageOf([&] { layers->setOpacity(QStringLiteral("v"), bad); }), "Opacity must be within 0..1.");
    EXPECT_EQ(messageOf([&] { layers->setOpacity(QStringLiteral("d"), 0.5); }),
        "Opacity is supported for raster and flat vector layers.");
    EXPECT_EQ(messageOf([&] { layers->setOpacity(QStringLiteral("x"), 0.5); }), "Unknown layer ID.");
    EXPECT_TRUE(events.empty());

    layers->setOpacity(QStringLiteral("v"), 0.0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data.value(QStringLiteral("opacity")).toDouble(), 0.0);

    // Hidden stays hidden across a reload; opacity carries over too.
    layers->setVisible(QStringLiteral("v"), false);
    loaded(QStringLiteral("vector"), load(QStringLiteral("v"), polygons(3, QStringLiteral("more.shp"))));
    EXPECT_FALSE(layers->layerState(QStringLiteral("v")).value(QStringLiteral("visible")).toBool());
    EXPECT_EQ(layers->layerState(QStringLiteral("v")).value(QStringLiteral("opacity")).toDouble(), 0.0);

    // Removal: unknown ids, installed layers and ids with only a queued load.
    EXPECT_EQ(messageOf([&] { layers->removeLayer(QStringLiteral("never")); }), "Unknown layer ID.");
    events.clear();
    layers->removeLayer(QStringLiteral("v"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, QStringLiteral("layerRemoved"));
    EXPECT_EQ(events[0].data, (QJsonObject{{"id", "v"}}));
    const std::uint64_t queued = layers->submit(QStringLiteral("vector"), load(QStringLiteral("q"), polygons(1, "q.shp")));
    layers->removeLayer(QStringLiteral("q"));
    settle();
    EXPECT_EQ(status(queued), QStringLiteral("cancelled"));
    EXPECT_EQ(layers->state().layers.count(QStringLiteral("q")), 0u);

    layers->focusLayer(QStringLiteral("d"));
    EXPECT_EQ(window->camera().target.x, layer(QStringLiteral("d")).focus.target.x);
    EXPECT_EQ(messageOf([&] { layers->focusLayer(QStringLiteral("v")); }), "Unknown layer ID.");
}

TEST_F(InteropLayersTest, CompositeReaderKeepsToOneTile)
{
    // A reader of 512 x 512 pixels must not write past the 256 x 256 result.
    const TileReader large = [](TileKey key, const std::atomic<bool>&) {
        return DecodedTile{key, std::vector<std::uint8_t>(512 * 512 * 4, 200)};
    };
    const TileReader small = [](TileKey key, const std::atomic<bool>&) {
        return DecodedTile{key, std::vector<std::uint8_t>(16, 255)};
    };
    const TileReader reader = InteropLayerPreparation::compositeReader({{large, 1.0}, {small, 0.5}});
    std::atomic<bool> cancel{false};
    const DecodedTile tile = reader(TileKey{3, 1, 2}, cancel);
    ASSERT_EQ(tile.bytes.size(), kTileBytes);
    EXPECT_EQ(tile.bytes[kTileBytes - 1], 200);
    cancel = true;
    EXPECT_TRUE(reader(TileKey{3, 1, 2}, cancel).bytes.empty());
}

TEST_F(InteropLayersTest, ModelsAreChunkedOverSharedBlocks)
{
    const QString path = model(40000);
    loaded(QStringLiteral("model"),
        load(QStringLiteral("m"), path, QJsonObject{{"longitude", 10.1}, {"latitude", 45.1}}));
    const QJsonObject statistics = layers->layerState(QStringLiteral("m")).value(QStringLiteral("statistics")).toObject();
    EXPECT_EQ(statistics.value(QStringLiteral("triangles")).toInt(), 40000);
    EXPECT_EQ(statistics.value(QStringLiteral("chunks")).toInt(), 3);
    EXPECT_TRUE(statistics.value(QStringLiteral("textureBytes")).isString());
    const InteropLayers::Layer& installed = layer(QStringLiteral("m"));
    ASSERT_EQ(installed.scene.pages.size(), 3u);
    EXPECT_FALSE(installed.scene.payload);
    EXPECT_EQ(installed.scene.pages[0]->mesh.vertices.vertexCount, 54000u);
    EXPECT_EQ(installed.scene.pages[2]->mesh.vertices.vertexCount, 12000u);
    EXPECT_EQ(messageOf([&] { layers->setOpacity(QStringLiteral("m"), 0.5); }),
        "Opacity is supported for raster and flat vector layers.");

    // The chunks view the model's own blocks.
    std::atomic<bool> cancel{false};
    GlobeSceneLayer scene = importSceneLayer(installed.settings, cancel);
    ASSERT_TRUE(scene.payload);
    const auto whole = scene.payload;
    std::set<const void*> blocks;
    for (const auto& chunk : whole->mesh.vertices.chunks)
        blocks.insert(chunk.block.get());
    InteropLayerPreparation::splitModelChunks(scene);
    ASSERT_EQ(scene.pages.size(), 3u);
    for (const auto& page : scene.pages) {
        for (const auto& chunk : page->mesh.vertices.chunks)
            EXPECT_TRUE(blocks.count(chunk.block.get()));
    }
    EXPECT_EQ(scene.pages[1]->mesh.vertices.vertexAt(0).position, whole->mesh.vertices.vertexAt(54000).position);

    // A placement of only the heading keeps the rest.
    loaded(QStringLiteral("placement"), QJsonObject{{"id", "m"}, {"heading", 45.0}});
    const QJsonObject settings = layers->layerState(QStringLiteral("m")).value(QStringLiteral("settings")).toObject();
    EXPECT_EQ(settings.value(QStringLiteral("heading")).toDouble(), 45.0);
    EXPECT_EQ(settings.value(QStringLiteral("longitude")).toDouble(), 10.1);
    EXPECT_EQ(messageOf([&] { layers->submit(QStringLiteral("style"), QJsonObject{{"id", "m"}}); }),
        "Operation is incompatible with layer kind.");
}

TEST_F(InteropLayersTest, BuildingsExtrudeInPages)
{
    loaded(QStringLiteral("vector"), load(QStringLiteral("b"), polygons(200, QStringLiteral("blocks.shp"), 0.0005)));
    EXPECT_EQ(messageOf([&] { layers->submit(QStringLiteral("buildings"), QJsonObject{{"id", "b"}}); }),
        "Select currentTerrain or referenceSphere explicitly.");
    EXPECT_EQ(messageOf([&] {
        layers->submit(QStringLiteral("buildings"), QJsonObject{{"id", "b"}, {"baseMode", "currentTerrain"}});
    }), "Enable terrain before sampling building bases.");

    loaded(QStringLiteral("buildings"), QJsonObject{{"id", "b"}, {"baseMode", "referenceSphere"}});
    const InteropLayers::Layer& built = layer(QStringLiteral("b"));
    EXPECT_TRUE(built.extruded);
    ASSERT_EQ(built.scene.pages.size(), 2u);
    // Equal footprints: the pages' vertices stand as 128 to 72 polygons.
    EXPECT_EQ(std::uint64_t(built.scene.pages[0]->mesh.vertices.vertexCount) * 72,
        std::uint64_t(built.scene.pages[1]->mesh.vertices.vertexCount) * 128);
    EXPECT_EQ(built.statistics.value(QStringLiteral("extrudedPolygons")).toInt(), 200);
    EXPECT_TRUE(built.settings.contains(QStringLiteral("buildings")));

    loaded(QStringLiteral("buildings"), QJsonObject{{"id", "b"}, {"enabled", false}});
    EXPECT_FALSE(layer(QStringLiteral("b")).extruded);
    EXPECT_TRUE(layer(QStringLiteral("b")).scene.pages.empty());
    EXPECT_EQ(layer(QStringLiteral("b")).statistics.value(QStringLiteral("extrudedPolygons")).toInt(), 0);
}

// The fill test keeps what fills for buildings and counts the rest as
// outlines; a layer too heavy to fill as a whole is still refused by name.
TEST_F(InteropLayersTest, FillTestSortsPolygonsAndAHeavyFillIsRefused)
{
    FixtureLayer mixed{QStringLiteral("mixed"), wkbPolygon, 4326, {{QStringLiteral("name"), OFTString}}, {}, {}};
    const auto add = [](FixtureLayer& layer, const QString& wkt, const QString& name) {
        layer.features.append(FixtureFeature{wkt, {name}});
    };
    add(mixed, square(10.0, 45.0, 0.01), QStringLiteral("fills"));
    add(mixed, square(0.0, 30.0, 20.0), QStringLiteral("too wide"));
    add(mixed,
        QStringLiteral("POLYGON ((10 46, 10.01 46, 10.01 46.01, 10 46.01, 10 46), "
                       "(10 46, 10.002 46.005, 10.005 46.002, 10 46))"),
        QStringLiteral("touching rings"));
    // 489 indices at level 6 pass the 2,000,000 vertices of one set.
    add(mixed, circle(11.0, 45.0, 30000.0, 165), QStringLiteral("too detailed"));
    add(mixed, square(10.1, 45.0, 0.01), QStringLiteral("fills"));
    const QString mixedPath = file(QStringLiteral("mixed.gpkg"));
    ASSERT_TRUE(createDataset(mixedPath, QStringLiteral("GPKG"), {mixed}));
    loaded(QStringLiteral("vector"), load(QStringLiteral("mixed"), mixedPath));
    const InteropLayers::Layer& sorted = layer(QStringLiteral("mixed"));
    EXPECT_EQ(sorted.statistics.value(QStringLiteral("outlineOnly")).toInt(), 3);
    ASSERT_EQ(sorted.vector.polygons.size(), 2u);
    for (const VectorPolygon& polygon : sorted.vector.polygons)
        EXPECT_EQ(sorted.vector.attributes.value(polygon.key).value(QStringLiteral("name")).toString(),
            QStringLiteral("fills"));

    // Three polygons of 1,990,656 fill vertices each: fillable one by one,
    // not together.
    FixtureLayer heavy{QStringLiteral("heavy"), wkbPolygon, 4326, {{QStringLiteral("name"), OFTString}}, {}, {}};
    for (int i = 0; i < 3; ++i)
        add(heavy, circle(10.0 + i, 45.0, 30000.0, 164), QStringLiteral("heavy %1").arg(i));
    const QString heavyPath = file(QStringLiteral("heavy.gpkg"));
    ASSERT_TRUE(createDataset(heavyPath, QStringLiteral("GPKG"), {heavy}));
    loaded(QStringLiteral("vector"),
        load(QStringLiteral("outlines"), heavyPath, QJsonObject{{"style", QJsonObject{{"fill", false}}}}));
    EXPECT_EQ(layer(QStringLiteral("outlines")).statistics.value(QStringLiteral("outlineOnly")).toInt(), 0);
    EXPECT_EQ(layer(QStringLiteral("outlines")).vector.polygons.size(), 3u);
    const std::uint64_t refused = layers->submit(
        QStringLiteral("vector"), load(QStringLiteral("filled"), heavyPath, QJsonObject{{"style", QJsonObject{{"fill", true}}}}));
    settle();
    EXPECT_EQ(status(refused), QStringLiteral("failed"));
    EXPECT_TRUE(error(refused).endsWith(
        QStringLiteral(": Layer fill exceeds the 2,000,000 vertex limit. Split the dataset into smaller layers.")))
        << error(refused).toStdString();
}

namespace Vantrel3D::GlobeRuntime::InteropLayersTesting {

// A world raster and a world DEM (pixels centred on the world's edges) load,
// framed on the whole world; a DEM without a known outline is still refused.
TEST_F(InteropLayersTest, WorldRasterAndDemLoad)
{
    const LocalLayerTest::GeographicGrid grid{361, 181, -180.5, 90.5};
    const QString world = file(QStringLiteral("world.tif"));
    ASSERT_TRUE(LocalLayerTest::createGrid(world, LocalLayerTest::geographicGrid(grid, 3, GDT_Byte),
        [](int band, int, int) { return 60 * band; }));
    loaded(QStringLiteral("raster"), load(QStringLiteral("a-world"), world));
    EXPECT_DOUBLE_EQ(layer(QStringLiteral("a-world")).focus.distance, 9.0);
    const DecodedTile tile = LocalLayerTest::readTile(layers->state().publishedRasterReader, {0, 0, 0});
    EXPECT_EQ(tile.bytes[(128 * 256 + 128) * 4 + 3], 255);

    const QString worldDem = file(QStringLiteral("world-dem.tif"));
    ASSERT_TRUE(LocalLayerTest::createGrid(worldDem, LocalLayerTest::geographicGrid(grid),
        [](int, int x, int) { return 10.0 * x; }));
    loaded(QStringLiteral("dem"), load(QStringLiteral("b-dem"), worldDem));
    const SurfaceCamera& focus = layer(QStringLiteral("b-dem")).focus;
    EXPECT_NEAR(focus.target.x, 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(focus.distance, 2.5);
    EXPECT_EQ(layers->state().demOverlaySends, 1u);

    const QString offDisc = file(QStringLiteral("ortho.tif"));
    ASSERT_TRUE(LocalLayerTest::createGrid(offDisc, LocalLayerTest::offDiscGrid(), [](int, int, int) { return 10.0; }));
    const std::uint64_t refused = layers->submit(QStringLiteral("dem"), load(QStringLiteral("b-dem"), offDisc));
    settle();
    EXPECT_EQ(status(refused), QStringLiteral("failed"));
    EXPECT_EQ(error(refused), QStringLiteral("Raster has no geographic extent."));
}

} // namespace Vantrel3D::GlobeRuntime::InteropLayersTesting

// Damage a raster's draws meet after its load said none is said once, as an
// "error" event naming the layer, in the library's words; damage its load
// found is the layer state's "readError" alone, not said again.
TEST_F(InteropLayersTest, ReadFailureMetAfterTheLoadIsSaidOnce)
{
    LocalLayerTest::GridSpec spec;
    spec.width = 256;
    spec.height = 256;
    spec.bands = 3;
    spec.type = GDT_Byte;
    spec.projection = QStringLiteral("EPSG:4326");
    spec.geoTransform = std::array<double, 6>{10.0, 0.00125, 0.0, 45.32, 0.0, -0.00125};
    // Bands apart: GDAL keeps no interleaved block of its own to answer from.
    LocalLayerTest::GridSpec lateSpec = spec;
    lateSpec.creationOptions = {QStringLiteral("TILED=YES"), QStringLiteral("INTERLEAVE=BAND")};
    const QString late = file(QStringLiteral("late.tif"));
    ASSERT_TRUE(LocalLayerTest::createGrid(late, lateSpec, [](int band, int, int) { return band * 50; }));
    const QString cut = file(QStringLiteral("cut.tif"));
    ASSERT_TRUE(LocalLayerTest::createGrid(cut, spec, [](int band, int x, int y) { return (band * 40 + x + y) % 200; }));
    ASSERT_TRUE(QFile::resize(cut, QFileInfo(cut).size() * 3 / 10));
    loaded(QStringLiteral("raster"), load(QStringLiteral("cut"), cut));
    EXPECT_FALSE(layers->layerState(QStringLiteral("cut")).value(QStringLiteral("statistics")).toObject()
                     .value(QStringLiteral("readError")).toString().isEmpty());
    loaded(QStringLiteral("raster"), load(QStringLiteral("late"), late));
    // The file goes bad under the open layer; GDAL forgets what it read.
    ASSERT_TRUE(QFile::resize(late, 400));
    const GIntBig cacheMax = GDALGetCacheMax64();
    GDALSetCacheMax64(0);
    GDALSetCacheMax64(cacheMax);

    const auto errorEvents = [&] {
        std::vector<QJsonObject> found;
        for (const Event& e : events) {
            if (e.type == QLatin1String("error"))
                found.push_back(e.data);
        }
        return found;
    };
    for (const double latitude : {45.16, 45.2}) {
        LocalLayerTest::readTile(layers->state().publishedRasterReader, LocalLayerTest::tileKeyAt(12, 10.16, latitude));
        layers->advance();
    }
    const std::vector<QJsonObject> said = errorEvents();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].value(QStringLiteral("layerId")).toString(), QStringLiteral("late"));
    const QString message = said[0].value(QStringLiteral("message")).toString();
    EXPECT_TRUE(message.startsWith(QStringLiteral("GDAL warped RasterIO failed. "))) << message.toStdString();
    EXPECT_EQ(layers->layerState(QStringLiteral("late")).value(QStringLiteral("statistics")).toObject()
                  .value(QStringLiteral("readError")).toString(),
              message);
}

} // namespace Vantrel3D::GlobeRuntime::InteropLayersTesting
