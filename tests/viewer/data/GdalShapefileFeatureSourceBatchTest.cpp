#include "tests/formats/gdal/support/VectorFixtures.h"
#include "support/viewer/data/AttributeFixtures.h"
#include "support/viewer/data/GdalShapefileFeatureSourceTestAccess.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <QRandomGenerator>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <numeric>
#include <memory>
#include <numeric>
#include <random>

namespace Vantrel::Viewer::FeatureSources {
namespace {

using Access = GdalShapefileFeatureSourceTestAccess;
using Core::Shapes::GisShapeType;
using Core::Spatial::SpatialIndexType;
using Row = QHash<QString, QVariant>;
using Snapshot = GdalShapefileFeatureSource::BatchReadSnapshot;

constexpr int kBatchRows = 10000;

// One file for the whole suite: writing 10k rows per test would dominate the run.
class GdalShapefileFeatureSourceBatchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<QTemporaryDir>();
        s_shp = QDir(s_dir->path()).filePath(QStringLiteral("batch.shp"));
        s_written = Tests::writeAttributeShapefile(s_shp, kBatchRows);
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override { ASSERT_TRUE(s_written); }

    static std::unique_ptr<GdalShapefileFeatureSource> openSource(bool withLocators)
    {
        auto source = std::make_unique<GdalShapefileFeatureSource>(s_shp, SpatialIndexType::RTree, withLocators,
                                                                   nullptr, nullptr, nullptr, -1);
        EXPECT_TRUE(source->open());
        EXPECT_EQ(source->usesFeatureLocatorTable(), withLocators);
        return source;
    }

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline QString s_shp;
    static inline bool s_written = false;
};

struct SnapshotDelta {
    unsigned long long featuresRead;
    unsigned long long seeks;
    unsigned long long rewinds;
};

SnapshotDelta delta(const Snapshot& before, const Snapshot& after)
{
    return {after.featuresRead - before.featuresRead, after.seeks - before.seeks, after.rewinds - before.rewinds};
}

// The field values as OGR gives them, in this library's value types.
Row ogrRow(OGRFeature* feature)
{
    Row row;
    for (int i = 0; i < feature->GetFieldCount(); ++i) {
        const QString name = QString::fromUtf8(feature->GetFieldDefnRef(i)->GetNameRef());
        if (!feature->IsFieldSetAndNotNull(i)) {
            row.insert(name, QVariant());
            continue;
        }
        switch (feature->GetFieldDefnRef(i)->GetType()) {
        case OFTInteger:
            row.insert(name, QVariant(feature->GetFieldAsInteger(i)));
            break;
        case OFTReal:
            row.insert(name, QVariant(feature->GetFieldAsDouble(i)));
            break;
        case OFTInteger64:
            row.insert(name, QVariant(qlonglong(feature->GetFieldAsInteger64(i))));
            break;
        default:
            row.insert(name, QVariant(QString::fromUtf8(feature->GetFieldAsString(i))));
        }
    }
    return row;
}

void expectGeometryOf(const GisFeatureGeometry& geometry, OGRFeature* feature)
{
    const auto* polygon = feature->GetGeometryRef()->toPolygon();
    const OGRLinearRing* ring = polygon->getExteriorRing();
    EXPECT_EQ(geometry.shapeType, GisShapeType::Polygon);
    EXPECT_EQ(geometry.partStarts, QList<int>{0});
    ASSERT_EQ(geometry.points.size(), ring->getNumPoints());
    for (int i = 0; i < ring->getNumPoints(); ++i) {
        EXPECT_EQ(geometry.points.at(i).x(), ring->getX(i));
        EXPECT_EQ(geometry.points.at(i).y(), ring->getY(i));
    }
    OGREnvelope envelope;
    polygon->getEnvelope(&envelope);
    EXPECT_EQ(geometry.extent.xMin(), envelope.MinX);
    EXPECT_EQ(geometry.extent.yMax(), envelope.MaxY);
}

TEST_F(GdalShapefileFeatureSourceBatchTest, ShuffledIdsGiveOgrRowsAndGeometriesInSequenceOrder)
{
    const auto source = openSource(true);
    const QList<FeatureLocator>& locators = Access::locators(*source);
    ASSERT_EQ(locators.size(), kBatchRows);
    QList<int> ids;
    for (int i = 0; i < kBatchRows; i += 3)
        ids.append(i);
    std::shuffle(ids.begin(), ids.end(), std::mt19937(22));

    GDALDatasetUniquePtr reference(GDALDataset::Open(s_shp.toUtf8().constData(), GDAL_OF_VECTOR));
    ASSERT_TRUE(reference);
    OGRLayer* layer = reference->GetLayer(0);
    QList<int> visited;
    const bool ok = source->readFeatureBatch(
        ids, GisFeatureRequest(), true, [&](int id, const GisFeatureGeometry& geometry, const Row& row) {
            visited.append(id);
            OGRFeatureUniquePtr feature(layer->GetFeature(locators.at(id).fid));
            if (feature == nullptr) {
                ADD_FAILURE() << "no reference feature for " << id;
                return false;
            }
            expectGeometryOf(geometry, feature.get());
            EXPECT_EQ(row, ogrRow(feature.get()));
            return !HasFailure();
        });
    EXPECT_TRUE(ok);
    ASSERT_EQ(visited.size(), ids.size());
    EXPECT_TRUE(std::is_sorted(visited.begin(), visited.end(), [&](int a, int b) {
        return locators.at(a).sequence < locators.at(b).sequence;
    }));
}

// A view whose rows come in another order at every read (ORDER BY random())
// holds another row at each place the open read: every record is found again
// by its FID, with its own geometry and fields, once.
TEST_F(GdalShapefileFeatureSourceBatchTest, AViewInChangingOrderGivesEachRecordItsOwnRow)
{
    const QString path = QDir(s_dir->path()).filePath(QStringLiteral("shuffled.gpkg"));
    constexpr int rows = 300;
    constexpr qint64 offset = 10000000001; // keys past 2^31: the source numbers the records
    ASSERT_TRUE(Formats::Tests::writePointGeoPackage(path, rows, {}));
    ASSERT_TRUE(Formats::Tests::addPointFeatureTable(
        path, QStringLiteral("shuffled"),
        {QStringLiteral("CREATE VIEW shuffled AS SELECT fid + %1 AS fid, geom, id FROM points ORDER BY random()")
             .arg(offset - 1)}));
    GdalShapefileFeatureSource source(path, SpatialIndexType::RTree, true, nullptr, nullptr, nullptr,
                                      Formats::Tests::layerIndexOf(path, "shuffled"));
    ASSERT_TRUE(source.open());
    ASSERT_TRUE(source.usesFeatureLocatorTable());
    const QList<FeatureLocator>& locators = Access::locators(source);
    ASSERT_EQ(locators.size(), rows);
    QList<int> ids(rows);
    std::iota(ids.begin(), ids.end(), 0);

    QSet<int> visited;
    EXPECT_TRUE(source.readFeatureBatch(ids, GisFeatureRequest(), true,
                                        [&](int id, const GisFeatureGeometry& geometry, const Row& row) {
                                            EXPECT_FALSE(visited.contains(id));
                                            visited.insert(id);
                                            const int value = row.value(QStringLiteral("id")).toInt();
                                            EXPECT_EQ(value, locators.at(id).fid - offset);
                                            EXPECT_EQ(geometry.points.size(), 1);
                                            EXPECT_EQ(geometry.points.value(0).x(), (value % 100) / 10.0);
                                            EXPECT_EQ(geometry.points.value(0).y(), (value / 100) / 10.0);
                                            return true;
                                        }));
    EXPECT_EQ(visited.size(), rows);
    int attributeRows = 0;
    EXPECT_TRUE(source.readAttributeBatch(ids, {QStringLiteral("id")}, [&](int id, const Row& row) {
        ++attributeRows;
        EXPECT_EQ(row.value(QStringLiteral("id")).toInt(), locators.at(id).fid - offset);
        return true;
    }));
    EXPECT_EQ(attributeRows, rows);
    EXPECT_EQ(source.readFailure().message, QString());
}

TEST_F(GdalShapefileFeatureSourceBatchTest, GeometryOnlyBatchIgnoresFieldsAndRestoresTheSet)
{
    const auto source = openSource(true);
    OGRLayer* layer = Access::datasetForCurrentThread(*source)->GetLayer(0);
    ASSERT_TRUE(layer->TestCapability(OLCIgnoreFields));
    const char* before[] = {"ratio", nullptr};
    ASSERT_EQ(layer->SetIgnoredFields(before), OGRERR_NONE);
    OGRFeatureDefn* definition = layer->GetLayerDefn();
    const auto ignoredNames = [&] {
        QStringList names;
        for (int i = 0; i < definition->GetFieldCount(); ++i) {
            if (definition->GetFieldDefn(i)->IsIgnored())
                names.append(QString::fromUtf8(definition->GetFieldDefn(i)->GetNameRef()));
        }
        return names;
    };

    int calls = 0;
    const bool ok = source->readFeatureBatch(
        {700, 2, 9000}, GisFeatureRequest(), false, [&](int, const GisFeatureGeometry& geometry, const Row& row) {
            ++calls;
            EXPECT_EQ(ignoredNames().size(), definition->GetFieldCount());
            EXPECT_EQ(geometry.points.size(), 5);
            EXPECT_TRUE(row.isEmpty());
            return true;
        });
    EXPECT_TRUE(ok);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(ignoredNames(), QStringList{QStringLiteral("ratio")});
    EXPECT_FALSE(definition->IsGeometryIgnored());

    // A stop from the callback restores the set as well.
    EXPECT_FALSE(source->readFeatureBatch({5, 6}, GisFeatureRequest(), false,
                                          [](int, const GisFeatureGeometry&, const Row&) { return false; }));
    EXPECT_EQ(ignoredNames(), QStringList{QStringLiteral("ratio")});
}

TEST_F(GdalShapefileFeatureSourceBatchTest, LongGapsAreJumpedShortGapsRead)
{
    const auto source = openSource(true);
    ASSERT_TRUE(Access::datasetForCurrentThread(*source)->GetLayer(0)->TestCapability(OLCFastSetNextByIndex));
    const struct {
        const char* name;
        QList<int> ids;
        SnapshotDelta expected;
    } cases[] = {
        {"10 and 5000", {5000, 10}, {2, 2, 0}},
        {"10 and 4000", {10, 4000}, {3991, 1, 0}},
        // The gap counts from the position after the last feature read (11).
        {"gap of exactly 4096", {10, 4107}, {2, 2, 0}},
        {"gap of 4095", {10, 4106}, {4097, 1, 0}},
        {"from the start", {0, 3}, {4, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Snapshot before = source->batchReadSnapshot();
        QList<int> visited;
        EXPECT_TRUE(source->readFeatureBatch(c.ids, GisFeatureRequest(), false,
                                             [&](int id, const GisFeatureGeometry&, const Row&) {
                                                 visited.append(id);
                                                 return true;
                                             }));
        QList<int> sorted = c.ids;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(visited, sorted);
        const SnapshotDelta d = delta(before, source->batchReadSnapshot());
        EXPECT_EQ(d.featuresRead, c.expected.featuresRead);
        EXPECT_EQ(d.seeks, c.expected.seeks);
        EXPECT_EQ(d.rewinds, c.expected.rewinds);
    }
}

TEST_F(GdalShapefileFeatureSourceBatchTest, DriversWithoutJumpsReadFromTheStart)
{
    QTemporaryDir dir;
    const QString csv = QDir(dir.path()).filePath(QStringLiteral("points.csv"));
    ASSERT_TRUE(Formats::Tests::writeTextFile(
        csv, "WKT,name\n\"POINT (0 0)\",a\n\"POINT (1 1)\",b\n\"POINT (2 2)\",c\n\"POINT (3 3)\",d\n"));
    GdalShapefileFeatureSource source(csv, SpatialIndexType::RTree, false, nullptr, nullptr, nullptr, -1);
    ASSERT_TRUE(source.open());
    ASSERT_TRUE(source.usesFeatureLocatorTable());
    ASSERT_FALSE(Access::datasetForCurrentThread(source)->GetLayer(0)->TestCapability(OLCFastSetNextByIndex));

    const Snapshot before = source.batchReadSnapshot();
    QStringList names;
    EXPECT_TRUE(source.readFeatureBatch({3, 1}, GisFeatureRequest(), true,
                                        [&](int, const GisFeatureGeometry& geometry, const Row& row) {
                                            names.append(row.value(QStringLiteral("name")).toString());
                                            EXPECT_EQ(geometry.points.size(), 1);
                                            return true;
                                        }));
    EXPECT_EQ(names, (QStringList{QStringLiteral("b"), QStringLiteral("d")}));
    const SnapshotDelta d = delta(before, source.batchReadSnapshot());
    EXPECT_EQ(d.featuresRead, 4u);
    EXPECT_EQ(d.seeks, 0u);
    EXPECT_EQ(d.rewinds, 1u);
}

// Rows read through on the way to the wanted ones, whose geometry GDAL
// cannot decode, were left out at open as records without a geometry: they
// fail no batch, so the source reports no read failure for them.
TEST_F(GdalShapefileFeatureSourceBatchTest, RowsLeftOutAtOpenFailNoBatch)
{
    QTemporaryDir dir;
    const QString csv = QDir(dir.path()).filePath(QStringLiteral("cut.csv"));
    ASSERT_TRUE(Formats::Tests::writeTextFile(csv, "id,WKT\n1,\"POINT (1 1)\"\n2,\"POINT (2\"\n3,\"POINT (3 3)\"\n"
                                                   "4,\"LINESTRING (0 0,\"\n5,\"POINT (5 5)\"\n6,\"POLYGON ((0 0,1\"\n"));
    GdalShapefileFeatureSource source(csv, SpatialIndexType::RTree, false, nullptr, nullptr, nullptr, -1);
    ASSERT_TRUE(source.open());
    ASSERT_TRUE(source.usesFeatureLocatorTable());
    EXPECT_EQ(source.featureCount(), 3);
    EXPECT_EQ(source.featuresWithoutGeometry(), 3);
    int read = 0;
    EXPECT_TRUE(source.readFeatureBatch({2, 0, 1}, GisFeatureRequest(), false,
                                        [&](int, const GisFeatureGeometry& geometry, const Row&) {
                                            EXPECT_EQ(geometry.points.size(), 1);
                                            ++read;
                                            return true;
                                        }));
    EXPECT_EQ(read, 3);
    EXPECT_EQ(source.readFailure().count, 0u);
    EXPECT_EQ(source.readFailure().message, QString());
}

// A GeoJSON file whose every 21st point has a text for a longitude: GDAL's
// reader parses ahead, and meets those rows again while a batch reads the
// good ones after them. The batch fails no record for it: the source still
// names the first bad row, as its open said it.
TEST_F(GdalShapefileFeatureSourceBatchTest, RowsParsedAheadFailNoBatch)
{
    QTemporaryDir dir;
    const QString geojson = QDir(dir.path()).filePath(QStringLiteral("named.geojson"));
    QStringList features;
    for (int block = 1; block <= 1000; ++block) {
        features.append(QStringLiteral(R"({"type":"Feature","properties":{},"geometry":{"type":"Point",)"
                                       R"("coordinates":["a%1",0]}})")
                            .arg(block));
        for (int i = 0; i < 20; ++i)
            features.append(QStringLiteral(R"({"type":"Feature","properties":{},"geometry":{"type":"Point",)"
                                           R"("coordinates":[%1,%2]}})")
                                .arg(block)
                                .arg(i));
    }
    ASSERT_TRUE(Formats::Tests::writeTextFile(
        geojson, (QStringLiteral(R"({"type":"FeatureCollection","features":[)") + features.join(QLatin1Char(','))
                  + QStringLiteral("]}"))
                     .toUtf8()));
    GdalShapefileFeatureSource source(geojson, SpatialIndexType::RTree, true, nullptr, nullptr, nullptr, -1);
    ASSERT_TRUE(source.open());
    ASSERT_TRUE(source.usesFeatureLocatorTable());
    ASSERT_EQ(source.featureCount(), 20000);
    EXPECT_EQ(source.featuresWithoutGeometry(), 1000);
    const GdalShapefileFeatureSource::ReadFailure opened = source.readFailure();
    EXPECT_TRUE(opened.message.contains(QLatin1String("\"a1\""))) << opened.message.toStdString();
    QList<int> all(20000);
    std::iota(all.begin(), all.end(), 0);
    int read = 0;
    EXPECT_TRUE(source.readFeatureBatch(all, GisFeatureRequest(), false, [&](int, const GisFeatureGeometry&, const Row&) {
        ++read;
        return true;
    }));
    EXPECT_EQ(read, 20000);
    EXPECT_EQ(source.readFailure().count, opened.count);
    EXPECT_EQ(source.readFailure().message, opened.message);
}

TEST_F(GdalShapefileFeatureSourceBatchTest, BadIdsFailBeforeAnyRead)
{
    const auto source = openSource(true);
    const auto never = [](int, const GisFeatureGeometry&, const Row&) {
        ADD_FAILURE() << "callback called";
        return true;
    };
    const Snapshot before = source->batchReadSnapshot();
    EXPECT_FALSE(source->readFeatureBatch({1, kBatchRows}, GisFeatureRequest(), true, never));
    EXPECT_FALSE(source->readFeatureBatch({1, -1}, GisFeatureRequest(), true, never));
    EXPECT_EQ(source->batchReadSnapshot().featuresRead, before.featuresRead);
    EXPECT_FALSE(source->readFeatureBatch({1}, GisFeatureRequest(), true, {}));
    EXPECT_TRUE(source->readFeatureBatch({}, GisFeatureRequest(), true, never));
    source->releaseResources();
    EXPECT_FALSE(source->readFeatureBatch({1}, GisFeatureRequest(), true, never));
    // The counters outlive a close.
    EXPECT_EQ(source->batchReadSnapshot().seeks, before.seeks);
}

TEST_F(GdalShapefileFeatureSourceBatchTest, SmallPolygonsCollapseOnRequest)
{
    for (const bool withLocators : {true, false}) {
        SCOPED_TRACE(withLocators ? "locator table" : "FID ids");
        const auto source = openSource(withLocators);
        GisFeatureRequest request;
        request.detailMode = 1;
        request.unitsPerPixel = 1.0; // the squares are half a pixel wide
        QList<GisFeatureGeometry> geometries;
        EXPECT_TRUE(source->readFeatureBatch({101}, request, false,
                                             [&](int, const GisFeatureGeometry& geometry, const Row&) {
                                                 geometries.append(geometry);
                                                 return true;
                                             }));
        ASSERT_EQ(geometries.size(), 1);
        EXPECT_TRUE(geometries.at(0).collapsedToPoint);
        ASSERT_EQ(geometries.at(0).points.size(), 1);
        EXPECT_EQ(geometries.at(0).points.at(0).x(), 1.25);
        EXPECT_EQ(geometries.at(0).points.at(0).y(), 1.25);
    }
}

TEST_F(GdalShapefileFeatureSourceBatchTest, WithoutLocatorsRepeatedIdsComeOnceInGivenOrder)
{
    const auto source = openSource(false);
    QList<int> visited;
    QList<Row> rows;
    EXPECT_TRUE(source->readFeatureBatch({42, 7, 42, 3, 7}, GisFeatureRequest(), true,
                                         [&](int id, const GisFeatureGeometry& geometry, const Row& row) {
                                             visited.append(id);
                                             rows.append(row);
                                             EXPECT_EQ(geometry.points.size(), 5);
                                             return true;
                                         }));
    EXPECT_EQ(visited, (QList<int>{42, 7, 3}));
    EXPECT_EQ(rows.at(0).value(QStringLiteral("count")), QVariant(126));
    EXPECT_FALSE(source->readFeatureBatch({1, kBatchRows}, GisFeatureRequest(), false,
                                          [](int, const GisFeatureGeometry&, const Row&) { return true; }));
    EXPECT_FALSE(source->readFeatureBatch({-1}, GisFeatureRequest(), false,
                                          [](int, const GisFeatureGeometry&, const Row&) { return true; }));

    // Ascending ids, equal neighbours and repeats far apart; rows come the same way.
    const struct {
        QList<int> ids;
        QList<int> visited;
    } cases[] = {
        {{3, 7, 42}, {3, 7, 42}},
        {{3, 3, 7}, {3, 7}},
        {{3, 7, 42, 7}, {3, 7, 42}},
        {{9}, {9}},
    };
    for (const auto& c : cases) {
        QList<int> features;
        EXPECT_TRUE(source->readFeatureBatch(c.ids, GisFeatureRequest(), false,
                                             [&](int id, const GisFeatureGeometry&, const Row&) {
                                                 features.append(id);
                                                 return true;
                                             }));
        EXPECT_EQ(features, c.visited);
        QList<int> attributeRows;
        EXPECT_TRUE(source->readAttributeBatch(c.ids, {QStringLiteral("count")}, [&](int id, const Row& row) {
            attributeRows.append(id);
            EXPECT_EQ(row.value(QStringLiteral("count")), QVariant(id * 3));
            return true;
        }));
        EXPECT_EQ(attributeRows, c.visited);
    }
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
