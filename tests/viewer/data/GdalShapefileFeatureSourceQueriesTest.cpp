#include "viewer/data/GdalShapefileFeatureSource.h"

#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/formats/gdal/vector/common/FormatTestSupport.h"
#include "tests/viewer/data/FeatureSourceTestSupport.h"

#include <QSet>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <set>
#include <stdexcept>

namespace Vantrel::Viewer::FeatureSources {
namespace {

using Core::Shapes::GisExtent;
using Core::Spatial::SpatialIndexType;
using QueryCursor = GdalShapefileFeatureSource::QueryCursor;

// Grid cells of 4 × 3.5 units every 10 × 7.5 units from (500000, 5000000).
constexpr int kColumns = 60;
constexpr int kRows = 50;

// FIDs whose envelope meets the window (closed test), read with plain OGR.
QList<int> bruteForce(const QString& path, const GisExtent& window)
{
    QList<int> ids;
    GDALDatasetUniquePtr dataset(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR));
    if (!dataset)
        return ids;
    for (const auto& feature : *dataset->GetLayer(0)) {
        OGREnvelope envelope;
        feature->GetGeometryRef()->getEnvelope(&envelope);
        if (window.intersects(GisExtent(envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY)))
            ids.append(int(feature->GetFID()));
    }
    return ids;
}

// Every id of a cursor, read page by page; fails on a repeated id.
QList<int> drain(QueryCursor& cursor, unsigned long long ids = 1024, unsigned long long scanned = 65536)
{
    QList<int> all;
    for (int guard = 0; guard < 100000; ++guard) {
        const QueryCursor::Page page = cursor.readPage(ids, scanned, {});
        EXPECT_TRUE(page.valid);
        EXPECT_LE(quint64(page.recordIds.size()), ids);
        EXPECT_LE(page.scanned, scanned);
        all.append(page.recordIds);
        if (page.exhausted)
            break;
    }
    EXPECT_EQ(std::set<int>(all.cbegin(), all.cend()).size(), std::size_t(all.size())) << "an id came twice";
    return all;
}

QList<int> sorted(QList<int> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The view `name` of `file` opened as a source: it holds `rows` records, and
// answers each window with as many rows as OGR counts in it, through its
// query and its cursor, each a distinct row inside the window.
void expectViewWindowsAsOgrCounts(const QString& file, const char* name, int rows, const QList<GisExtent>& windows)
{
    SCOPED_TRACE(name);
    GDALDatasetUniquePtr ogr(GDALDataset::Open(file.toUtf8().constData(), GDAL_OF_VECTOR));
    OGRLayer* layer = ogr ? ogr->GetLayerByName(name) : nullptr;
    ASSERT_NE(layer, nullptr);
    GdalShapefileFeatureSource source(file, SpatialIndexType::RTree, true, nullptr, nullptr, nullptr,
                                      Formats::Tests::layerIndexOf(file, name));
    ASSERT_TRUE(source.open());
    EXPECT_EQ(source.featureCount(), rows);
    for (const GisExtent& window : windows) {
        SCOPED_TRACE(window.toString().toStdString());
        layer->SetSpatialFilterRect(window.xMin(), window.yMin(), window.xMax(), window.yMax());
        const GIntBig expected = layer->GetFeatureCount(TRUE);
        layer->SetSpatialFilter(nullptr);
        ASSERT_GT(expected, 0);
        const QList<int> hits = source.query(window);
        EXPECT_EQ(hits.size(), expected);
        if (source.usesFeatureLocatorTable())
            EXPECT_EQ(drain(*source.queryUnionCursor({window})).size(), expected);
        QSet<QString> names;
        for (const int record : hits) {
            GisFeatureGeometry geometry;
            ASSERT_TRUE(source.readGeometry(record, geometry));
            ASSERT_EQ(geometry.points.size(), 1);
            EXPECT_TRUE(window.contains(geometry.points.constFirst()));
            names.insert(source.attributes(record).value(QStringLiteral("name")).toString());
        }
        EXPECT_EQ(names.size(), hits.size());
    }
    EXPECT_EQ(source.readFailure().message, QString());
}

const SpatialIndexType kIndexTypes[] = {SpatialIndexType::RTree, SpatialIndexType::QuadTree,
                                         SpatialIndexType::Linear};

const GisExtent kWindows[] = {
    GisExtent(500101.0, 5000050.0, 500233.0, 5000161.0),
    GisExtent(500000.0, 5000000.0, 500004.0, 5000003.5), // exactly cell 0
    GisExtent(499000.0, 4999000.0, 499500.0, 4999500.0), // outside
    GisExtent(499000.0, 4999000.0, 510000.0, 5010000.0), // covers everything
};

class GdalShapefileFeatureSourceQueriesTest : public Formats::Tests::TemporaryFolderTest {
protected:
    void SetUp() override
    {
        m_shp = path(QStringLiteral("cells.shp"));
        ASSERT_TRUE(Tests::writePolygonShapefile(m_shp, kColumns, kRows));
    }

    std::unique_ptr<GdalShapefileFeatureSource> openSource(SpatialIndexType type, bool useSpatialIndex = true)
    {
        auto source = std::make_unique<GdalShapefileFeatureSource>(m_shp, type, useSpatialIndex, nullptr, nullptr,
                                                                   nullptr, -1);
        EXPECT_TRUE(source->open());
        return source;
    }

    // A GeoPackage of the points 1 to 1000 with the point views over them;
    // empty when it cannot be written.
    QString pointViewsFile(const QString& name)
    {
        QList<GIntBig> fids;
        for (GIntBig fid = 1; fid <= 1000; ++fid)
            fids.append(fid);
        const QString file = path(name);
        const bool written =
            Formats::Tests::createDataset(file, QStringLiteral("GPKG"), {Formats::Tests::numberedPoints(fids)})
            && Formats::Tests::addPointViews(file);
        return written ? file : QString();
    }

    QString m_shp;
};

TEST_F(GdalShapefileFeatureSourceQueriesTest, QueryEqualsABruteForceFilterOnEveryPath)
{
    const struct {
        const char* name;
        SpatialIndexType type;
        bool useSpatialIndex;
    } sources[] = {
        {"r-tree", SpatialIndexType::RTree, true},
        {"quadtree", SpatialIndexType::QuadTree, true},
        {"linear index", SpatialIndexType::Linear, true},
        {"gdal filter", SpatialIndexType::RTree, false},
    };
    for (const auto& s : sources) {
        SCOPED_TRACE(s.name);
        const auto source = openSource(s.type, s.useSpatialIndex);
        EXPECT_EQ(source->usesFeatureLocatorTable(), s.useSpatialIndex);
        for (const GisExtent& window : kWindows) {
            SCOPED_TRACE(window.toString().toStdString());
            EXPECT_EQ(sorted(source->query(window)), bruteForce(m_shp, window));
        }
        // An empty window answers every record, in order.
        QList<int> every(kColumns * kRows);
        std::iota(every.begin(), every.end(), 0);
        EXPECT_EQ(source->query(GisExtent()), every);
    }
}

// GeoPackage copies of the cells, with and without their R-tree, answer
// queries through GDAL's filter. Counting without reading claims "more than
// n" only where the filter finds more than n, and only where a registered
// R-tree tells it; a bounded query stops once past its bound.
TEST_F(GdalShapefileFeatureSourceQueriesTest, RegionCountsClaimOnlyWhatTheFilterFinds)
{
    const auto copy = [this](const char* name, const QStringList& extra) {
        const QString target = path(QString::fromUtf8(name));
        const QStringList format{QStringLiteral("-f"), QStringLiteral("GPKG")};
        EXPECT_TRUE(Formats::Tests::translateVector(m_shp, target, format + extra));
        return target;
    };
    const QString indexed = copy("cells.gpkg", {});
    const QString plain = copy("plain.gpkg", {QStringLiteral("-lco"), QStringLiteral("SPATIAL_INDEX=NO")});

    // Columns 0-29 and 30-59 of the grid; `meeting` shares an edge with `left`.
    const GisExtent left(499000.0, 4999000.0, 500299.0, 5010000.0);
    const GisExtent right(500300.0, 4999000.0, 510000.0, 5010000.0);
    const GisExtent meeting(500299.0, 4999000.0, 510000.0, 5010000.0);
    const QList<QList<GisExtent>> regionLists = {
        {kWindows[0]}, {kWindows[1]}, {kWindows[2]}, {kWindows[3]}, {left, right}, {left, meeting}, {GisExtent()},
    };
    const struct {
        const char* name;
        QString path;
        bool useSpatialIndex;
        bool counts; // claims come from a registered R-tree
    } sources[] = {
        {"geopackage", indexed, false, true},
        {"geopackage without r-tree", plain, false, false},
        {"shapefile with locators", m_shp, true, false},
    };
    for (const auto& s : sources) {
        SCOPED_TRACE(s.name);
        GdalShapefileFeatureSource source(s.path, SpatialIndexType::RTree, s.useSpatialIndex, nullptr, nullptr,
                                          nullptr, -1);
        ASSERT_TRUE(source.open());
        int claims = 0;
        for (const QList<GisExtent>& regions : regionLists) {
            std::set<int> found;
            for (const GisExtent& region : regions) {
                const QList<int> ids = source.query(region);
                found.insert(ids.cbegin(), ids.cend());
            }
            const qsizetype total = qsizetype(found.size());
            SCOPED_TRACE(testing::Message() << regions.size() << " regions holding " << total);
            for (const qsizetype count : {qsizetype(0), total / 2, total - 1, total, total + 1}) {
                if (count < 0)
                    continue;
                const bool claimed = source.regionsHoldMoreThan(regions, count);
                EXPECT_TRUE(!claimed || total > count) << "claimed more than " << count;
                claims += claimed ? 1 : 0;
            }
        }
        if (!s.counts) {
            EXPECT_EQ(claims, 0);
            continue;
        }
        // Boxes inside the window prove a region too large before a record is read.
        EXPECT_TRUE(source.regionsHoldMoreThan({kWindows[3]}, kColumns * kRows - 1));
        EXPECT_TRUE(source.regionsHoldMoreThan({left, right}, kColumns * kRows - 1));
        EXPECT_FALSE(source.regionsHoldMoreThan({left, meeting}, kColumns * kRows / 2));

        // Bounded queries: the whole answer within the bound, a stop just past it.
        GisFeatureRequest request;
        request.extent = kWindows[0];
        const QList<int> window = source.query(request);
        EXPECT_EQ(source.queryAtMost(request, window.size()), window);
        request.extent = kWindows[3];
        const QList<int> all = sorted(source.query(request));
        const QList<int> cut = sorted(source.queryAtMost(request, 10));
        EXPECT_EQ(cut.size(), 11);
        EXPECT_TRUE(std::includes(all.cbegin(), all.cend(), cut.cbegin(), cut.cend()));
    }
}

// An R-tree holding boxes of ids the table does not hold claims no more
// than the table has.
TEST_F(GdalShapefileFeatureSourceQueriesTest, RegionCountsNeverExceedTheTable)
{
    const QString target = path(QStringLiteral("cells.gpkg"));
    ASSERT_TRUE(Formats::Tests::translateVector(m_shp, target, {QStringLiteral("-f"), QStringLiteral("GPKG")}));
    {
        GDALDatasetUniquePtr dataset(GDALDataset::Open(target.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE));
        ASSERT_TRUE(dataset);
        dataset->ExecuteSQL("INSERT INTO rtree_cells_geom SELECT id + 1000000, minx, maxx, miny, maxy "
                            "FROM rtree_cells_geom",
                            nullptr, nullptr);
    }
    GdalShapefileFeatureSource source(target, SpatialIndexType::RTree, false, nullptr, nullptr, nullptr, -1);
    ASSERT_TRUE(source.open());
    ASSERT_EQ(source.featureCount(), kColumns * kRows);
    EXPECT_TRUE(source.regionsHoldMoreThan({kWindows[3]}, kColumns * kRows - 1));
    EXPECT_FALSE(source.regionsHoldMoreThan({kWindows[3]}, kColumns * kRows));
    EXPECT_FALSE(source.regionsHoldMoreThan({kWindows[3]}, kColumns * kRows * 3 / 2));
}

// All ids of a GeoPackage table come in the order of a plain OGR read, with
// rows missing and with an index SQLite could walk instead of the table, and
// a bounded query stops just past its bound.
TEST_F(GdalShapefileFeatureSourceQueriesTest, AnEmptyWindowOverAGeoPackageAnswersOgrsOrder)
{
    const struct {
        const char* name;
        const char* sql; // run on the copy before it is opened
    } cases[] = {
        {"plain", nullptr},
        {"rows deleted", "DELETE FROM cells WHERE fid % 7 = 0 OR fid = 1"},
        {"indexed", "CREATE INDEX cells_by_geometry ON cells(geom)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = path(QStringLiteral("%1.gpkg").arg(QString::fromUtf8(c.name).replace(QLatin1Char(' '), QLatin1Char('_'))));
        ASSERT_TRUE(Formats::Tests::translateVector(m_shp, target,
                                                    {QStringLiteral("-f"), QStringLiteral("GPKG"),
                                                     QStringLiteral("-nln"), QStringLiteral("cells")}));
        QList<int> ogrOrder;
        {
            GDALDatasetUniquePtr dataset(
                GDALDataset::Open(target.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE));
            ASSERT_TRUE(dataset);
            if (c.sql != nullptr)
                dataset->ExecuteSQL(c.sql, nullptr, nullptr);
            for (const auto& feature : *dataset->GetLayer(0))
                ogrOrder.append(int(feature->GetFID()));
        }
        ASSERT_GT(ogrOrder.size(), 11);
        GdalShapefileFeatureSource source(target, SpatialIndexType::RTree, false, nullptr, nullptr, nullptr, -1);
        ASSERT_TRUE(source.open());
        EXPECT_EQ(source.query(GisExtent()), ogrOrder);
        EXPECT_EQ(source.queryAtMost(GisFeatureRequest{}, 10), ogrOrder.first(11));
    }
}

// FIDs an int cannot hold are no record ids: the records are numbered
// through the locator table, and each keeps its FID for its attributes and
// for the layer's rows that edits write back by.
TEST_F(GdalShapefileFeatureSourceQueriesTest, GeoPackageRecordsOfEveryFidAreFoundAndKeepTheirFid)
{
    for (const auto& set : Formats::Tests::wideFidSets()) {
        SCOPED_TRACE(set.name);
        const QString file = path(QString::fromUtf8(set.name) + QStringLiteral(".gpkg"));
        ASSERT_TRUE(Formats::Tests::createDataset(file, QStringLiteral("GPKG"),
                                                  {Formats::Tests::numberedPoints(set.fids)}));
        QList<GIntBig> ogrOrder;
        {
            GDALDatasetUniquePtr dataset(GDALDataset::Open(file.toUtf8().constData(), GDAL_OF_VECTOR));
            ASSERT_TRUE(dataset);
            for (const auto& feature : *dataset->GetLayer(0))
                ogrOrder.append(feature->GetFID());
        }
        GdalShapefileFeatureSource source(file, SpatialIndexType::RTree, true, nullptr, nullptr, nullptr, -1);
        ASSERT_TRUE(source.open());
        EXPECT_EQ(source.featureCount(), 1000);
        EXPECT_EQ(source.query(GisExtent(-1, -1, 5, 5)).size(), 1000);
        EXPECT_EQ(drain(*source.queryUnionCursor({GisExtent(-1, -1, 5, 5)})).size(), 1000);

        // The first two rows of the grid, with every extreme FID.
        const QList<int> window = source.query(GisExtent(-0.05, -0.05, 3.95, 0.15));
        ASSERT_EQ(window.size(), 80);
        for (const int record : window) {
            GisFeatureGeometry geometry;
            ASSERT_TRUE(source.readGeometry(record, geometry));
            ASSERT_EQ(geometry.points.size(), 1);
            const int index = int(std::lround(geometry.points[0].y() * 10)) * 40
                + int(std::lround(geometry.points[0].x() * 10));
            const GIntBig fid = set.fids.value(index);
            SCOPED_TRACE(fid);
            EXPECT_EQ(source.attributeValue(record, QStringLiteral("ogr_fid")).toLongLong(), fid);
            EXPECT_EQ(source.attributes(record).value(QStringLiteral("name")).toString(),
                      QStringLiteral("f%1").arg(fid));
            const int row = int(ogrOrder.indexOf(fid));
            EXPECT_EQ(source.layerRowForRecord(record), row);
            EXPECT_EQ(source.recordForLayerRow(row), record);
            EXPECT_EQ(source.recordIdForProviderRow(0, row, fid), record);
        }
    }
}

// Where a layer's FID range cannot be read from its key (a view), the FIDs
// read decide: none is dropped for being past what an int holds. A view OGR
// numbers itself (no integer key column), or whose key is missing or
// repeated on some rows, is numbered by the source: every row loads, once,
// also with no window. A key that holds text is refused by name, with the
// range of FIDs a layer may have.
TEST_F(GdalShapefileFeatureSourceQueriesTest, GeoPackageViewsAndKeysOfOtherValuesDropNoRecord)
{
    QList<Formats::Tests::WideFids> sets = Formats::Tests::wideFidSets();
    Formats::Tests::WideFids small{"small FIDs", {}};
    for (GIntBig fid = 1; fid <= 1000; ++fid)
        small.fids.append(fid);
    sets.append(small);
    for (const auto& set : sets) {
        SCOPED_TRACE(set.name);
        const QString file =
            path(QString::fromUtf8(set.name).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".gpkg"));
        ASSERT_TRUE(Formats::Tests::createDataset(file, QStringLiteral("GPKG"),
                                                  {Formats::Tests::numberedPoints(set.fids)}));
        ASSERT_TRUE(Formats::Tests::addPointViews(file));
        ASSERT_TRUE(Formats::Tests::addPointFeatureTable(
            file, QStringLiteral("w"),
            {QStringLiteral("CREATE TABLE w (fid INTEGER PRIMARY KEY NOT NULL, geom POINT, name TEXT) WITHOUT ROWID"),
             QStringLiteral("INSERT INTO w SELECT fid, geom, name FROM points"),
             QStringLiteral("INSERT INTO w SELECT 'key-a', geom, 'text' FROM points LIMIT 1")}));
        const int textKeys = Formats::Tests::layerIndexOf(file, "w");
        ASSERT_GE(textKeys, 0);

        for (const auto& view : Formats::Tests::pointViews()) {
            SCOPED_TRACE(view.name);
            const int index = Formats::Tests::layerIndexOf(file, view.name);
            ASSERT_GE(index, 0);
            const int shown = 1000;
            GdalShapefileFeatureSource source(file, SpatialIndexType::RTree, true, nullptr, nullptr, nullptr, index);
            ASSERT_TRUE(source.open());
            EXPECT_EQ(source.featureCount(), shown);
            const QList<int> window = source.query(GisExtent(-1, -1, 5, 5));
            EXPECT_EQ(window.size(), shown);
            QList<int> all = source.query(GisExtent());
            QList<int> sortedWindow = window;
            std::sort(all.begin(), all.end());
            std::sort(sortedWindow.begin(), sortedWindow.end());
            EXPECT_EQ(all, sortedWindow);
            // Small FIDs stay record ids, read by filter; others go through the table.
            EXPECT_EQ(source.usesFeatureLocatorTable(), !view.fidKeyed || set.fids.constLast() != 1000);
            if (source.usesFeatureLocatorTable())
                EXPECT_EQ(drain(*source.queryUnionCursor({GisExtent(-1, -1, 5, 5)})).size(), shown);
            QSet<QString> names;
            for (const int record : window) {
                GisFeatureGeometry geometry;
                EXPECT_TRUE(source.readGeometry(record, geometry));
                names.insert(source.attributes(record).value(QStringLiteral("name")).toString());
            }
            EXPECT_EQ(names.size(), shown);
            EXPECT_EQ(source.readFailure().message, QString());
        }

        // Alone, or read with every layer of the file.
        for (const int layer : {textKeys, -1}) {
            GdalShapefileFeatureSource refused(file, SpatialIndexType::RTree, true, nullptr, nullptr, nullptr, layer);
            EXPECT_EQ(Formats::Tests::errorOf([&] { refused.open(); }),
                      QStringLiteral("Layer \"w\" cannot be read: its key column \"fid\" holds values other than "
                                     "feature ids (integers from -9223372036854775808 to 9223372036854775807)."));
            EXPECT_FALSE(refused.isOpen());
        }
    }
}

// Each view answers a window with the rows OGR counts in it, in 2D and
// through the globe's cursors, and every answer reads back a distinct row
// inside the window: a view OGR numbers itself (whose filtered reads number
// their own rows), one whose key repeats or is NULL on some rows, and one
// keyed past 2^31.
TEST_F(GdalShapefileFeatureSourceQueriesTest, GeoPackageViewsAnswerEveryWindowAsOgrCounts)
{
    const QString file = pointViewsFile(QStringLiteral("views.gpkg"));
    ASSERT_FALSE(file.isEmpty());
    const QList<GisExtent> windows = {GisExtent(1.05, 0.55, 2.05, 1.55), GisExtent(0.2, 0.2, 0.6, 0.4),
                                      GisExtent(3.85, 2.35, 9, 9), GisExtent(-1, -1, 5, 5)};
    for (const auto& view : Formats::Tests::pointViews())
        expectViewWindowsAsOgrCounts(file, view.name, 1000, windows);
}

// Views of 120,000 rows keyed past 2^31, too many for their geometries to be
// kept: the open stops reading their keys at the first large one, and the
// build's pass over the rows reads the rest. What it finds further on (a
// NULL key, keys that come back out of order and repeat, a first row only
// OGR reads, which leaves the rows to OGR) still shows every row once, each
// window as OGR counts it.
TEST_F(GdalShapefileFeatureSourceQueriesTest, LargeGeoPackageViewsKeyedPast2To31ShowEveryRow)
{
    const QString file = pointViewsFile(QStringLiteral("large.gpkg"));
    ASSERT_FALSE(file.isEmpty());
    // POINT Z (1 2 3): a blob only OGR reads.
    const QString pointZ =
        QStringLiteral("X'47500001E610000001E9030000000000000000F03F00000000000000400000000000000840'");
    const QString nullKey = QStringLiteral("CASE WHEN fid % 1000 = 500 THEN NULL ELSE fid + 10000000000 END AS fid");
    const struct {
        const char* name;
        QString columns;
    } views[] = {
        {"many_large", QStringLiteral("fid + 10000000000 AS fid, geom, name")},
        {"many_null", nullKey + QStringLiteral(", geom, name")},
        {"many_repeat", QStringLiteral("fid % 60000 + 10000000000 AS fid, geom, name")},
        {"many_z", nullKey + QStringLiteral(", CASE WHEN fid = 1 THEN %1 ELSE geom END AS geom, name").arg(pointZ)},
    };
    QStringList statements = {
        QStringLiteral("CREATE TABLE many (fid INTEGER PRIMARY KEY, geom POINT, name TEXT)"),
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 119) "
                       "INSERT INTO many (geom, name) SELECT p.geom, p.name || '-' || n.i FROM n, points p "
                       "ORDER BY n.i, p.fid")};
    for (const auto& view : views) {
        statements.append(
            QStringLiteral("CREATE VIEW %1 AS SELECT %2 FROM many").arg(QString::fromUtf8(view.name), view.columns));
        ASSERT_TRUE(Formats::Tests::addPointFeatureTable(file, QString::fromUtf8(view.name), statements));
        statements.clear();
    }
    // 120 rows each: those of the NULL keys, and of another point.
    const QList<GisExtent> windows = {GisExtent(1.85, 1.15, 1.95, 1.25), GisExtent(0.25, 0.25, 0.35, 0.35)};
    for (const auto& view : views)
        expectViewWindowsAsOgrCounts(file, view.name, 120000, windows);
}

// Rows found again by their position alone (a view without a key, one whose
// key repeats) read back right in any order: from both ends inwards, and in
// an ascending run that reads on, between batches that move the layer's
// reading. The batch's one ordered pass gives the names to compare with.
TEST_F(GdalShapefileFeatureSourceQueriesTest, GeoPackageViewRowsFoundByPositionReadRightInAnyOrder)
{
    const QString file = pointViewsFile(QStringLiteral("positions.gpkg"));
    ASSERT_FALSE(file.isEmpty());
    const QList<QString> name = {QStringLiteral("name")};
    for (const char* view : {"vnofid", "vtenth"}) {
        SCOPED_TRACE(view);
        const int index = Formats::Tests::layerIndexOf(file, view);
        GdalShapefileFeatureSource reference(file, SpatialIndexType::RTree, true, nullptr, nullptr, nullptr, index);
        ASSERT_TRUE(reference.open());
        QList<int> all(1000);
        std::iota(all.begin(), all.end(), 0);
        QHash<int, QString> expected;
        ASSERT_TRUE(reference.readAttributeBatch(all, name, [&](int record, const QHash<QString, QVariant>& row) {
            expected.insert(record, row.value(QStringLiteral("name")).toString());
            return true;
        }));
        ASSERT_EQ(QSet<QString>(expected.cbegin(), expected.cend()).size(), 1000);

        GdalShapefileFeatureSource source(file, SpatialIndexType::RTree, true, nullptr, nullptr, nullptr, index);
        ASSERT_TRUE(source.open());
        QList<int> order;
        for (int step = 0; step < 100; ++step)
            order.append(step % 2 == 0 ? 999 - step / 2 : step / 2);
        for (int record = 500; record < 700; ++record)
            order.append(record);
        for (qsizetype i = 0; i < order.size(); ++i) {
            const int record = order.at(i);
            EXPECT_EQ(source.attributes(record).value(QStringLiteral("name")).toString(), expected.value(record))
                << "record " << record;
            if (i % 37 == 0)
                ASSERT_TRUE(source.readAttributeBatch({100, 900}, name, [](int, const QHash<QString, QVariant>&) {
                    return true;
                }));
        }
        EXPECT_EQ(source.readFailure().message, QString());
    }
}

// Another writer renumbers a table while a source of it, or of a view over
// it, is open (all keys, or half of them past 2^31), or gives every tenth row
// of the view a NULL or text key, which OGR reads as FID 0: whatever the
// source can still answer, it says that the source changed under it rather
// than giving a short answer, or one that names another row, without a word.
TEST_F(GdalShapefileFeatureSourceQueriesTest, ALayerRenumberedWhileOpenIsAReadFailure)
{
    const auto tenthKeys = [](const char* key) {
        return QStringList{QStringLiteral("DROP VIEW v"),
                           QStringLiteral("CREATE VIEW v AS SELECT CASE WHEN fid % 10 = 0 THEN %1 ELSE fid END AS "
                                          "fid, geom, name FROM points")
                               .arg(QString::fromUtf8(key))};
    };
    const QString half = QStringLiteral("UPDATE points SET fid = fid + 3000000000 WHERE fid > 500");
    const struct {
        const char* name;
        const char* layer;
        QStringList updates;
        int windowAfter;
        int layerAfter;
    } cases[] = {
        {"table, all keys", "points", {QStringLiteral("UPDATE points SET fid = fid + 3000000000")}, 0, 0},
        {"table, half the keys", "points", {half}, 20, 500},
        {"view, half the keys", "v", {half}, 20, 500},
        {"view, tenth keys NULL", "v", tenthKeys("NULL"), 72, 900},
        {"view, tenth keys text", "v", tenthKeys("'k' || fid"), 72, 900},
    };
    // Rows 12 and 13 of the grid: FIDs 481 to 560.
    const GisExtent window(-0.05, 1.15, 3.95, 1.35);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = pointViewsFile(QString::fromUtf8(c.name).replace(QLatin1Char(' '), QLatin1Char('_'))
                                                .remove(QLatin1Char(',')) + QStringLiteral(".gpkg"));
        ASSERT_FALSE(file.isEmpty());
        GdalShapefileFeatureSource source(file, SpatialIndexType::RTree, true, nullptr, nullptr, nullptr,
                                          Formats::Tests::layerIndexOf(file, c.layer));
        ASSERT_TRUE(source.open());
        ASSERT_FALSE(source.usesFeatureLocatorTable());
        ASSERT_EQ(source.query(window).size(), 80);
        EXPECT_EQ(source.readFailure().count, 0u);
        {
            GDALDatasetUniquePtr writer(
                GDALDataset::Open(file.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE));
            ASSERT_TRUE(writer);
            for (const QString& update : c.updates) {
                CPLErrorReset();
                writer->ExecuteSQL(update.toUtf8().constData(), nullptr, nullptr);
                ASSERT_EQ(CPLGetLastErrorType(), CE_None) << CPLGetLastErrorMsg();
            }
        }

        const struct {
            const char* name;
            GisExtent extent;
            int size;
        } queries[] = {{"window", window, c.windowAfter}, {"whole layer", GisExtent(), c.layerAfter}};
        for (const auto& query : queries) {
            SCOPED_TRACE(query.name);
            const unsigned long long failures = source.readFailure().count;
            const QList<int> after = source.query(query.extent);
            const GdalShapefileFeatureSource::ReadFailure failure = source.readFailure();
            EXPECT_EQ(after.size(), query.size);
            EXPECT_FALSE(after.contains(0));
            EXPECT_GT(failure.count, failures);
            EXPECT_TRUE(failure.message.contains(QLatin1String("changed"))) << failure.message.toStdString();
        }
    }
}

TEST_F(GdalShapefileFeatureSourceQueriesTest, SpatialIndexResultsAreSortedAndClosedSourcesAnswerNothing)
{
    const auto source = openSource(SpatialIndexType::RTree);
    const QList<int> ids = source->query(kWindows[0]);
    EXPECT_FALSE(ids.isEmpty());
    EXPECT_TRUE(std::is_sorted(ids.cbegin(), ids.cend()));
    source->releaseResources();
    EXPECT_TRUE(source->query(kWindows[0]).isEmpty());
    EXPECT_TRUE(source->query(GisExtent()).isEmpty());
}

TEST_F(GdalShapefileFeatureSourceQueriesTest, PagedCursorsReturnWhatQueryReturns)
{
    for (const SpatialIndexType type : kIndexTypes) {
        SCOPED_TRACE(int(type));
        const auto source = openSource(type);
        for (const GisExtent& window : kWindows) {
            SCOPED_TRACE(window.toString().toStdString());
            GisFeatureRequest request;
            request.extent = window;
            const auto cursor = source->queryCursor(request);
            ASSERT_NE(cursor, nullptr);
            EXPECT_EQ(sorted(drain(*cursor)), source->query(window));
            const auto small = source->queryCursor(request);
            EXPECT_EQ(sorted(drain(*small, 7, 50)), source->query(window));
        }
        GisFeatureRequest everything;
        const auto cursor = source->queryCursor(everything);
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(drain(*cursor), source->query(GisExtent()));
    }
}

TEST_F(GdalShapefileFeatureSourceQueriesTest, ScanCursorsHonourTheScanBudget)
{
    const auto source = openSource(SpatialIndexType::Linear);
    GisFeatureRequest request;
    request.extent = kWindows[0];
    const auto cursor = source->queryCursor(request);
    ASSERT_NE(cursor, nullptr);
    const QueryCursor::Page page = cursor->readPage(1024, 1, {});
    EXPECT_EQ(page.scanned, 1u);
    EXPECT_LE(page.recordIds.size(), 1);
    EXPECT_FALSE(page.exhausted);
}

TEST_F(GdalShapefileFeatureSourceQueriesTest, FactoriesNeedAnOpenLocatorSource)
{
    const auto gdalFiltered = openSource(SpatialIndexType::RTree, false);
    EXPECT_EQ(gdalFiltered->queryCursor(GisFeatureRequest()), nullptr);
    EXPECT_EQ(gdalFiltered->queryUnionCursor({kWindows[0]}), nullptr);

    const auto source = openSource(SpatialIndexType::RTree);
    EXPECT_NE(source->queryCursor(GisFeatureRequest()), nullptr);
    EXPECT_NE(source->queryUnionCursor(QList<GisExtent>(128, kWindows[0])), nullptr);
    source->releaseResources();
    EXPECT_EQ(source->queryCursor(GisFeatureRequest()), nullptr);

    bool cancelled = false;
    GdalShapefileFeatureSource cancellable(m_shp, SpatialIndexType::RTree, true, nullptr, nullptr,
                                           [&cancelled] { return cancelled; }, -1);
    ASSERT_TRUE(cancellable.open());
    const auto cursor = cancellable.queryCursor(GisFeatureRequest());
    ASSERT_NE(cursor, nullptr);
    cancelled = true;
    EXPECT_EQ(cancellable.queryCursor(GisFeatureRequest()), nullptr);
    EXPECT_EQ(cancellable.queryUnionCursor({kWindows[0]}, true, true), nullptr);
    const QueryCursor::Page page = cursor->readPage(1024, 65536, {});
    EXPECT_TRUE(page.cancelled);
    EXPECT_TRUE(page.exhausted);
    cancelled = false;
}

TEST_F(GdalShapefileFeatureSourceQueriesTest, RegionCountsAreCheckedFirst)
{
    const auto source = openSource(SpatialIndexType::RTree);
    source->releaseResources();
    for (const int count : {0, 129}) {
        try {
            source->queryUnionCursor(QList<GisExtent>(count, kWindows[0]), false, false);
            ADD_FAILURE() << count << " regions accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Invalid feature query region count.");
        }
    }
    EXPECT_EQ(source->queryUnionCursor(QList<GisExtent>(128, kWindows[0])), nullptr);
}

TEST_F(GdalShapefileFeatureSourceQueriesTest, UnionCursorsDeliverEachRecordOnce)
{
    const QList<GisExtent> regions = {
        GisExtent(500000.0, 5000000.0, 500200.0, 5000150.0),
        GisExtent(500100.0, 5000075.0, 500300.0, 5000225.0),
        GisExtent(500150.0, 5000000.0, 500350.0, 5000100.0),
        GisExtent(500050.0, 5000120.0, 500250.0, 5000300.0),
    };
    std::set<int> expected;
    for (const GisExtent& region : regions) {
        for (const int id : bruteForce(m_shp, region))
            expected.insert(id);
    }
    for (const SpatialIndexType type : kIndexTypes) {
        const auto source = openSource(type);
        for (const bool scanRegions : {false, true}) {
            for (const unsigned long long pageIds : {1024ULL, 13ULL}) {
                SCOPED_TRACE(testing::Message() << int(type) << " scan " << scanRegions << " page " << pageIds);
                const auto cursor = source->queryUnionCursor(regions, false, scanRegions);
                ASSERT_NE(cursor, nullptr);
                const QList<int> ids = drain(*cursor, pageIds, 400);
                EXPECT_EQ(std::set<int>(ids.cbegin(), ids.cend()), expected);
            }
        }
    }
}

TEST_F(GdalShapefileFeatureSourceQueriesTest, AnEmptyRegionTakesEveryRecord)
{
    const auto source = openSource(SpatialIndexType::RTree);
    const auto cursor = source->queryUnionCursor({GisExtent(), kWindows[0]}, true);
    ASSERT_NE(cursor, nullptr);
    QList<int> first;
    QueryCursor::Page page;
    do {
        page = cursor->readPage(1024, 65536, {});
        ASSERT_EQ(page.regionIndex, 0);
        first.append(page.recordIds);
    } while (!page.regionComplete);
    EXPECT_EQ(first, source->query(GisExtent()));
    EXPECT_FALSE(page.exhausted);
    page = cursor->readPage(1024, 65536, {});
    EXPECT_EQ(page.regionIndex, 1);
    EXPECT_TRUE(page.regionComplete);
    EXPECT_TRUE(page.recordIds.isEmpty());
    EXPECT_TRUE(page.exhausted);
}

TEST_F(GdalShapefileFeatureSourceQueriesTest, PagesStopAtTheEndOfEachRegion)
{
    const auto source = openSource(SpatialIndexType::RTree);
    QList<GisExtent> regions;
    for (int i = 0; i < 6; ++i)
        regions.append(GisExtent(500000.0 + i * 100.0, 5000000.0, 500095.0 + i * 100.0, 5000070.0));
    const auto cursor = source->queryUnionCursor(regions, true);
    ASSERT_NE(cursor, nullptr);
    int expectedRegion = 0;
    for (int guard = 0; guard < 1000; ++guard) {
        const QueryCursor::Page page = cursor->readPage(5, 65536, {});
        ASSERT_EQ(page.regionIndex, expectedRegion);
        for (const int id : page.recordIds)
            EXPECT_TRUE(source->recordExtent(id).intersects(regions[expectedRegion]));
        if (page.regionComplete)
            ++expectedRegion;
        if (page.exhausted)
            break;
    }
    EXPECT_EQ(expectedRegion, 6);
}

TEST_F(GdalShapefileFeatureSourceQueriesTest, CursorsOfAClosedOrReopenedSourceAreInvalid)
{
    const auto source = openSource(SpatialIndexType::RTree);
    GisFeatureRequest request;
    request.extent = kWindows[0];
    const auto cursors = {source->queryCursor(request), source->queryCursor(GisFeatureRequest()),
                          source->queryUnionCursor({kWindows[0], kWindows[1]})};
    for (const auto& cursor : cursors) {
        ASSERT_NE(cursor, nullptr);
        EXPECT_FALSE(cursor->readPage(1, 1, {}).exhausted);
    }
    source->releaseResources();
    ASSERT_TRUE(source->open());
    for (const auto& cursor : cursors) {
        for (int pass = 0; pass < 2; ++pass) {
            const QueryCursor::Page page = cursor->readPage(1024, 65536, {});
            EXPECT_FALSE(page.valid);
            EXPECT_TRUE(page.exhausted);
            EXPECT_TRUE(page.recordIds.isEmpty());
        }
    }
}

TEST_F(GdalShapefileFeatureSourceQueriesTest, CancellationDuringAPageEmptiesItForGood)
{
    const auto source = openSource(SpatialIndexType::Linear);
    const auto scan = source->queryCursor(GisFeatureRequest());
    const auto unionCursor = source->queryUnionCursor({kWindows[0], GisExtent()}, false, true);
    for (QueryCursor* cursor : {scan.get(), unionCursor.get()}) {
        ASSERT_NE(cursor, nullptr);
        int polls = 0;
        const QueryCursor::Page page = cursor->readPage(1024, 65536, [&polls] { return ++polls > 20; });
        EXPECT_TRUE(page.cancelled);
        EXPECT_TRUE(page.exhausted);
        EXPECT_TRUE(page.valid);
        EXPECT_TRUE(page.recordIds.isEmpty());
        const QueryCursor::Page later = cursor->readPage(1024, 65536, {});
        EXPECT_TRUE(later.cancelled);
        EXPECT_TRUE(later.exhausted);
        EXPECT_TRUE(later.recordIds.isEmpty());
    }
}

TEST_F(GdalShapefileFeatureSourceQueriesTest, GpxQueriesScanTheLocatorTableAndReportIt)
{
    const QString gpx = path(QStringLiteral("waypoints.gpx"));
    ASSERT_TRUE(Tests::writeGpxWaypoints(gpx));
    GdalShapefileFeatureSource source(gpx, SpatialIndexType::RTree, false, nullptr, nullptr, nullptr, -1);
    ASSERT_TRUE(source.open());
    ASSERT_TRUE(source.usesFeatureLocatorTable());
    ASSERT_FALSE(source.isSpatialIndexReady());

    const Tests::LogCapture log;
    EXPECT_EQ(source.query(GisExtent(13.0, 52.0, 14.0, 53.0)), QList<int>{0});
    EXPECT_EQ(source.query(GisExtent()), (QList<int>{0, 1}));
    const QString channel = QStringLiteral("gpx.source");
    EXPECT_EQ(log.events(channel, QStringLiteral("query.start")).size(), 2);
    const QStringList scans = log.events(channel, QStringLiteral("query.locator_scan"));
    ASSERT_EQ(scans.size(), 1);
    EXPECT_TRUE(scans[0].contains(QStringLiteral("records=1"))) << scans[0].toStdString();
    EXPECT_EQ(log.events(channel, QStringLiteral("query.locator_all")).size(), 1);

    source.releaseResources();
    EXPECT_TRUE(source.query(GisExtent()).isEmpty());
    EXPECT_EQ(log.events(channel, QStringLiteral("query.closed")).size(), 1);
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
