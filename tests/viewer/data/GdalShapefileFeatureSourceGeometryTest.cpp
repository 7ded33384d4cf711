#include "viewer/data/GdalShapefileFeatureSource.h"

#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/viewer/data/FeatureSourceTestSupport.h"
#include "tests/viewer/data/LocatorTestSupport.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Vantrel::Viewer::FeatureSources {
namespace {

using Core::Shapes::GisExtent;
using Core::Shapes::GisShapePoint;
using Core::Shapes::GisShapeType;
using Core::Spatial::SpatialIndexType;
using Formats::Tests::FixtureFeature;
using Formats::Tests::FixtureLayer;

std::unique_ptr<GdalShapefileFeatureSource> makeSource(const QString& path, bool useSpatialIndex,
                                                       SpatialIndexType type = SpatialIndexType::RTree)
{
    return std::make_unique<GdalShapefileFeatureSource>(path, type, useSpatialIndex, nullptr, nullptr, nullptr, -1);
}

// Parts and points of every feature of layer 0, read with plain OGR.
struct ReferenceGeometry {
    QList<int> partStarts;
    QList<GisShapePoint> points;
};

QList<ReferenceGeometry> readReference(const QString& path)
{
    QList<ReferenceGeometry> result;
    GDALDatasetUniquePtr dataset(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR));
    if (!dataset)
        return result;
    OGRLayer* layer = dataset->GetLayer(0);
    for (const auto& feature : *layer) {
        ReferenceGeometry reference;
        const OGRPolygon* polygon = feature->GetGeometryRef()->toPolygon();
        std::vector<const OGRLinearRing*> rings{polygon->getExteriorRing()};
        for (int i = 0; i < polygon->getNumInteriorRings(); ++i)
            rings.push_back(polygon->getInteriorRing(i));
        for (const OGRLinearRing* ring : rings) {
            reference.partStarts.append(int(reference.points.size()));
            for (int i = 0; i < ring->getNumPoints(); ++i)
                reference.points.append(GisShapePoint(ring->getX(i), ring->getY(i)));
        }
        result.append(reference);
    }
    return result;
}

bool sameGeometry(const GisFeatureGeometry& geometry, const ReferenceGeometry& reference)
{
    if (geometry.partStarts != reference.partStarts || geometry.points.size() != reference.points.size())
        return false;
    for (qsizetype i = 0; i < geometry.points.size(); ++i) {
        if (geometry.points[i].x() != reference.points[i].x() || geometry.points[i].y() != reference.points[i].y())
            return false;
    }
    return geometry.shapeType == GisShapeType::Polygon;
}

TEST(GdalShapefileFeatureSourceGeometryLargeTest, EightThreadsReadWhatOgrReads)
{
    QTemporaryDir dir;
    const QString shp = QDir(dir.path()).filePath(QStringLiteral("cells.shp"));
    ASSERT_TRUE(Tests::writePolygonShapefile(shp, 500, 300));
    const QList<ReferenceGeometry> reference = readReference(shp);
    ASSERT_EQ(reference.size(), 150000);

    const auto source = makeSource(shp, true);
    ASSERT_TRUE(source->open());
    ASSERT_TRUE(source->usesFeatureLocatorTable());
    ASSERT_TRUE(source->isSpatialIndexReady());

    std::atomic<int> mismatches{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Ids drawn from a small range so that threads meet on records.
            std::mt19937 random(100 + t);
            std::uniform_int_distribution<int> anyRecord(0, 149999);
            std::uniform_int_distribution<int> sharedRecord(0, 199);
            for (int i = 0; i < 400; ++i) {
                const int id = (i % 2 == 0) ? anyRecord(random) : sharedRecord(random);
                GisFeatureGeometry geometry;
                if (!source->readGeometry(id, geometry))
                    ++failures;
                else if (!sameGeometry(geometry, reference[id]))
                    ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
    const auto snapshot = source->geometryCacheSnapshot();
    EXPECT_GT(snapshot.hits, 0u);
    EXPECT_EQ(snapshot.hits + snapshot.misses, 3200u);
}

class GdalShapefileFeatureSourceGeometryTest : public Formats::Tests::TemporaryFolderTest {
protected:
    // Without a spatial index a single-layer polygon file is read through
    // GDAL by FID, so every read goes through the shared cache.
    QString writeSquares()
    {
        const QString shp = path(QStringLiteral("squares.shp"));
        FixtureLayer layer{QStringLiteral("squares"), wkbPolygon, 0, {}, {}, {}};
        layer.features.append(FixtureFeature{QStringLiteral("POLYGON ((0 0, 3 0, 3 2, 0 2, 0 0))"), {}});
        layer.features.append(
            FixtureFeature{QStringLiteral("POLYGON ((10 10, 20 10, 20 20, 10 20, 10 10), "
                                          "(12 12, 14 12, 14 14, 12 12))"),
                           {}});
        EXPECT_TRUE(Formats::Tests::createDataset(shp, QStringLiteral("ESRI Shapefile"), {layer}));
        return shp;
    }
};

TEST_F(GdalShapefileFeatureSourceGeometryTest, SmallPolygonsCollapseToTheirCentre)
{
    const auto source = makeSource(writeSquares(), false);
    ASSERT_TRUE(source->open());
    ASSERT_FALSE(source->usesFeatureLocatorTable());
    // Record 0 is 3 × 2 units.
    const struct {
        const char* name;
        int detailMode;
        double unitsPerPixel;
        double minimumPixelSize;
        bool collapsed;
    } cases[] = {
        {"exactly at the threshold", 1, 2.0, 1.5, true},
        {"just above the threshold", 1, 3.0 / 1.5001, 1.5, false},
        {"full detail", 0, 2.0, 1.5, false},
        {"no scale", 1, 0.0, 1.5, false},
        {"no minimum size", 1, 2.0, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GisFeatureRequest request;
        request.detailMode = c.detailMode;
        request.unitsPerPixel = c.unitsPerPixel;
        request.minimumPixelSize = c.minimumPixelSize;
        // The first read decodes, the second comes from the cache: both collapse alike.
        for (int pass = 0; pass < 2; ++pass) {
            GisFeatureGeometry geometry;
            ASSERT_TRUE(source->readGeometry(0, request, geometry));
            EXPECT_EQ(geometry.collapsedToPoint, c.collapsed);
            EXPECT_EQ(geometry.simplified, c.collapsed);
            EXPECT_EQ(geometry.shapeType, GisShapeType::Polygon);
            if (c.collapsed) {
                EXPECT_EQ(geometry.partStarts, QList<int>{0});
                ASSERT_EQ(geometry.points.size(), 1);
                EXPECT_EQ(geometry.points[0].x(), 1.5);
                EXPECT_EQ(geometry.points[0].y(), 1.0);
                EXPECT_EQ(geometry.extent.toString(), GisExtent(0, 0, 3, 2).toString());
            } else {
                EXPECT_EQ(geometry.points.size(), 5);
            }
        }
    }
}

TEST_F(GdalShapefileFeatureSourceGeometryTest, ConcurrentReadersOfOneRecordDecodeOnce)
{
    // The admission call runs while the decode is still in flight: hold it
    // there until a second reader has asked for the same record.
    std::mutex lock;
    std::condition_variable changed;
    bool admitting = false;
    bool release = false;
    const auto source = makeSource(writeSquares(), false);
    source->setGeometryCacheAdmission([&](unsigned long long) -> std::shared_ptr<void> {
        std::unique_lock<std::mutex> guard(lock);
        admitting = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
        return std::make_shared<int>(1);
    });
    ASSERT_TRUE(source->open());

    GisFeatureGeometry first;
    GisFeatureGeometry second;
    bool firstOk = false;
    bool secondOk = false;
    std::thread decoder([&] { firstOk = source->readGeometry(1, first); });
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return admitting; });
    }
    std::thread waiter([&] { secondOk = source->readGeometry(1, second); });
    // Give the second reader time to reach the wait; either way it must be
    // served from the cache.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    changed.notify_all();
    decoder.join();
    waiter.join();

    ASSERT_TRUE(firstOk);
    ASSERT_TRUE(secondOk);
    EXPECT_EQ(first.partStarts, (QList<int>{0, 5}));
    EXPECT_EQ(second.partStarts, first.partStarts);
    EXPECT_EQ(second.points.size(), first.points.size());
    EXPECT_TRUE(second.memoryLease != nullptr);
    EXPECT_EQ(second.memoryLease, first.memoryLease);
    const auto snapshot = source->geometryCacheSnapshot();
    EXPECT_EQ(snapshot.misses, 1u);
    EXPECT_EQ(snapshot.hits, 1u);
    EXPECT_EQ(snapshot.stores, 1u);
    EXPECT_EQ(snapshot.entries, 1);
    EXPECT_EQ(snapshot.cost, 9);
}

// Single points of a locator without cached geometries are read from their
// extent: the same parts and points OGR reads, and nothing decoded or cached.
// Other point-like records still decode.
TEST_F(GdalShapefileFeatureSourceGeometryTest, SinglePointsReadWhatOgrReadsWithoutTheCache)
{
    const QString file = path(QStringLiteral("points.geojson"));
    FixtureLayer layer{QStringLiteral("points"), wkbUnknown, 4326, {}, {}, {}};
    for (const char* wkt : {"POINT (1.5 -2.25)", "POINT Z (3 4 5)", "MULTIPOINT ((0 0), (1 1))",
                            "POINT (-179.999999999 1e-300)", "POINT (0.1 0.2)"})
        layer.features.append(FixtureFeature{QString::fromLatin1(wkt), {}});
    ASSERT_TRUE(Formats::Tests::createDataset(file, QStringLiteral("GeoJSON"), {layer}));

    Tests::AdmissionProbe refusing(0);
    const auto source = makeSource(file, true);
    source->setGeometryCacheAdmission(refusing.function());
    ASSERT_TRUE(source->open());
    ASSERT_TRUE(source->usesFeatureLocatorTable());

    GDALDatasetUniquePtr dataset(GDALDataset::Open(file.toUtf8().constData(), GDAL_OF_VECTOR));
    ASSERT_TRUE(dataset);
    int record = 0;
    for (const auto& feature : *dataset->GetLayer(0)) {
        SCOPED_TRACE(record);
        const OGRGeometry* ogr = feature->GetGeometryRef();
        QList<int> partStarts;
        QList<GisShapePoint> points;
        const auto addPoint = [&](const OGRPoint* point) {
            partStarts.append(int(points.size()));
            points.append(GisShapePoint(point->getX(), point->getY()));
        };
        if (wkbFlatten(ogr->getGeometryType()) == wkbPoint) {
            addPoint(ogr->toPoint());
        } else {
            for (const OGRGeometry* member : *ogr->toGeometryCollection())
                addPoint(member->toPoint());
        }
        GisFeatureGeometry geometry;
        ASSERT_TRUE(source->readGeometry(record, geometry));
        EXPECT_EQ(geometry.shapeType, GdalShapefileFeatureSource::mapGeometryType(int(ogr->getGeometryType())));
        EXPECT_EQ(geometry.partStarts, partStarts);
        ASSERT_EQ(geometry.points.size(), points.size());
        for (qsizetype i = 0; i < points.size(); ++i) {
            EXPECT_EQ(geometry.points[i].x(), points[i].x());
            EXPECT_EQ(geometry.points[i].y(), points[i].y());
        }
        EXPECT_FALSE(geometry.simplified);
        ++record;
    }
    EXPECT_EQ(record, 5);
    // Only the multipoint went through a decode.
    const auto snapshot = source->geometryCacheSnapshot();
    EXPECT_EQ(snapshot.misses, 1u);
    EXPECT_EQ(snapshot.entries, 0);
}

TEST_F(GdalShapefileFeatureSourceGeometryTest, AdmissionDecidesWhatIsCached)
{
    Tests::AdmissionProbe refusing(0);
    const auto source = makeSource(writeSquares(), false);
    source->setGeometryCacheAdmission(refusing.function());
    ASSERT_TRUE(source->open());
    for (int pass = 0; pass < 3; ++pass) {
        GisFeatureGeometry geometry;
        EXPECT_TRUE(source->readGeometry(1, geometry));
        EXPECT_EQ(geometry.points.size(), 9);
    }
    auto snapshot = source->geometryCacheSnapshot();
    EXPECT_EQ(snapshot.misses, 3u);
    EXPECT_EQ(snapshot.hits, 0u);
    EXPECT_EQ(snapshot.stores, 0u);
    EXPECT_EQ(snapshot.entries, 0);
    // Two rings of 5 and 4 points: (2 + 9 × 10) × 4 + 112 bytes.
    EXPECT_EQ(refusing.largestRequest(), 480u);

    Tests::AdmissionProbe granting;
    const auto admitted = makeSource(path(QStringLiteral("squares.shp")), false);
    admitted->setGeometryCacheAdmission(granting.function());
    ASSERT_TRUE(admitted->open());
    for (int pass = 0; pass < 3; ++pass) {
        GisFeatureGeometry geometry;
        EXPECT_TRUE(admitted->readGeometry(1, geometry));
        EXPECT_TRUE(geometry.memoryLease != nullptr);
    }
    snapshot = admitted->geometryCacheSnapshot();
    EXPECT_EQ(snapshot.misses, 1u);
    EXPECT_EQ(snapshot.hits, 2u);
    EXPECT_EQ(snapshot.stores, 1u);
    EXPECT_EQ(granting.requests->size(), 1);
}

TEST_F(GdalShapefileFeatureSourceGeometryTest, FailedCachingStillReleasesWaitingReaders)
{
    std::atomic<int> calls{0};
    const auto source = makeSource(writeSquares(), false);
    source->setGeometryCacheAdmission([&](unsigned long long) -> std::shared_ptr<void> {
        if (calls++ == 0)
            throw std::runtime_error("admission broke");
        return std::make_shared<int>(1);
    });
    ASSERT_TRUE(source->open());
    GisFeatureGeometry geometry;
    EXPECT_THROW(source->readGeometry(1, geometry), std::runtime_error);
    // The record is no longer in flight: the next reader decodes it itself.
    std::thread reader([&] { EXPECT_TRUE(source->readGeometry(1, geometry)); });
    reader.join();
    EXPECT_EQ(geometry.points.size(), 9);
    EXPECT_EQ(source->geometryCacheSnapshot().stores, 1u);
}

TEST_F(GdalShapefileFeatureSourceGeometryTest, GeometriesAboveTheBudgetAreReturnedButNotCached)
{
    // The smallest budget is 250,000 points.
    const QString shp = path(QStringLiteral("long.shp"));
    {
        GDALAllRegister();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        ASSERT_NE(driver, nullptr);
        GDALDatasetUniquePtr dataset(driver->Create(shp.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
        ASSERT_TRUE(dataset);
        OGRLayer* layer = dataset->CreateLayer("long", nullptr, wkbLineString, nullptr);
        ASSERT_NE(layer, nullptr);
        OGRLineString line;
        line.setNumPoints(250001);
        for (int i = 0; i < 250001; ++i)
            line.setPoint(i, i * 0.5, (i % 7) * 0.25);
        OGRFeatureUniquePtr feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
        feature->SetGeometry(&line);
        ASSERT_EQ(layer->CreateFeature(feature.get()), OGRERR_NONE);
    }
    const auto source = makeSource(shp, false);
    ASSERT_TRUE(source->open());
    ASSERT_EQ(source->geometryCacheSnapshot().maxCost, 250000);
    GisFeatureGeometry geometry;
    ASSERT_TRUE(source->readGeometry(0, geometry));
    EXPECT_EQ(geometry.points.size(), 250001);
    EXPECT_EQ(geometry.shapeType, GisShapeType::Polyline);
    const auto snapshot = source->geometryCacheSnapshot();
    EXPECT_EQ(snapshot.stores, 0u);
    EXPECT_EQ(snapshot.entries, 0);
}

TEST_F(GdalShapefileFeatureSourceGeometryTest, InvalidRecordsReadNothing)
{
    const QString shp = writeSquares();
    const auto gdalSource = makeSource(shp, false);
    const auto locatorSource = makeSource(shp, true);
    ASSERT_TRUE(gdalSource->open());
    ASSERT_TRUE(locatorSource->open());
    ASSERT_TRUE(locatorSource->usesFeatureLocatorTable());
    for (const GdalShapefileFeatureSource* source : {gdalSource.get(), locatorSource.get()}) {
        GisFeatureGeometry geometry;
        EXPECT_FALSE(source->readGeometry(-1, geometry));
        EXPECT_FALSE(source->readGeometry(2, geometry));
        const GisFeatureRecord missing = source->record(2);
        EXPECT_EQ(missing.recordId, -1);
        EXPECT_TRUE(missing.extent.isEmpty());
        EXPECT_EQ(source->record(-5).recordId, -1);

        const GisFeatureRecord found = source->record(1);
        EXPECT_EQ(found.recordId, 1);
        EXPECT_EQ(found.shapeType, GisShapeType::Polygon);
        EXPECT_EQ(found.extent.toString(), GisExtent(10, 10, 20, 20).toString());
        EXPECT_EQ(source->recordExtent(0).toString(), GisExtent(0, 0, 3, 2).toString());
        EXPECT_EQ(source->recordShapeType(0), GisShapeType::Polygon);
        EXPECT_EQ(found.reserved1, 0);
        EXPECT_EQ(found.reserved2, 0);
        EXPECT_EQ(found.reserved3, 0);
    }
    gdalSource->releaseResources();
    GisFeatureGeometry geometry;
    EXPECT_FALSE(gdalSource->readGeometry(0, geometry));
    EXPECT_EQ(gdalSource->record(0).recordId, -1);
}

QStringList pointText(const GisFeatureGeometry& geometry)
{
    QStringList text;
    for (const GisShapePoint& point : geometry.points)
        text.append(QStringLiteral("%1 %2").arg(point.x(), 0, 'g', 17).arg(point.y(), 0, 'g', 17));
    return text;
}

// Polygons with fields: a triangle, a square with a hole, a record without
// geometry and a polygon small enough to collapse at coarse detail.
FixtureLayer rowsLayer()
{
    FixtureLayer layer{QStringLiteral("rows"), wkbPolygon, 4326,
                       {{QStringLiteral("name"), OFTString}, {QStringLiteral("count"), OFTInteger}}, {}, {}};
    layer.features.append(FixtureFeature{QStringLiteral("POLYGON ((1.5 -2.25, 4 -2.25, 4 0, 1.5 -2.25))"), {QStringLiteral("a"), 1}});
    layer.features.append(
        FixtureFeature{QStringLiteral("POLYGON ((10 10, 20 10, 20 20, 10 20, 10 10), (12 12, 14 12, 14 14, 12 12))"),
                       {QStringLiteral("b"), QVariant()}});
    layer.features.append(FixtureFeature{QString(), {QStringLiteral("no geometry"), 3}});
    layer.features.append(FixtureFeature{QStringLiteral("POLYGON ((0 0, 0.001 0, 0.001 0.001, 0 0))"), {}});
    return layer;
}

// One read for geometry and row gives what readGeometry and attributes give
// separately, for records read by FID and through the locator table alike,
// and the FID path leaves both caches as they were.
TEST_F(GdalShapefileFeatureSourceGeometryTest, GeometryWithItsRowMatchesTheSeparateReads)
{
    FixtureLayer layer = rowsLayer();
    // A GeoPackage is read by FID; a GeoJSON file with an index through locators.
    const QString gpkg = path(QStringLiteral("rows.gpkg"));
    const QString geojson = path(QStringLiteral("rows.geojson"));
    ASSERT_TRUE(Formats::Tests::createDataset(gpkg, QStringLiteral("GPKG"), {layer}));
    ASSERT_TRUE(Formats::Tests::createDataset(geojson, QStringLiteral("GeoJSON"), {layer}));

    GisFeatureRequest coarse;
    coarse.detailMode = 1;
    coarse.unitsPerPixel = 1.0;
    for (const bool locators : {false, true}) {
        const QString file = locators ? geojson : gpkg;
        for (const GisFeatureRequest& request : {GisFeatureRequest(), coarse}) {
            SCOPED_TRACE(QStringLiteral("locators %1, detail %2").arg(locators).arg(request.detailMode).toStdString());
            const auto combined = makeSource(file, locators);
            const auto separate = makeSource(file, locators);
            ASSERT_TRUE(combined->open());
            ASSERT_TRUE(separate->open());
            ASSERT_EQ(combined->usesFeatureLocatorTable(), locators);
            // By FID every feature is listed, the one without a geometry too;
            // the reads below follow the listing on the same layer.
            QList<int> records = separate->query(GisFeatureRequest());
            if (locators)
                ASSERT_GE(records.size(), 3);
            else
                ASSERT_EQ(records, (QList<int>{1, 2, 3, 4}));
            // A record beyond the layer and a negative one read nothing either way.
            records << -1 << 99;
            // One geometry read into record after record, as a batch does,
            // holds each record as a fresh one would.
            GisFeatureGeometry carried;
            for (const int record : std::as_const(records)) {
                SCOPED_TRACE(record);
                GisFeatureGeometry expected;
                const bool read = separate->readGeometry(record, request, expected);
                GisFeatureGeometry geometry;
                QMap<QString, QVariant> row;
                ASSERT_EQ(combined->readGeometryAndAttributes(record, request, geometry, &row), read);
                if (!read)
                    continue;
                const auto expectRead = [&expected](const GisFeatureGeometry& actual) {
                    EXPECT_EQ(actual.shapeType, expected.shapeType);
                    EXPECT_EQ(actual.partStarts, expected.partStarts);
                    EXPECT_EQ(pointText(actual), pointText(expected));
                    EXPECT_EQ(actual.collapsedToPoint, expected.collapsedToPoint);
                    EXPECT_EQ(actual.extent.toString(), expected.extent.toString());
                };
                expectRead(geometry);
                const QHash<QString, QVariant> attributes = separate->attributes(record);
                QMap<QString, QVariant> expectedRow;
                for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
                    expectedRow.insert(it.key(), it.value());
                EXPECT_EQ(row, expectedRow);
                GisFeatureGeometry withoutRow;
                EXPECT_TRUE(combined->readGeometryAndAttributes(record, request, withoutRow, nullptr));
                EXPECT_EQ(pointText(withoutRow), pointText(expected));
                QMap<QString, QVariant> carriedRow;
                ASSERT_TRUE(combined->readGeometryAndAttributes(record, request, carried, &carriedRow));
                expectRead(carried);
                EXPECT_EQ(carriedRow, expectedRow);
            }
            if (!locators)
                EXPECT_EQ(combined->geometryCacheSnapshot().stores, 0u);
        }
    }
}

// A query through GDAL's filter hands on each record it was asked for as a
// read by id with the handed request gives it, skips the records not wanted,
// and finds the same ids as a plain query; a source with a locator table
// hands nothing on.
TEST_F(GdalShapefileFeatureSourceGeometryTest, FilteredQueriesHandOnWhatReadsByIdGive)
{
    FixtureLayer layer = rowsLayer();
    layer.features.append(FixtureFeature{QStringLiteral("POLYGON ((30 30, 31 30, 31 31, 30 30))"), {QStringLiteral("outside"), 5}});
    const QString gpkg = path(QStringLiteral("handed.gpkg"));
    const QString geojson = path(QStringLiteral("handed.geojson"));
    ASSERT_TRUE(Formats::Tests::createDataset(gpkg, QStringLiteral("GPKG"), {layer}));
    ASSERT_TRUE(Formats::Tests::createDataset(geojson, QStringLiteral("GeoJSON"), {layer}));

    GisFeatureRequest window;
    window.extent = GisExtent(-1, -3, 25, 25);
    GisFeatureRequest coarse;
    coarse.detailMode = 1;
    coarse.unitsPerPixel = 1.0;
    for (const bool locators : {false, true}) {
        const auto source = makeSource(locators ? geojson : gpkg, locators);
        const auto reader = makeSource(locators ? geojson : gpkg, locators);
        ASSERT_TRUE(source->open());
        ASSERT_TRUE(reader->open());
        const QList<int> plain = source->query(window);
        for (const GisFeatureRequest& request : {GisFeatureRequest(), coarse}) {
            for (const bool withAttributes : {true, false}) {
                SCOPED_TRACE(QStringLiteral("locators %1, detail %2, attributes %3")
                                 .arg(locators)
                                 .arg(request.detailMode)
                                 .arg(withAttributes)
                                 .toStdString());
                std::map<int, std::pair<GisFeatureGeometry, QMap<QString, QVariant>>> handed;
                QList<int> asked;
                GdalShapefileFeatureSource::QueryReads reads;
                reads.request = request;
                reads.withAttributes = withAttributes;
                reads.wanted = [&asked](int record) {
                    asked.append(record);
                    return record != 2;
                };
                reads.keep = [&handed](int record, GisFeatureGeometry&& geometry, QMap<QString, QVariant>&& row) {
                    EXPECT_TRUE(handed.emplace(record, std::make_pair(std::move(geometry), std::move(row))).second);
                };
                EXPECT_EQ(source->query(window, reads), plain);
                if (locators) {
                    EXPECT_TRUE(asked.isEmpty());
                    EXPECT_TRUE(handed.empty());
                    continue;
                }
                QList<int> found = plain;
                std::sort(found.begin(), found.end());
                EXPECT_EQ(found, (QList<int>{1, 2, 4}));
                EXPECT_EQ(asked, plain);
                ASSERT_EQ(handed.size(), 2u);
                for (const auto& [record, kept] : handed) {
                    SCOPED_TRACE(record);
                    GisFeatureGeometry expected;
                    QMap<QString, QVariant> expectedRow;
                    ASSERT_TRUE(reader->readGeometryAndAttributes(record, request, expected, &expectedRow));
                    EXPECT_EQ(kept.first.shapeType, expected.shapeType);
                    EXPECT_EQ(kept.first.partStarts, expected.partStarts);
                    EXPECT_EQ(pointText(kept.first), pointText(expected));
                    EXPECT_EQ(kept.first.collapsedToPoint, expected.collapsedToPoint);
                    EXPECT_EQ(kept.first.extent.toString(), expected.extent.toString());
                    EXPECT_EQ(kept.second, (withAttributes ? expectedRow : QMap<QString, QVariant>()));
                }
            }
        }
    }
}

TEST_F(GdalShapefileFeatureSourceGeometryTest, ReadEventsStopAfterTheProcessBudget)
{
    const QString gpx = path(QStringLiteral("waypoints.gpx"));
    ASSERT_TRUE(Tests::writeGpxWaypoints(gpx));
    const auto source = makeSource(gpx, false);
    ASSERT_TRUE(source->open());
    ASSERT_TRUE(source->usesFeatureLocatorTable());

    // More reads than the whole budget: afterwards nothing more is written.
    const Tests::LogCapture first;
    for (int i = 0; i < 45; ++i) {
        GisFeatureGeometry geometry;
        ASSERT_TRUE(source->readGeometry(i % 2, geometry));
        EXPECT_EQ(geometry.points.size(), 1);
    }
    EXPECT_LE(first.events(QStringLiteral("gpx.source"), QStringLiteral("read.cached")).size(), 40);
    const Tests::LogCapture later;
    GisFeatureGeometry geometry;
    ASSERT_TRUE(source->readGeometry(0, geometry));
    EXPECT_TRUE(later.events(QStringLiteral("gpx.source"), QStringLiteral("read.cached")).isEmpty());
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
