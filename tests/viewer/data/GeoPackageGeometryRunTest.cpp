// GeoPackage geometry blobs read by a run over a FID range, without OGR: the
// records it takes must come out bit for bit as OGR's path gives them, and
// every other record, or layer, must be left to OGR, which then reads (or
// refuses) it as before.
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/GeoPackageGeometryRun.h"
#include "viewer/data/GisFeatureGeometry.h"
#include "viewer/data/GisFeatureRequest.h"

#include <QDir>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace Vantrel::Viewer::FeatureSources {
namespace {

using Core::Spatial::SpatialIndexType;

// A record's geometry as it stands, coordinates by their bits: -0 is not 0.
using Bits = std::tuple<int, std::vector<std::uint64_t>, QList<int>, std::vector<std::uint64_t>, bool, bool>;

Bits bitsOf(const GisFeatureGeometry& geometry)
{
    const auto& extent = geometry.extent;
    std::vector<std::uint64_t> points;
    for (const auto& point : geometry.points) {
        points.push_back(std::bit_cast<std::uint64_t>(point.x()));
        points.push_back(std::bit_cast<std::uint64_t>(point.y()));
    }
    return {int(geometry.shapeType),
            {std::bit_cast<std::uint64_t>(extent.xMin()), std::bit_cast<std::uint64_t>(extent.yMin()),
             std::bit_cast<std::uint64_t>(extent.xMax()), std::bit_cast<std::uint64_t>(extent.yMax())},
            geometry.partStarts, std::move(points), geometry.simplified, geometry.collapsedToPoint};
}

// A GeoPackage header: magic, version 0, `flags`, SRS id 4326 in the flags'
// byte order, then `envelopeBytes` of envelope.
QByteArray blobHeader(unsigned char flags, int envelopeBytes)
{
    QByteArray header("GP");
    header.append('\0').append(char(flags));
    header.append((flags & 1) != 0 ? QByteArray::fromHex("e6100000") : QByteArray::fromHex("000010e6"));
    return header + QByteArray(envelopeBytes, '\x11');
}

const QByteArray kPointWkb = QByteArray::fromHex("0101000000000000000000f03f0000000000000040"); // POINT(1 2)

struct Case {
    const char* name;
    const char* wkt;  // null: no geometry
    QByteArray blob;  // written over the geometry when not empty
    bool direct;      // read by the run, not left to OGR
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> table = {
        {"point", "POINT(7 8)", {}, true},
        {"line", "LINESTRING(1 1, 2 2, 3 1, 4 2)", {}, true},
        {"one-point line", "LINESTRING(5 5)", {}, true},
        {"polygon with holes",
         "POLYGON((0 0, 10 0, 10 10, 0 10, 0 0), (1 1, 2 1, 2 2, 1 1), (5 5, 6 5, 6 6, 5 5))", {}, true},
        {"polygon with an empty hole", nullptr,
         blobHeader(1, 0)
             + QByteArray::fromHex("01030000000200000004000000" "0000000000000000" "0000000000000000"
                                   "000000000000f03f" "0000000000000000" "0000000000000000" "000000000000f03f"
                                   "0000000000000000" "0000000000000000" "00000000"),
         true},
        {"multi-line", "MULTILINESTRING((0 0, 1 1), EMPTY, (2 2, 3 3, 4 4))", {}, true},
        {"multi-polygon", "MULTIPOLYGON(((10 10, 11 10, 11 11, 10 10)), ((12 12, 14 12, 14 14, 12 14, 12 12), "
                          "(13 13, 13.5 13, 13.5 13.5, 13 13)))", {}, true},
        {"zeros", "POLYGON((0 0, 0 1, 1 0, 0 0), (0 0, 0 0.5, 0.5 0, 0 0))", {}, true},
        {"signed zeros", "POLYGON((0 -0, -0 1, 1 0, -0 -0, 0 -0), (-0 0, 0 0.5, 0.5 -0, -0 0))", {}, false},
        {"a negative zero", "LINESTRING(1 2, 3 -0, 4 5)", {}, false},
        {"infinities", nullptr,
         blobHeader(1, 0)
             + QByteArray::fromHex("010200000003000000000000000000f03f000000000000f07f000000000000f0ff"
                                   "000000000000004000000000000008400000000000001040"),
         true},
        {"big-endian with an envelope", nullptr,
         blobHeader(0x02, 32) + QByteArray::fromHex("00000000014008000000000000c010000000000000"), true},
        {"envelope indicator 2", nullptr, blobHeader(0x05, 48) + kPointWkb, true},
        {"envelope indicator 3", nullptr, blobHeader(0x07, 48) + kPointWkb, true},
        {"envelope indicator 4", nullptr, blobHeader(0x09, 64) + kPointWkb, true},
        {"bytes after the WKB", nullptr, blobHeader(1, 0) + kPointWkb + QByteArray("\x01\x02\x03", 3), true},
        {"multi-point", "MULTIPOINT((1 2), (3 4))", {}, false},
        {"collection", "GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(0 0, 1 1))", {}, false},
        {"point Z", "POINT Z (1 2 3)", {}, false},
        {"line M", "LINESTRING M (1 2 3, 4 5 6)", {}, false},
        {"polygon ZM", "POLYGON ZM ((0 0 1 2, 1 0 1 2, 1 1 1 2, 0 0 1 2))", {}, false},
        {"multi-polygon Z", "MULTIPOLYGON Z (((0 0 1, 1 0 1, 1 1 1, 0 0 1)))", {}, false},
        {"empty point", "POINT EMPTY", {}, false},
        {"empty line", "LINESTRING EMPTY", {}, false},
        {"empty polygon", "POLYGON EMPTY", {}, false},
        {"empty without the flag", nullptr, blobHeader(1, 0) + QByteArray::fromHex("010200000000000000"), false},
        {"NaN point without the flag", nullptr,
         blobHeader(1, 0) + QByteArray::fromHex("0101000000000000000000f87f000000000000f87f"), false},
        {"NaN in a line", nullptr,
         blobHeader(1, 0)
             + QByteArray::fromHex("010200000002000000000000000000f03f000000000000f87f00000000000000400000000000000040"),
         false},
        {"curve", "CIRCULARSTRING(0 0, 1 1, 2 0)", {}, false},
        {"no geometry", nullptr, {}, false},
        {"short header", nullptr, QByteArray("GP\0", 3), false},
        {"bad magic", nullptr, QByteArray("GQ") + blobHeader(1, 0).mid(2) + kPointWkb, false},
        {"version 1", nullptr, [] {
             QByteArray blob = blobHeader(1, 0) + kPointWkb;
             blob[2] = 1;
             return blob;
         }(),
         false},
        {"envelope indicator 5", nullptr, blobHeader(0x0B, 64) + kPointWkb, false},
        {"extended type flag", nullptr, blobHeader(0x21, 0) + kPointWkb, false},
        {"envelope longer than the blob", nullptr, blobHeader(0x03, 0) + kPointWkb, false},
        {"header alone", nullptr, blobHeader(1, 0), false},
        {"truncated WKB", nullptr, blobHeader(1, 0) + kPointWkb.left(15), false},
        {"count past the data", nullptr,
         blobHeader(1, 0) + QByteArray::fromHex("0102000000ffffffff000000000000f03f0000000000000040"), false},
        {"ring count past the data", nullptr, blobHeader(1, 0) + QByteArray::fromHex("0103000000ffffff7f"), false},
        {"bad byte order", nullptr, blobHeader(1, 0) + QByteArray::fromHex("0201000000") + kPointWkb.mid(5), false},
        {"wrong member type", nullptr,
         blobHeader(1, 0) + QByteArray::fromHex("010500000001000000") + kPointWkb, false},
        {"deleted row", "POINT(1 1)", {}, false},
    };
    return table;
}

constexpr int kFiller = 16; // plain points after the cases, so that every case starts a full run

// The cases in a table of any type, and in one of points, whose records a run
// reads as points first.
const std::pair<const char*, OGRwkbGeometryType> kCaseLayers[] = {
    {"cases", wkbMultiPolygon},
    {"point cases", wkbPoint},
};

class GeoPackageGeometryRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        GDALAllRegister();
        s_dir = std::make_unique<QTemporaryDir>();
        s_path = QDir(s_dir->path()).filePath(QStringLiteral("cases.gpkg"));
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
        GDALDataset* dataset = driver->Create(s_path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
        ASSERT_NE(dataset, nullptr);
        // No spatial index: its triggers would read the damaged blobs written below.
        const char* noIndex[] = {"SPATIAL_INDEX=NO", nullptr};
        const auto addLayer = [&](const char* name, OGRwkbGeometryType type, char** options,
                                  const std::vector<const char*>& wkts) {
            OGRLayer* layer = dataset->CreateLayer(name, nullptr, type, options);
            ASSERT_NE(layer, nullptr);
            for (const char* wkt : wkts) {
                OGRFeature feature(layer->GetLayerDefn());
                if (wkt != nullptr) {
                    OGRGeometry* geometry = nullptr;
                    ASSERT_EQ(OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry), OGRERR_NONE) << wkt;
                    feature.SetGeometryDirectly(geometry);
                }
                ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE) << (wkt != nullptr ? wkt : "null");
            }
        };
        std::vector<const char*> wkts;
        for (const Case& test : cases())
            wkts.push_back(test.wkt);
        for (int i = 0; i < kFiller; ++i)
            wkts.push_back("POINT(0.5 0.25)");
        for (const auto& [table, type] : kCaseLayers) {
            CPLPushErrorHandler(CPLQuietErrorHandler);
            // Typed layers, as a layer of any type takes a record table; the
            // driver warns about the records of other types, and stores them.
            addLayer(table, type, const_cast<char**>(noIndex), wkts);
            CPLPopErrorHandler();
            for (std::size_t i = 0; i < cases().size(); ++i) {
                const Case& test = cases()[i];
                const QByteArray sql = "UPDATE \"" + QByteArray(table) + "\" SET geom = X'" + test.blob.toHex()
                    + "' WHERE fid = " + QByteArray::number(qsizetype(i + 1));
                if (!test.blob.isEmpty()) {
                    CPLErrorReset();
                    dataset->ExecuteSQL(sql.constData(), nullptr, nullptr);
                    ASSERT_EQ(CPLGetLastErrorType(), CE_None) << test.name;
                }
                if (QByteArray(test.name) == "deleted row")
                    ASSERT_EQ(dataset->GetLayerByName(table)->DeleteFeature(GIntBig(i + 1)), OGRERR_NONE);
            }
        }
        const std::vector<const char*> polygons(20, "POLYGON((0 0, 1 0, 1 1, 0 0))");
        const std::vector<const char*> curves(20, "CURVEPOLYGON(CIRCULARSTRING(0 0, 1 1, 2 0, 1 -1, 0 0))");
        const std::vector<const char*> zPoints(20, "POINT Z (1 2 3)");
        const char* oddFid[] = {"FID=my \"fid\"", "GEOMETRY_NAME=the \"shape\"", nullptr};
        addLayer("curves", wkbCurvePolygon, nullptr, curves);
        addLayer("z points", wkbPoint25D, nullptr, zPoints);
        addLayer("odd \"names\"", wkbPolygon, const_cast<char**>(oddFid), polygons);
        // A spatial view of that table.
        for (const char* sql : {"CREATE VIEW polygon_view AS SELECT \"my \"\"fid\"\"\" AS fid, \"the \"\"shape\"\"\" "
                                "AS geom FROM \"odd \"\"names\"\"\"",
                                "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) "
                                "VALUES ('polygon_view', 'features', 'polygon_view', 0)",
                                "INSERT INTO gpkg_geometry_columns (table_name, column_name, geometry_type_name, "
                                "srs_id, z, m) VALUES ('polygon_view', 'geom', 'POLYGON', 0, 0, 0)"}) {
            CPLErrorReset();
            dataset->ExecuteSQL(sql, nullptr, nullptr);
            ASSERT_EQ(CPLGetLastErrorType(), CE_None) << sql;
        }
        GDALClose(dataset);
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    static std::unique_ptr<GdalShapefileFeatureSource> source(int layer)
    {
        auto opened = std::make_unique<GdalShapefileFeatureSource>(s_path, SpatialIndexType::RTree, false, nullptr,
                                                                   nullptr, [] { return false; }, layer);
        EXPECT_TRUE(opened->open());
        EXPECT_FALSE(opened->usesFeatureLocatorTable());
        return opened;
    }

    // What a batch over `ids` hands out, until it stops, and whether it ended
    // well; then the same read record by record through OGR alone.
    static void expectBatchAsReadAlone(int layer, const QList<int>& ids, const GisFeatureRequest& request)
    {
        QList<std::pair<int, Bits>> batch;
        const bool batchRead = source(layer)->readFeatureBatch(ids, request, false,
            [&batch](int id, const GisFeatureGeometry& geometry, const QHash<QString, QVariant>&) {
                batch.append({id, bitsOf(geometry)});
                return true;
            });
        const auto alone = source(layer);
        QList<std::pair<int, Bits>> expected;
        bool aloneRead = true;
        for (const int id : ids) {
            GisFeatureGeometry geometry;
            if (!alone->readGeometry(id, request, geometry)) {
                aloneRead = false;
                break;
            }
            expected.append({id, bitsOf(geometry)});
        }
        EXPECT_EQ(batchRead, aloneRead);
        EXPECT_EQ(batch, expected);
    }

    static int layerIndex(GDALDataset* dataset, const char* name)
    {
        for (int i = 0; i < dataset->GetLayerCount(); ++i) {
            if (dataset->GetLayer(i) == dataset->GetLayerByName(name))
                return i;
        }
        return -1;
    }

    static QList<int> idRange(int first, int count)
    {
        QList<int> ids;
        for (int id = first; id < first + count; ++id)
            ids.append(id);
        return ids;
    }

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline QString s_path;
};

TEST_F(GeoPackageGeometryRunTest, RecordsReadOrLeftToOgrAsOgrGivesThem)
{
    GDALDatasetUniquePtr dataset(GDALDataset::Open(s_path.toUtf8().constData(), GDAL_OF_VECTOR));
    ASSERT_NE(dataset, nullptr);
    for (const auto& [table, type] : kCaseLayers) {
        SCOPED_TRACE(table);
        const int records = int(cases().size()) + kFiller;
        const auto run = GeoPackageGeometryRun::open(dataset.get(), dataset->GetLayerByName(table), 1, records);
        ASSERT_NE(run, nullptr);
        const int index = layerIndex(dataset.get(), table);
        const auto alone = source(index);
        GisFeatureRequest collapsing;
        collapsing.detailMode = 1;
        collapsing.unitsPerPixel = 100.0;
        for (std::size_t i = 0; i < cases().size(); ++i) {
            const Case& test = cases()[i];
            SCOPED_TRACE(test.name);
            const int fid = int(i + 1);
            GisFeatureGeometry geometry;
            geometry.points.append(Core::Shapes::GisShapePoint(99.0, 99.0)); // the run's geometry is reused from record to record
            ASSERT_EQ(run->read(fid, geometry), test.direct);
            if (test.direct) {
                GisFeatureGeometry expected;
                ASSERT_TRUE(alone->readGeometry(fid, expected));
                EXPECT_EQ(bitsOf(geometry), bitsOf(expected));
            }
            for (const GisFeatureRequest& request : {GisFeatureRequest{}, collapsing})
                expectBatchAsReadAlone(index, idRange(fid, kFiller), request);
        }
        // The rest of the range, and a FID past its end.
        GisFeatureGeometry geometry;
        EXPECT_TRUE(run->read(records, geometry));
        EXPECT_FALSE(run->read(records + 1, geometry));
    }
}

// Layers whose records the run cannot read open no run and read through OGR
// as before; odd table and column names are quoted, not refused.
TEST_F(GeoPackageGeometryRunTest, LayersLeftToOgrOrQuoted)
{
    GDALDatasetUniquePtr dataset(GDALDataset::Open(s_path.toUtf8().constData(), GDAL_OF_VECTOR));
    ASSERT_NE(dataset, nullptr);
    const struct {
        const char* layer;
        bool opens;
    } layers[] = {
        {"curves", false},
        {"z points", false},
        {"odd \"names\"", true},
        {"polygon_view", false},
    };
    for (const auto& test : layers) {
        SCOPED_TRACE(test.layer);
        OGRLayer* layer = dataset->GetLayerByName(test.layer);
        ASSERT_NE(layer, nullptr);
        const int index = layerIndex(dataset.get(), test.layer);
        ASSERT_GE(index, 0);
        // Each names its FID and geometry columns: only the table's kind keeps a run off.
        EXPECT_STRNE(layer->GetFIDColumn(), "");
        EXPECT_STRNE(layer->GetGeometryColumn(), "");
        const auto run = GeoPackageGeometryRun::open(dataset.get(), layer, 1, 20);
        EXPECT_EQ(run != nullptr, test.opens);
        if (run != nullptr) {
            GisFeatureGeometry geometry;
            EXPECT_TRUE(run->read(7, geometry));
            EXPECT_EQ(geometry.points.size(), 4);
        }
        expectBatchAsReadAlone(index, idRange(1, 20), GisFeatureRequest{});
    }
    // A result set is no table of the dataset, and another driver hands out no connection.
    OGRLayer* result = dataset->ExecuteSQL("SELECT * FROM cases", nullptr, nullptr);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(GeoPackageGeometryRun::open(dataset.get(), result, 1, 20), nullptr);
    dataset->ReleaseResultSet(result);
    GDALDatasetUniquePtr memory(GetGDALDriverManager()->GetDriverByName("Memory")->Create("", 0, 0, 0, GDT_Unknown,
                                                                                          nullptr));
    OGRLayer* memoryLayer = memory->CreateLayer("cases", nullptr, wkbPoint, nullptr);
    EXPECT_EQ(GeoPackageGeometryRun::open(memory.get(), memoryLayer, 1, 20), nullptr);
}

// The run reads through the dataset's own connection: it sees a change the
// dataset has not committed, as OGR does.
TEST_F(GeoPackageGeometryRunTest, SeesWhatTheDatasetSees)
{
    GDALDatasetUniquePtr dataset(GDALDataset::Open(s_path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE));
    ASSERT_NE(dataset, nullptr);
    OGRLayer* layer = dataset->GetLayerByName("odd \"names\"");
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(dataset->StartTransaction(), OGRERR_NONE);
    OGRFeatureUniquePtr feature(layer->GetFeature(5));
    ASSERT_NE(feature, nullptr);
    OGRGeometry* changed = nullptr;
    ASSERT_EQ(OGRGeometryFactory::createFromWkt("POLYGON((5 5, 6 5, 6 7, 5 5))", nullptr, &changed), OGRERR_NONE);
    feature->SetGeometryDirectly(changed);
    ASSERT_EQ(layer->SetFeature(feature.get()), OGRERR_NONE);
    const auto run = GeoPackageGeometryRun::open(dataset.get(), layer, 1, 20);
    ASSERT_NE(run, nullptr);
    GisFeatureGeometry geometry;
    ASSERT_TRUE(run->read(5, geometry));
    EXPECT_EQ(geometry.extent.xMax(), 6.0);
    EXPECT_EQ(geometry.extent.yMax(), 7.0);
    EXPECT_EQ(dataset->RollbackTransaction(), OGRERR_NONE);
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
