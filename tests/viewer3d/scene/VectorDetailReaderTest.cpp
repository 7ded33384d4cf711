#include "viewer3d/scene/GdalRegistrationMutex.h"
#include "viewer3d/scene/VectorDetailReader.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gdal.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using Vantrel3D::readVectorDetails;
using Vantrel3D::SourcePayloadBudget;
using Vantrel3D::SourceVertex;
using Vantrel3D::VectorDetail;

bool vectorDetailRunTool(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return false;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool vectorDetailWriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A Shapefile made with ogr2ogr from CSV rows whose last column is WKT;
// `options` go to ogr2ogr as well.
QString vectorDetailShapefile(const QTemporaryDir& folder, const QString& name, const QByteArray& csv,
                              const QString& geometryType, const QStringList& options = {})
{
    const QString csvPath = folder.filePath(name + QStringLiteral(".csv"));
    const QString shp = folder.filePath(name + QStringLiteral(".shp"));
    if (!vectorDetailWriteFile(csvPath, csv))
        return {};
    QStringList arguments{QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), shp, csvPath,
                          QStringLiteral("-oo"), QStringLiteral("GEOM_POSSIBLE_NAMES=WKT"),
                          QStringLiteral("-oo"), QStringLiteral("KEEP_GEOM_COLUMNS=NO"),
                          QStringLiteral("-oo"), QStringLiteral("AUTODETECT_TYPE=YES"),
                          QStringLiteral("-mapFieldType"), QStringLiteral("Time=String")};
    if (!geometryType.isEmpty())
        arguments << QStringLiteral("-nlt") << geometryType;
    arguments << options;
    return vectorDetailRunTool(QStringLiteral("ogr2ogr"), arguments) ? shp : QString();
}

// Replaces the only occurrence of a little-endian double in a file.
bool vectorDetailPatchDouble(const QString& path, double from, double to)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const QByteArray needle(reinterpret_cast<const char*>(&from), sizeof(double));
    const qsizetype at = bytes.indexOf(needle);
    if (at < 0 || bytes.indexOf(needle, at + 1) >= 0)
        return false;
    bytes.replace(at, sizeof(double), QByteArray(reinterpret_cast<const char*>(&to), sizeof(double)));
    return file.seek(0) && file.write(bytes) == bytes.size();
}

bool vectorDetailPatchText(const QString& path, const QByteArray& from, const QByteArray& to)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf(from);
    if (at < 0 || from.size() != to.size())
        return false;
    bytes.replace(at, to.size(), to);
    return file.seek(0) && file.write(bytes) == bytes.size();
}

std::vector<VectorDetail> vectorDetailRead(const QString& path, SourcePayloadBudget* budget = nullptr,
                                           const std::function<void()>& callback = {})
{
    return readVectorDetails(path, budget, callback);
}

QString vectorDetailError(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("no error");
}

// One feature as ogrinfo -al prints it.
struct VectorDetailOgrFeature {
    qint64 fid = -1;
    QHash<QString, QString> fields; // name -> printed value
    QHash<QString, QString> types;  // name -> printed type
    QString wkt;
};

std::vector<VectorDetailOgrFeature> vectorDetailOgrInfo(const QString& path)
{
    QString text;
    if (!vectorDetailRunTool(QStringLiteral("ogrinfo"),
                             {QStringLiteral("-al"), QStringLiteral("-q"), QStringLiteral("-oo"),
                              QStringLiteral("ADJUST_GEOM_TYPE=NO"), path},
                             &text))
        return {};
    std::vector<VectorDetailOgrFeature> features;
    static const QRegularExpression featureLine(QStringLiteral("^OGRFeature\\([^)]*\\):(-?\\d+)$"));
    static const QRegularExpression fieldLine(QStringLiteral("^  (\\S+) \\(([^)]+)\\) = (.*)$"));
    static const QRegularExpression geometryLine(QStringLiteral("^  ([A-Z]+( Z| M| ZM)? (\\(|EMPTY).*)$"));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (const auto match = featureLine.match(line); match.hasMatch()) {
            features.emplace_back();
            features.back().fid = match.captured(1).toLongLong();
        } else if (features.empty()) {
            continue;
        } else if (const auto field = fieldLine.match(line); field.hasMatch()) {
            features.back().fields.insert(field.captured(1), field.captured(3));
            features.back().types.insert(field.captured(1), field.captured(2));
        } else if (const auto geometry = geometryLine.match(line); geometry.hasMatch()) {
            features.back().wkt = geometry.captured(1);
        }
    }
    return features;
}

// Compares a record's vertices with the numbers of ogrinfo's WKT, point by
// point: x, y, then z and m where the WKT has those dimensions. A non-finite z
// and a no-data m must be absent from the record.
void vectorDetailExpectSameGeometry(const VectorDetail& detail, const QString& wkt)
{
    const QString head = wkt.left(wkt.indexOf(QLatin1Char('(')));
    const bool wktZ = head.contains(QStringLiteral(" Z"));
    const bool wktM = head.contains(QStringLiteral(" M")) || head.contains(QStringLiteral("ZM"));
    EXPECT_EQ(detail.geometry.hasZ, wktZ) << wkt.toStdString();
    EXPECT_EQ(detail.geometry.hasM, wktM) << wkt.toStdString();
    static const QRegularExpression number(QStringLiteral("[-+0-9.eEnaif]+"));
    std::vector<double> values;
    for (auto it = number.globalMatch(wkt.mid(head.size())); it.hasNext();) {
        bool ok = false;
        const double value = it.next().captured(0).toDouble(&ok);
        values.push_back(ok ? value : std::numeric_limits<double>::quiet_NaN());
    }
    const std::size_t stride = 2 + (wktZ ? 1 : 0) + (wktM ? 1 : 0);
    std::size_t at = 0;
    for (const auto& part : detail.geometry.parts) {
        for (const SourceVertex& vertex : part) {
            ASSERT_LE(at + stride, values.size()) << wkt.toStdString();
            EXPECT_EQ(vertex.x, values[at]);
            EXPECT_EQ(vertex.y, values[at + 1]);
            std::size_t next = at + 2;
            if (wktZ) {
                const double z = values[next++];
                EXPECT_EQ(vertex.hasZ, std::isfinite(z));
                if (vertex.hasZ)
                    EXPECT_EQ(vertex.z, z);
            } else {
                EXPECT_FALSE(vertex.hasZ);
            }
            if (wktM) {
                const double m = values[next++];
                EXPECT_EQ(vertex.hasM, std::isfinite(m) && m >= -1e38);
                if (vertex.hasM)
                    EXPECT_EQ(vertex.m, m);
            } else {
                EXPECT_FALSE(vertex.hasM);
            }
            at += stride;
        }
    }
    EXPECT_EQ(at, values.size()) << wkt.toStdString();
}

void vectorDetailExpectSameAttributes(const VectorDetail& detail, const VectorDetailOgrFeature& expected)
{
    EXPECT_EQ(detail.attributes.size(), expected.fields.size());
    for (auto it = expected.fields.cbegin(); it != expected.fields.cend(); ++it) {
        ASSERT_TRUE(detail.attributes.contains(it.key())) << it.key().toStdString();
        const QVariant value = detail.attributes.value(it.key());
        const QString type = expected.types.value(it.key());
        if (it.value() == QStringLiteral("(null)")) {
            EXPECT_TRUE(value.isNull()) << it.key().toStdString();
            continue;
        }
        if (type == QStringLiteral("Integer")) {
            EXPECT_EQ(value.typeId(), QMetaType::Int);
            EXPECT_EQ(value.toInt(), it.value().toInt());
        } else if (type == QStringLiteral("Integer64")) {
            EXPECT_EQ(value.typeId(), QMetaType::LongLong);
            EXPECT_EQ(value.toLongLong(), it.value().toLongLong());
        } else if (type == QStringLiteral("Real")) {
            EXPECT_EQ(value.typeId(), QMetaType::Double);
            EXPECT_DOUBLE_EQ(value.toDouble(), it.value().toDouble());
        } else if (type == QStringLiteral("Date")) {
            EXPECT_EQ(value.typeId(), QMetaType::QDate);
            EXPECT_EQ(value.toDate().toString(QStringLiteral("yyyy/MM/dd")), it.value());
        } else {
            EXPECT_EQ(value.typeId(), QMetaType::QString);
            EXPECT_EQ(value.toString(), it.value());
        }
    }
}

class VectorDetailReaderTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
};

} // namespace

TEST_F(VectorDetailReaderTest, ValuesMatchOgrInfoForEveryDimension)
{
    ASSERT_TRUE(folder.isValid());
    struct Case {
        const char* name;
        const char* type;
        QByteArray rows;
        bool hasZ;
        bool hasM;
    };
    const QByteArray header = "id,name,d,t,big,r,WKT\n";
    const Case cases[] = {
        {"plain", "LINESTRING", "1,alpha,2023-05-17,12:34:56,9000000000,2.5,\"LINESTRING (0 0,1 1,2 2)\"\n"
                                "2,béta,,,,,\"LINESTRING (5 5,6 7)\"\n", false, false},
        // Z shapes carry an M section too (no-data here), so GDAL reports them measured.
        {"withz", "LINESTRING25D", "1,x,2020-02-29,,1,0.125,\"LINESTRING Z (0 0 1,1 1 2.5)\"\n", true, true},
        {"withm", "LINESTRINGM", "1,y,,,,,\"LINESTRING M (0 0 -1e39,1 1 -1e38,2 2 7)\"\n", false, true},
        {"withzm", "LINESTRINGZM", "1,z,,,,,\"LINESTRING ZM (0 0 1 -1e39,1 1 12345.5 -1e38,2 2 3 5)\"\n"
                                   "2,w,,,,,\n", true, true},
        {"points", "MULTIPOINT25D", "1,p,,,,,\"MULTIPOINT Z ((1 2 3),(4 5 6))\"\n", true, true},
        {"polygons", "", "1,q,,,,,\"MULTIPOLYGON (((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2)),"
                         "((20 0,20 10,30 10,30 0,20 0),(22 2,24 2,24 4,22 4,22 2)))\"\n"
                         "2,s,,,,,\"POLYGON ((40 0,40 1,41 1,41 0,40 0))\"\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shp = vectorDetailShapefile(folder, QString::fromLatin1(c.name), header + c.rows,
                                                  QString::fromLatin1(c.type));
        ASSERT_FALSE(shp.isEmpty());
        const std::vector<VectorDetailOgrFeature> expected = vectorDetailOgrInfo(shp);
        const std::vector<VectorDetail> details = vectorDetailRead(shp);
        ASSERT_EQ(details.size(), expected.size());
        ASSERT_FALSE(details.empty());
        for (std::size_t i = 0; i < details.size(); ++i) {
            SCOPED_TRACE(i);
            const VectorDetail& detail = details[i];
            EXPECT_TRUE(detail.hasFid);
            EXPECT_EQ(detail.fid, expected[i].fid);
            EXPECT_TRUE(detail.geometry.detailRead);
            vectorDetailExpectSameAttributes(detail, expected[i]);
            if (expected[i].wkt.isEmpty()) {
                EXPECT_TRUE(detail.empty);
                EXPECT_EQ(detail.geometry.kind, 0);
                EXPECT_TRUE(detail.geometry.parts.empty());
            } else {
                EXPECT_FALSE(detail.empty);
                vectorDetailExpectSameGeometry(detail, expected[i].wkt);
                EXPECT_EQ(detail.geometry.hasZ, c.hasZ);
                EXPECT_EQ(detail.geometry.hasM, c.hasM);
            }
        }
    }
}

TEST_F(VectorDetailReaderTest, ReadsPartsRingsAndNoDataAsStored)
{
    ASSERT_TRUE(folder.isValid());
    const QByteArray header = "id,WKT\n";
    const QString polygons = vectorDetailShapefile(
        folder, QStringLiteral("holes"),
        header + "1,\"MULTIPOLYGON (((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2)),"
                 "((20 0,20 10,30 10,30 0,20 0),(22 2,24 2,24 4,22 4,22 2)))\"\n",
        {});
    ASSERT_FALSE(polygons.isEmpty());
    const std::vector<VectorDetail> holed = vectorDetailRead(polygons);
    ASSERT_EQ(holed.size(), 1u);
    EXPECT_EQ(holed[0].geometry.kind, 3);
    EXPECT_EQ(holed[0].geometry.parts.size(), 4u);
    ASSERT_EQ(holed[0].geometry.polygons.size(), 2u);
    EXPECT_EQ(holed[0].geometry.polygons[0].outer, 0u);
    EXPECT_EQ(holed[0].geometry.polygons[0].holes, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(holed[0].geometry.polygons[1].outer, 2u);
    EXPECT_EQ(holed[0].geometry.polygons[1].holes, (std::vector<std::uint64_t>{3}));

    // A NaN Z cannot be written through WKT: patch the stored double (neither
    // end of the Z range, which the headers repeat).
    const QString line = vectorDetailShapefile(
        folder, QStringLiteral("nodata"), header + "1,\"LINESTRING ZM (0 0 1 -1e39,1 1 12345.5 -1e38,2 2 99999 5)\"\n",
        QStringLiteral("LINESTRINGZM"));
    ASSERT_FALSE(line.isEmpty());
    ASSERT_TRUE(vectorDetailPatchDouble(line, 12345.5, std::numeric_limits<double>::quiet_NaN()));
    const std::vector<VectorDetail> details = vectorDetailRead(line);
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].geometry.kind, 2);
    ASSERT_EQ(details[0].geometry.parts.size(), 1u);
    const std::vector<SourceVertex>& points = details[0].geometry.parts[0];
    ASSERT_EQ(points.size(), 3u);
    EXPECT_TRUE(points[0].hasZ);
    EXPECT_EQ(points[0].z, 1.0);
    EXPECT_FALSE(points[0].hasM); // -1e39: the no-data marker
    EXPECT_FALSE(points[1].hasZ); // NaN: dropped, the point stays
    EXPECT_EQ(points[1].x, 1.0);
    EXPECT_TRUE(points[1].hasM);
    EXPECT_EQ(points[1].m, -1e38);
    EXPECT_TRUE(points[2].hasM);
    EXPECT_EQ(points[2].m, 5.0);
}

TEST_F(VectorDetailReaderTest, TypesAttributesAndKeepsUnconvertibleDatesNull)
{
    ASSERT_TRUE(folder.isValid());
    const QString shp = vectorDetailShapefile(
        folder, QStringLiteral("attrs"),
        "n,big,r,d,t,s,b,WKT\n7,9000000000,2.5,2023-05-17,08:09:10,Grüße,\xEF\xBB\xBF" "mark,\"POINT (1 2)\"\n", {},
        // In the default Latin-1 of the format U+FEFF would become "?".
        {QStringLiteral("-lco"), QStringLiteral("ENCODING=UTF-8")});
    ASSERT_FALSE(shp.isEmpty());
    const std::vector<VectorDetail> details = vectorDetailRead(shp);
    ASSERT_EQ(details.size(), 1u);
    const QHash<QString, QVariant>& a = details[0].attributes;
    EXPECT_EQ(a.value(QStringLiteral("n")), QVariant(7));
    EXPECT_EQ(a.value(QStringLiteral("big")), QVariant(qlonglong(9000000000)));
    EXPECT_EQ(a.value(QStringLiteral("r")), QVariant(2.5));
    EXPECT_EQ(a.value(QStringLiteral("d")), QVariant(QDate(2023, 5, 17)));
    // A time of day has no Shapefile type; it arrives as its text.
    EXPECT_EQ(a.value(QStringLiteral("t")), QVariant(QStringLiteral("08:09:10")));
    EXPECT_EQ(a.value(QStringLiteral("s")), QVariant(QString::fromUtf8("Grüße")));
    // A leading U+FEFF is part of the value.
    EXPECT_EQ(a.value(QStringLiteral("b")).toString(), QChar(0xFEFF) + QStringLiteral("mark"));
    EXPECT_EQ(details[0].geometry.kind, 1);

    // Dates GDAL cannot convert come back as impossible components.
    const QString dbf = folder.filePath(QStringLiteral("attrs.dbf"));
    for (const QByteArray& broken : {QByteArray("2023XX17"), QByteArray("20231345")}) {
        SCOPED_TRACE(broken.toStdString());
        QFile::remove(dbf + QStringLiteral(".orig"));
        ASSERT_TRUE(QFile::copy(dbf, dbf + QStringLiteral(".orig")));
        ASSERT_TRUE(vectorDetailPatchText(dbf, "20230517", broken));
        const std::vector<VectorDetail> patched = vectorDetailRead(shp);
        ASSERT_EQ(patched.size(), 1u);
        ASSERT_TRUE(patched[0].attributes.contains(QStringLiteral("d")));
        EXPECT_TRUE(patched[0].attributes.value(QStringLiteral("d")).isNull());
        ASSERT_TRUE(QFile::remove(dbf));
        ASSERT_TRUE(QFile::rename(dbf + QStringLiteral(".orig"), dbf));
    }
}

TEST_F(VectorDetailReaderTest, BudgetChargesAndLimitKeepTheCallersBudget)
{
    ASSERT_TRUE(folder.isValid());
    // 400 features without geometry and two integer fields "n" and "k".
    QByteArray csv = "n,k\n";
    for (int i = 0; i < 400; ++i)
        csv += QByteArray::number(i) + ',' + QByteArray::number(i) + '\n';
    const QString csvPath = folder.filePath(QStringLiteral("rows.csv"));
    ASSERT_TRUE(vectorDetailWriteFile(csvPath, csv));
    const QString dbf = folder.filePath(QStringLiteral("rows.dbf"));
    ASSERT_TRUE(vectorDetailRunTool(QStringLiteral("ogr2ogr"),
                                    {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), dbf, csvPath,
                                     QStringLiteral("-oo"), QStringLiteral("AUTODETECT_TYPE=YES")}));
    // Per feature: 320, two fields of 72 and their one-byte names of 2.
    const std::uint64_t perFeature = 320 + 2 * (72 + 2);
    SourcePayloadBudget budget{1000000, 1000};
    const std::vector<VectorDetail> details = vectorDetailRead(dbf, &budget);
    ASSERT_EQ(details.size(), 400u);
    EXPECT_TRUE(details[0].empty);
    EXPECT_EQ(details[0].geometry.kind, 0);
    EXPECT_EQ(budget.limitBytes, 1000000u);
    EXPECT_EQ(budget.usedBytes, 1000 + 400 * perFeature);

    // The 214th feature's 320 bytes no longer fit: 900,000 + 213 x 468 = 999,684.
    SourcePayloadBudget tight{1000000, 900000};
    int features = 0;
    const QString error = vectorDetailError([&] {
        vectorDetailRead(dbf, &tight, [&features] { ++features; });
    });
    EXPECT_EQ(error, QStringLiteral("Source geometry/attribute limit reached. Load fewer features or a smaller area."));
    EXPECT_EQ(tight.usedBytes, 900000u);
    EXPECT_EQ(tight.limitBytes, 1000000u);
    // Three calls per read feature (feature, two fields) and the failing feature's first.
    EXPECT_EQ(features, 213 * 3 + 1);

    SourcePayloadBudget overdrawn{10, 11};
    EXPECT_EQ(vectorDetailError([&] { vectorDetailRead(dbf, &overdrawn); }),
              QStringLiteral("Source geometry/attribute limit reached. Load fewer features or a smaller area."));
    EXPECT_EQ(overdrawn.usedBytes, 11u);
}

TEST_F(VectorDetailReaderTest, CallsBackBeforeEveryStepAndEvery4096Points)
{
    ASSERT_TRUE(folder.isValid());
    QByteArray wkt = "\"LINESTRING (";
    const int points = 10000;
    for (int i = 0; i < points; ++i)
        wkt += (i ? "," : "") + QByteArray::number(i) + " 0";
    wkt += ")\"";
    const QString shp = vectorDetailShapefile(folder, QStringLiteral("long"), "id,name,WKT\n1,road," + wkt + '\n',
                                              QStringLiteral("LINESTRING"));
    ASSERT_FALSE(shp.isEmpty());
    int calls = 0;
    SourcePayloadBudget budget{std::uint64_t(1) << 40, 0};
    const std::vector<VectorDetail> details = vectorDetailRead(shp, &budget, [&calls] { ++calls; });
    ASSERT_EQ(details.size(), 1u);
    ASSERT_EQ(details[0].geometry.parts.size(), 1u);
    EXPECT_EQ(details[0].geometry.parts[0].size(), std::size_t(points));
    // Feature, part, points 0/4096/8192, two fields, the end.
    EXPECT_EQ(calls, 1 + 1 + 3 + 2 + 1);
    // Feature, points and part, fields "id" and "name", names and the text "road".
    EXPECT_EQ(budget.usedBytes, 320u + 48u * points + 24 + 72 * 2 + 2 * 2 + 2 * 4 + 2 * 4);
}

TEST_F(VectorDetailReaderTest, ThrowingCallbackClosesTheDatasetAndKeepsTheBudget)
{
    ASSERT_TRUE(folder.isValid());
    const QString shp = vectorDetailShapefile(folder, QStringLiteral("cancel"),
                                              "id,WKT\n1,\"POINT (1 2)\"\n2,\"POINT (3 4)\"\n", {});
    ASSERT_FALSE(shp.isEmpty());
    GDALDatasetH* open = nullptr;
    int openBefore = 0;
    GDALGetOpenDatasets(&open, &openBefore);
    SourcePayloadBudget budget{1000000, 5};
    int calls = 0;
    const QString error = vectorDetailError([&] {
        vectorDetailRead(shp, &budget, [&] {
            // The registration lock is not held while reading.
            std::unique_lock<std::mutex> lock(Vantrel3D::gdalRegistrationMutex(), std::try_to_lock);
            EXPECT_TRUE(lock.owns_lock());
            if (++calls == 4)
                throw std::runtime_error("Loading cancelled");
        });
    });
    EXPECT_EQ(error, QStringLiteral("Loading cancelled"));
    EXPECT_EQ(budget.usedBytes, 5u);
    int openAfter = 0;
    GDALGetOpenDatasets(&open, &openAfter);
    EXPECT_EQ(openAfter, openBefore);
}

TEST_F(VectorDetailReaderTest, RefusesFilesThatAreNotShapefiles)
{
    ASSERT_TRUE(folder.isValid());
    const QString geojson = folder.filePath(QStringLiteral("roads.geojson"));
    ASSERT_TRUE(vectorDetailWriteFile(geojson, R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"id":1},"geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]}}]})"));
    const QString missing = folder.filePath(QStringLiteral("missing.shp"));
    for (const QString& path : {geojson, missing}) {
        SourcePayloadBudget budget{1000, 7};
        EXPECT_EQ(vectorDetailError([&] { vectorDetailRead(path, &budget); }),
                  QStringLiteral("Cannot read source FID/Z/M metadata: ") + path);
        EXPECT_EQ(budget.usedBytes, 7u);
    }
}
