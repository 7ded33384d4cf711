// Counts of a GeoPackage R-tree's boxes inside a window, walked node by node:
// they must equal what SQLite's own R-tree module answers, stop only once the
// limit is passed, stay the same when kept nodes answer, and give up (never
// run away) on a damaged tree.
#include "viewer/data/GeoPackageRTreeBoxes.h"

#include "core/foundation/shapes/GisExtent.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace Vantrel::Viewer::FeatureSources {
namespace {

using Core::Shapes::GisExtent;

constexpr int kFeatures = 6000; // a tree of three levels: SQLite keeps at most 51 cells a node

// Points and small boxes at coordinates no float holds exactly.
bool writeLayer(const QString& path, const char* layerOptions)
{
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    GDALDatasetUniquePtr dataset(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!dataset)
        return false;
    char* options[] = {const_cast<char*>(layerOptions), nullptr};
    OGRLayer* layer = dataset->CreateLayer("things", nullptr, wkbUnknown, layerOptions ? options : nullptr);
    if (layer == nullptr)
        return false;
    std::mt19937 random(305);
    std::uniform_real_distribution<double> at(0.0, 100.0);
    std::uniform_real_distribution<double> size(0.0, 0.7);
    for (int i = 0; i < kFeatures; ++i) {
        OGRFeature feature(layer->GetLayerDefn());
        const double x = at(random);
        const double y = at(random);
        if (i % 3 == 0) {
            OGRPoint point(x, y);
            feature.SetGeometry(&point);
        } else {
            const double w = size(random);
            const double h = size(random);
            const double xs[] = {x, x + w, x + w, x};
            const double ys[] = {y, y, y + h, y};
            OGRLinearRing ring;
            ring.setPoints(4, xs, ys);
            OGRPolygon triangle;
            triangle.addRing(&ring);
            feature.SetGeometry(&triangle);
        }
        if (layer->CreateFeature(&feature) != OGRERR_NONE)
            return false;
    }
    return true;
}

// SQLite's own answer for the boxes inside a window.
qint64 sqliteCount(const QString& path, const GisExtent& window)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    qint64 count = -1;
    if (sqlite3_prepare_v2(db,
                           "SELECT COUNT(*) FROM rtree_things_geom WHERE minx >= ? AND maxx <= ? AND miny >= ? AND "
                           "maxy <= ?",
                           -1, &statement, nullptr)
            == SQLITE_OK
        && sqlite3_bind_double(statement, 1, window.xMin()) == SQLITE_OK
        && sqlite3_bind_double(statement, 2, window.xMax()) == SQLITE_OK
        && sqlite3_bind_double(statement, 3, window.yMin()) == SQLITE_OK
        && sqlite3_bind_double(statement, 4, window.yMax()) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

bool execute(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK
        && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

class GeoPackageRTreeBoxesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        GDALAllRegister();
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(writeLayer(file("indexed.gpkg"), nullptr));
        ASSERT_TRUE(writeLayer(file("plain.gpkg"), "SPATIAL_INDEX=NO"));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QString file(const char* name) { return QDir(s_dir->path()).filePath(QString::fromUtf8(name)); }

    static GDALDatasetUniquePtr openFile(const QString& path)
    {
        return GDALDatasetUniquePtr(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR));
    }

    static inline QTemporaryDir* s_dir = nullptr;
};

const GisExtent kWindows[] = {
    GisExtent(-1.0, -1.0, 101.0, 101.0), // everything
    GisExtent(10.3, 20.7, 35.1, 61.9),
    GisExtent(50.0, 0.0, 50.5, 100.0), // a thin strip
    GisExtent(-20.0, -20.0, -10.0, -10.0), // nothing
    GisExtent(0.0, 0.0, 99.9, 99.9),
};

TEST_F(GeoPackageRTreeBoxesTest, CountsWhatSqliteCountsAndStopsPastTheLimit)
{
    const QString path = file("indexed.gpkg");
    GDALDatasetUniquePtr dataset = openFile(path);
    ASSERT_TRUE(dataset);
    const auto boxes = GeoPackageRTreeBoxes::open(dataset.get(), dataset->GetLayer(0));
    ASSERT_NE(boxes, nullptr);
    // Twice: the second pass answers from the nodes the first one kept.
    for (int pass = 0; pass < 2; ++pass) {
        for (const GisExtent& window : kWindows) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << ", " << window.toString().toStdString());
            const qint64 expected = sqliteCount(path, window);
            ASSERT_GE(expected, 0);
            EXPECT_EQ(boxes->countInside(dataset.get(), window, kFeatures), expected);
            for (const qint64 limit : {qint64(0), expected / 2, expected - 1, expected}) {
                if (limit < 0)
                    continue;
                const qint64 counted = boxes->countInside(dataset.get(), window, limit);
                EXPECT_EQ(counted > limit, expected > limit) << "limit " << limit;
                EXPECT_LE(counted, expected) << "limit " << limit;
            }
        }
    }
    EXPECT_EQ(boxes->countInside(dataset.get(), GisExtent(), kFeatures), -1);
    EXPECT_EQ(sqliteCount(path, kWindows[0]), kFeatures);
}

TEST_F(GeoPackageRTreeBoxesTest, OnlyRegisteredRTreesOfPlainTablesAreCounted)
{
    GDALDatasetUniquePtr plain = openFile(file("plain.gpkg"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(GeoPackageRTreeBoxes::open(plain.get(), plain->GetLayer(0)), nullptr);

    GDALDatasetUniquePtr indexed = openFile(file("indexed.gpkg"));
    ASSERT_TRUE(indexed);
    OGRLayer* result = indexed->ExecuteSQL("SELECT * FROM things", nullptr, nullptr);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(GeoPackageRTreeBoxes::open(indexed.get(), result), nullptr);
    indexed->ReleaseResultSet(result);
    EXPECT_EQ(GeoPackageRTreeBoxes::open(indexed.get(), nullptr), nullptr);

    // An R-tree that is no longer registered may not follow its table.
    const QString unregistered = file("unregistered.gpkg");
    ASSERT_TRUE(QFile::copy(file("indexed.gpkg"), unregistered));
    ASSERT_TRUE(execute(unregistered, "DELETE FROM gpkg_extensions WHERE extension_name = 'gpkg_rtree_index'"));
    GDALDatasetUniquePtr copy = openFile(unregistered);
    ASSERT_TRUE(copy);
    EXPECT_EQ(GeoPackageRTreeBoxes::open(copy.get(), copy->GetLayer(0)), nullptr);
}

// A node that is missing, or that leads back to the root, makes the count
// unknown instead of wrong or endless.
TEST_F(GeoPackageRTreeBoxesTest, DamagedTreesGiveNoCount)
{
    const struct {
        const char* name;
        const char* sql;
    } damages[] = {
        {"missing node", "DELETE FROM rtree_things_geom_node WHERE nodeno = (SELECT MAX(nodeno) FROM "
                         "rtree_things_geom_node)"},
        // The root's first cell names the root itself.
        {"cycle", "UPDATE rtree_things_geom_node SET data = CAST(substr(data, 1, 4) || x'0000000000000001' || "
                  "substr(data, 13) AS BLOB) WHERE nodeno = 1"},
    };
    int made = 0;
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        const QString path = file("damaged") + QString::number(made++) + QStringLiteral(".gpkg");
        ASSERT_TRUE(QFile::copy(file("indexed.gpkg"), path));
        ASSERT_TRUE(execute(path, damage.sql));
        GDALDatasetUniquePtr dataset = openFile(path);
        ASSERT_TRUE(dataset);
        const auto boxes = GeoPackageRTreeBoxes::open(dataset.get(), dataset->GetLayer(0));
        ASSERT_NE(boxes, nullptr);
        EXPECT_EQ(boxes->countInside(dataset.get(), kWindows[0], kFeatures), -1);
    }
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
