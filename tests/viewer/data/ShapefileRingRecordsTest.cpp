#include "support/viewer/data/AttributeFixtures.h"
#include "viewer/data/ShapefileRingRecords.h"

#include <QDir>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

namespace Vantrel::Viewer::FeatureSources {
namespace {

using Core::Shapes::GisShapePoint;

struct RecordCase {
    const char* name;
    const char* wkt; // null: a record without geometry
    bool read;       // read directly, else left to OGR
    bool deleted = false;
};

// Records in file order; each case is one record of the same layer.
const RecordCase kCases[] = {
    {"one ring", "POLYGON ((0 0,10 0,10 5,0 5,0 0))", true},
    {"one ring, fractional", "POLYGON ((0.125 -3.5,1e-9 7.25,-2.75 1e6,0.125 -3.5))", true},
    {"ring with a hole", "POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,2 4,4 4,4 2,2 2))", false},
    {"two polygons", "MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))", false},
    {"no geometry", nullptr, false},
    {"deleted", "POLYGON ((0 0,3 0,3 3,0 0))", false, true},
    {"after a deleted one", "POLYGON ((20 20,30 20,30 25,20 20))", true},
};

bool writeCases(const QString& path, OGRwkbGeometryType type, bool withCases)
{
    const Tests::DatasetPtr dataset = Tests::createShapefile(path);
    if (!dataset)
        return false;
    // Deleted records stay in the files, marked in the .dbf.
    const char* options[] = {"AUTO_REPACK=NO", nullptr};
    OGRLayer* layer = dataset->CreateLayer("cases", nullptr, type, const_cast<char**>(options));
    OGRFieldDefn name("name", OFTString);
    if (layer == nullptr || layer->CreateField(&name) != OGRERR_NONE)
        return false;
    for (const RecordCase& c : kCases) {
        if (!withCases)
            break;
        OGRFeature feature(layer->GetLayerDefn());
        feature.SetField("name", c.name);
        if (c.wkt != nullptr) {
            OGRGeometry* geometry = nullptr;
            if (OGRGeometryFactory::createFromWkt(c.wkt, nullptr, &geometry) != OGRERR_NONE)
                return false;
            feature.SetGeometryDirectly(geometry);
        }
        if (layer->CreateFeature(&feature) != OGRERR_NONE)
            return false;
    }
    GIntBig fid = 0;
    for (const RecordCase& c : kCases) {
        if (withCases && c.deleted && layer->DeleteFeature(fid) != OGRERR_NONE)
            return false;
        ++fid;
    }
    return true;
}

TEST(ShapefileRingRecordsTest, ReadsWhatOgrReadsOfSingleRingsAndLeavesTheRest)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = QDir(folder.path()).filePath(QStringLiteral("cases.shp"));
    ASSERT_TRUE(writeCases(path, wkbPolygon, true));
    const auto records = ShapefileRingRecords::open(path);
    ASSERT_NE(records, nullptr);

    GDALDatasetUniquePtr dataset(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    ASSERT_TRUE(dataset);
    OGRLayer* layer = dataset->GetLayer(0);
    GIntBig fid = 0;
    for (const RecordCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Appended after what the lists hold already.
        QList<int> partStarts{0};
        QList<GisShapePoint> points{GisShapePoint(-1, -1)};
        ASSERT_EQ(records->readRing(fid, partStarts, points), c.read);
        if (!c.read) {
            EXPECT_EQ(partStarts.size(), 1);
            EXPECT_EQ(points.size(), 1);
            ++fid;
            continue;
        }
        const OGRFeatureUniquePtr feature(layer->GetFeature(fid));
        ASSERT_TRUE(feature);
        const OGRLinearRing* ring = feature->GetGeometryRef()->toPolygon()->getExteriorRing();
        ASSERT_EQ(partStarts, QList<int>({0, 1}));
        ASSERT_EQ(points.size(), 1 + ring->getNumPoints());
        for (int i = 0; i < ring->getNumPoints(); ++i) {
            EXPECT_EQ(points.at(1 + i).x(), ring->getX(i));
            EXPECT_EQ(points.at(1 + i).y(), ring->getY(i));
        }
        ++fid;
    }
    QList<int> partStarts;
    QList<GisShapePoint> points;
    EXPECT_FALSE(records->readRing(-1, partStarts, points));
    EXPECT_FALSE(records->readRing(fid, partStarts, points));
}

// Damaged .shx entries of the first record: left to OGR, and no buffer is made
// for a size the .shp does not hold.
TEST(ShapefileRingRecordsTest, DamagedIndexEntriesAreLeftToOgr)
{
    struct EntryCase {
        const char* name;
        quint32 offsetWords; // 0: as written
        quint32 contentWords; // 0: as written
    };
    const EntryCase cases[] = {
        {"size beyond the file", 0, 0x7ffffff0u},
        {"offset beyond the file", 0x7ffffff0u, 0},
        {"offset and size wrapping", 0xfffffff0u, 0xfffffff0u},
        {"offset inside the header", 10, 0},
        {"another record's place", 1, 0}, // patched below to the second record's offset
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = QDir(folder.path()).filePath(QStringLiteral("cases.shp"));
        ASSERT_TRUE(writeCases(path, wkbPolygon, true));
        QFile shx(QDir(folder.path()).filePath(QStringLiteral("cases.shx")));
        ASSERT_TRUE(shx.open(QIODevice::ReadWrite));
        QByteArray bytes = shx.readAll();
        ASSERT_GE(bytes.size(), 116);
        const auto put = [&bytes](int at, quint32 value) {
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = char((value >> (24 - 8 * i)) & 0xff);
        };
        if (std::string_view(c.name) == "another record's place")
            put(100, (quint32(uchar(bytes[108])) << 24) | (quint32(uchar(bytes[109])) << 16)
                         | (quint32(uchar(bytes[110])) << 8) | quint32(uchar(bytes[111])));
        else if (c.offsetWords != 0)
            put(100, c.offsetWords);
        if (c.contentWords != 0)
            put(104, c.contentWords);
        ASSERT_TRUE(shx.seek(0));
        ASSERT_EQ(shx.write(bytes), bytes.size());
        shx.close();

        const auto records = ShapefileRingRecords::open(path);
        ASSERT_NE(records, nullptr);
        QList<int> partStarts;
        QList<GisShapePoint> points;
        EXPECT_FALSE(records->readRing(0, partStarts, points));
        EXPECT_TRUE(partStarts.isEmpty());
        EXPECT_TRUE(points.isEmpty());
        EXPECT_TRUE(records->readRing(1, partStarts, points));
    }
}

TEST(ShapefileRingRecordsTest, OpensOnlyLocalPolygonShapefiles)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir dir(folder.path());
    const QString lines = dir.filePath(QStringLiteral("lines.shp"));
    const QString polygonsZ = dir.filePath(QStringLiteral("polygonsz.shp"));
    const QString noDbf = dir.filePath(QStringLiteral("nodbf.shp"));
    ASSERT_TRUE(writeCases(lines, wkbLineString, false));
    ASSERT_TRUE(writeCases(polygonsZ, wkbPolygon25D, false));
    ASSERT_TRUE(writeCases(noDbf, wkbPolygon, false));
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("nodbf.dbf"))));
    for (const QString& path : {lines, polygonsZ, noDbf, dir.filePath(QStringLiteral("missing.shp")),
                                QStringLiteral("/vsizip/") + dir.filePath(QStringLiteral("a.zip/a.shp"))}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(ShapefileRingRecords::open(path), nullptr);
    }
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
