// Boxes from a Shapefile's record headers: they must be the envelopes OGR
// builds the geometries for, record by record, with the null shapes in
// their places, and any file that is not plain is left to OGR.
#include "viewer/data/ShapefileRecordBoxes.h"

#include "tests/formats/gdal/support/VectorFixtures.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "support/viewer/data/GdalShapefileFeatureSourceTestAccess.h"

#include <QFile>
#include <QtEndian>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::FeatureSources {
namespace {

using Core::Shapes::GisExtent;
using Core::Spatial::SpatialIndexType;
using Access = GdalShapefileFeatureSourceTestAccess;

struct Record {
    qint64 fid = 0;
    int ogrType = 0;
    GisExtent box;
    bool drawable = false;
};

// What OGR reads of the file: one record per feature, envelope and flat type.
QList<Record> ogrRecords(const QString& path)
{
    QList<Record> records;
    GDALDatasetUniquePtr dataset(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR));
    OGRLayer* layer = dataset ? dataset->GetLayer(0) : nullptr;
    while (layer != nullptr) {
        OGRFeatureUniquePtr feature(layer->GetNextFeature());
        if (!feature)
            break;
        Record record;
        record.fid = feature->GetFID();
        const OGRGeometry* geometry = feature->GetGeometryRef();
        if (geometry != nullptr && !geometry->IsEmpty()) {
            OGREnvelope envelope;
            geometry->getEnvelope(&envelope);
            record.box = GisExtent(envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY);
            record.ogrType = int(wkbFlatten(geometry->getGeometryType()));
        }
        records.append(record);
    }
    return records;
}

QList<Record> headerRecords(const QString& path, bool& read)
{
    QList<Record> records;
    read = ShapefileRecordBoxes::read(path, [&](qint64 fid, int ogrType, const GisExtent& box, bool drawable) {
        records.append(Record{fid, ogrType, box, drawable});
        return true;
    });
    return records;
}

class ShapefileRecordBoxesTest : public Formats::Tests::TemporaryFolderTest {};

TEST_F(ShapefileRecordBoxesTest, HeaderBoxesAreOgrsEnvelopes)
{
    const struct {
        const char* name;
        OGRwkbGeometryType type;
        QList<const char*> wkts; // empty: a null shape
        QList<bool> drawable;
    } cases[] = {
        {"points", wkbPoint, {"POINT (1.5 -2.25)", "", "POINT (1e7 3)", ""}, {true, true, true, true}},
        {"lines",
         wkbLineString,
         {"", "LINESTRING (0 0, 10 5, -3 7)", "MULTILINESTRING ((0 0, 1 1), (5 5, 6 -8))", "LINESTRING (4 4)", ""},
         {true, true, true, false, true}},
        {"polygons",
         wkbPolygon,
         {"POLYGON ((0 0, 4 0, 4 3, 0 0))", "",
          "MULTIPOLYGON (((10 10, 20 10, 20 20, 10 10)), ((-5 -5, -1 -5, -1 -1, -5 -5)))",
          "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 3 2, 3 3, 2 2))"},
         {true, true, true, true}},
        {"multipoints", wkbMultiPoint, {"MULTIPOINT ((1 2), (-3 9))", "", "MULTIPOINT ((7 7))"}, {true, true, true}},
        {"polygons_z", wkbPolygon25D, {"POLYGON Z ((0 0 1, 4 0 2, 4 3 3, 0 0 1))", ""}, {true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shp = path(QString::fromLatin1(c.name) + QStringLiteral(".shp"));
        QList<Formats::Tests::FixtureFeature> features;
        for (const char* wkt : c.wkts)
            features.append({QString::fromLatin1(wkt), {}});
        ASSERT_TRUE(Formats::Tests::createDataset(shp, QStringLiteral("ESRI Shapefile"),
                                                  {{QStringLiteral("layer"), c.type, 0, {}, features, {}}}));
        bool read = false;
        const QList<Record> header = headerRecords(shp, read);
        ASSERT_TRUE(read);
        const QList<Record> ogr = ogrRecords(shp);
        ASSERT_EQ(header.size(), ogr.size());
        ASSERT_EQ(header.size(), c.wkts.size());
        for (qsizetype i = 0; i < header.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(header[i].fid, ogr[i].fid);
            EXPECT_EQ(header[i].box.isEmpty(), ogr[i].box.isEmpty());
            if (ogr[i].box.isEmpty())
                continue;
            EXPECT_EQ(header[i].box.xMin(), ogr[i].box.xMin());
            EXPECT_EQ(header[i].box.yMin(), ogr[i].box.yMin());
            EXPECT_EQ(header[i].box.xMax(), ogr[i].box.xMax());
            EXPECT_EQ(header[i].box.yMax(), ogr[i].box.yMax());
            EXPECT_EQ(GdalShapefileFeatureSource::mapGeometryType(header[i].ogrType),
                      GdalShapefileFeatureSource::mapGeometryType(ogr[i].ogrType));
            EXPECT_EQ(header[i].drawable, c.drawable[i]);
        }

        // The source's table holds the same rows, counts and extent as OGR's read.
        GdalShapefileFeatureSource source(shp, SpatialIndexType::RTree, true, nullptr, nullptr, nullptr, -1);
        ASSERT_TRUE(source.open());
        const QList<FeatureLocator> rows = Access::locators(source);
        GisExtent extent;
        qsizetype row = 0;
        for (const Record& record : ogr) {
            if (record.box.isEmpty())
                continue;
            ASSERT_LT(row, rows.size());
            EXPECT_EQ(rows[row].fid, record.fid);
            EXPECT_EQ(rows[row].sequence, record.fid);
            EXPECT_EQ(rows[row].extent.toString(), record.box.toString());
            extent = extent.expand(record.box);
            ++row;
        }
        EXPECT_EQ(rows.size(), row);
        EXPECT_EQ(source.extent().toString(), extent.toString());
        EXPECT_EQ(source.featuresWithoutGeometry(), ogr.size() - row);
        EXPECT_EQ(source.recordsWithoutUsableGeometry(), qint64(c.drawable.count(false)));
    }
}

// Files OGR must read itself: a record deleted in the .dbf (OGR skips it),
// a record that is not the one the .shx names, a box that is not finite.
TEST_F(ShapefileRecordBoxesTest, FilesThatAreNotPlainAreLeftToOgr)
{
    const auto write = [&](const QString& name) {
        const QString shp = path(name + QStringLiteral(".shp"));
        EXPECT_TRUE(Formats::Tests::createDataset(
            shp, QStringLiteral("ESRI Shapefile"),
            {{QStringLiteral("layer"), wkbLineString, 0, {{QStringLiteral("k"), OFTInteger}},
              {{QStringLiteral("LINESTRING (0 0, 1 1)"), {1}}, {QStringLiteral("LINESTRING (2 2, 3 3)"), {2}}},
              {}}}));
        return shp;
    };
    const auto patch = [](const QString& file, qint64 offset, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(offset));
        ASSERT_EQ(f.write(bytes), bytes.size());
    };
    bool read = true;
    const QString plain = write(QStringLiteral("plain"));
    headerRecords(plain, read);
    EXPECT_TRUE(read);

    const QString deleted = write(QStringLiteral("deleted"));
    // The first record's deleted flag, where the .dbf's header says its records start.
    const QString dbf = deleted.left(deleted.size() - 3) + QStringLiteral("dbf");
    QFile dbfFile(dbf);
    ASSERT_TRUE(dbfFile.open(QIODevice::ReadOnly));
    const QByteArray dbfHeader = dbfFile.read(12);
    dbfFile.close();
    ASSERT_EQ(dbfHeader.size(), 12);
    patch(dbf, qFromLittleEndian<quint16>(dbfHeader.constData() + 8), QByteArray("*"));
    ASSERT_EQ(ogrRecords(deleted).size(), 1);
    headerRecords(deleted, read);
    EXPECT_FALSE(read);

    // The first record starts at byte 100: its number, then its box at 112.
    const QString renumbered = write(QStringLiteral("renumbered"));
    patch(renumbered, 100, QByteArray::fromHex("00000007"));
    headerRecords(renumbered, read);
    EXPECT_FALSE(read);

    const QString notFinite = write(QStringLiteral("nan"));
    QByteArray nan(8, '\0');
    qToLittleEndian(std::numeric_limits<double>::quiet_NaN(), nan.data());
    patch(notFinite, 112, nan);
    headerRecords(notFinite, read);
    EXPECT_FALSE(read);
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
