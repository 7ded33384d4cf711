#include "formats/gdal/vector/spreadsheet/SpreadsheetVirtualDatasets.h"

#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_api.h>

#include <sys/stat.h>

using namespace Vantrel::Formats::Tests;
using Vantrel::Formats::Vector::Spreadsheet::SpreadsheetSourceLayerInfo;
using Vantrel::Formats::Vector::Spreadsheet::SpreadsheetVirtualDatasets;

namespace {

struct VrtLayer {
    QString name;
    QString source;
    QString sourceLayer;
    QString geometryType;
    QHash<QString, QString> geometryField;
};

QList<VrtLayer> parseVrt(const QString& file)
{
    QList<VrtLayer> layers;
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return layers;
    QXmlStreamReader xml(&input);
    while (!xml.atEnd()) {
        if (!xml.readNextStartElement())
            continue;
        const QString element = xml.name().toString();
        if (element == QStringLiteral("OGRVRTLayer")) {
            layers.append(VrtLayer());
            layers.last().name = xml.attributes().value(QStringLiteral("name")).toString();
        } else if (element == QStringLiteral("SrcDataSource")) {
            layers.last().source = xml.readElementText();
        } else if (element == QStringLiteral("SrcLayer")) {
            layers.last().sourceLayer = xml.readElementText();
        } else if (element == QStringLiteral("GeometryType")) {
            layers.last().geometryType = xml.readElementText();
        } else if (element == QStringLiteral("GeometryField")) {
            for (const auto& attribute : xml.attributes())
                layers.last().geometryField.insert(attribute.name().toString(), attribute.value().toString());
        }
    }
    return layers;
}

// A sheet of text columns after a numeric "n" column: GDAL takes the first
// row as the header only when the row below it is not all text.
FixtureLayer sheet(const QString& name, const QStringList& columns, const QList<QVariant>& values)
{
    FixtureLayer layer{name, wkbNone, 0, {{QStringLiteral("n"), OFTInteger}}, {{QString(), {1}}}, {}};
    for (const QString& column : columns)
        layer.fields.append({column, OFTString});
    layer.features[0].values.append(values);
    return layer;
}

class SpreadsheetVirtualDatasetsTest : public TemporaryFolderTest {
protected:
};

} // namespace

TEST_F(SpreadsheetVirtualDatasetsTest, DriversBySuffix)
{
    const struct {
        const char* path;
        const char* driver;
    } cases[] = {{"book.XLSX", "XLSX"}, {"a/b.xls", "XLS"}, {"c.Ods", "ODS"}, {"book.xlsm", ""},
                 {"book.csv", ""},      {"xlsx", ""},       {"", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(SpreadsheetVirtualDatasets::driverNameForPath(QLatin1String(c.path)), QLatin1String(c.driver))
            << c.path;
        EXPECT_EQ(SpreadsheetVirtualDatasets::isSpreadsheetPath(QLatin1String(c.path)), *c.driver != '\0');
    }
    EXPECT_EQ(SpreadsheetVirtualDatasets::virtualDatasetPath(QStringLiteral("book.csv")), QStringLiteral("book.csv"));
    EXPECT_EQ(SpreadsheetVirtualDatasets::virtualDatasetPath(QStringLiteral("book.xlsm")), QStringLiteral("book.xlsm"));
}

TEST_F(SpreadsheetVirtualDatasetsTest, DetectsGeometryColumnsPerSheet)
{
    const QString book = path(QStringLiteral("book.xlsx"));
    ASSERT_TRUE(createDataset(
        book, QStringLiteral("XLSX"),
        {sheet(QStringLiteral("Mixed"), {QStringLiteral("WKT"), QStringLiteral("Lon"), QStringLiteral("Lat")},
               {QStringLiteral("POINT (1 2)"), QStringLiteral("1"), QStringLiteral("2")}),
         sheet(QStringLiteral("Spaced"), {QStringLiteral("name"), QStringLiteral(" Longitude "), QStringLiteral(" LAT ")},
               {QStringLiteral("a"), QStringLiteral("3"), QStringLiteral("4")}),
         sheet(QStringLiteral("Geom"), {QStringLiteral("id"), QStringLiteral("the_geom")},
               {QStringLiteral("1"), QStringLiteral("POINT (5 6)")}),
         sheet(QStringLiteral("MyGeom"), {QStringLiteral("my geom")}, {QStringLiteral("POINT (7 8)")}),
         sheet(QStringLiteral("Other"), {QStringLiteral("geom2"), QStringLiteral("x")},
               {QStringLiteral("POINT (0 0)"), QStringLiteral("1")}),
         sheet(QStringLiteral("Plain"), {QStringLiteral("name")}, {QStringLiteral("nothing")})}));

    const QString vrt = SpreadsheetVirtualDatasets::virtualDatasetPath(book);
    const QList<VrtLayer> layers = parseVrt(vrt);
    ASSERT_EQ(layers.size(), 4);
    const QString source = QFileInfo(book).absoluteFilePath();

    EXPECT_EQ(layers[0].name, QStringLiteral("Mixed"));
    EXPECT_EQ(layers[0].source, source);
    EXPECT_EQ(layers[0].sourceLayer, QStringLiteral("Mixed"));
    EXPECT_EQ(layers[0].geometryType, QStringLiteral("wkbUnknown"));
    EXPECT_EQ(layers[0].geometryField.value(QStringLiteral("encoding")), QStringLiteral("WKT"));
    EXPECT_EQ(layers[0].geometryField.value(QStringLiteral("field")), QStringLiteral("WKT"));

    EXPECT_EQ(layers[1].geometryType, QStringLiteral("wkbPoint"));
    EXPECT_EQ(layers[1].geometryField.value(QStringLiteral("encoding")), QStringLiteral("PointFromColumns"));
    EXPECT_EQ(layers[1].geometryField.value(QStringLiteral("x")), QStringLiteral(" Longitude "));
    EXPECT_EQ(layers[1].geometryField.value(QStringLiteral("y")), QStringLiteral(" LAT "));

    EXPECT_EQ(layers[2].geometryField.value(QStringLiteral("field")), QStringLiteral("the_geom"));
    EXPECT_EQ(layers[3].geometryField.value(QStringLiteral("field")), QStringLiteral("my geom"));

    QStringList names;
    for (const SpreadsheetSourceLayerInfo& info : SpreadsheetVirtualDatasets::sourceLayers(book)) {
        EXPECT_EQ(info.index, names.size());
        names << info.name;
    }
    EXPECT_EQ(names, strings({"Mixed", "Spaced", "Geom", "MyGeom"}));
    EXPECT_EQ(SpreadsheetVirtualDatasets::sourceLayerNames(book), names);
}

TEST_F(SpreadsheetVirtualDatasetsTest, LayerNamesAreUniqueIgnoringCase)
{
    const QString book = path(QStringLiteral("names.ods"));
    const QStringList columns{QStringLiteral("x"), QStringLiteral("y")};
    const QList<QVariant> values{QStringLiteral("1"), QStringLiteral("2")};
    ASSERT_TRUE(createDataset(book, QStringLiteral("ODS"),
                              {sheet(QStringLiteral("Data"), columns, values),
                               sheet(QStringLiteral("data "), columns, values),
                               sheet(QStringLiteral(" DATA"), columns, values)}));
    EXPECT_EQ(SpreadsheetVirtualDatasets::sourceLayerNames(book), strings({"Data", "data_2", "DATA_3"}));
}

TEST_F(SpreadsheetVirtualDatasetsTest, SheetsNamedWithOuterSpacesOpenWithTheirRows)
{
    const QStringList columns{QStringLiteral("lon"), QStringLiteral("lat")};
    for (const char* suffix : {"xlsx", "ods"}) {
        SCOPED_TRACE(suffix);
        const QString book = path(QStringLiteral("spaced.%1").arg(QLatin1String(suffix)));
        ASSERT_TRUE(createDataset(book, QString::fromLatin1(suffix).toUpper(),
                                  {sheet(QStringLiteral(" Lead"), columns, {QStringLiteral("1"), QStringLiteral("2")}),
                                   sheet(QStringLiteral("Trail \" "), columns, {QStringLiteral("3"), QStringLiteral("4")})}));
        const QString vrt = SpreadsheetVirtualDatasets::virtualDatasetPath(book);
        GDALDatasetH dataset = GDALOpenEx(vrt.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr,
                                          nullptr, nullptr);
        ASSERT_NE(dataset, nullptr);
        ASSERT_EQ(GDALDatasetGetLayerCount(dataset), 2);
        for (int i = 0; i < 2; ++i) {
            OGRLayerH layer = GDALDatasetGetLayer(dataset, i);
            EXPECT_EQ(OGR_L_GetFeatureCount(layer, TRUE), 1) << i;
            OGR_L_ResetReading(layer);
            OGRFeatureH feature = OGR_L_GetNextFeature(layer);
            ASSERT_NE(feature, nullptr);
            OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
            ASSERT_NE(geometry, nullptr);
            EXPECT_DOUBLE_EQ(OGR_G_GetX(geometry, 0), i == 0 ? 1.0 : 3.0);
            OGR_F_Destroy(feature);
        }
        GDALClose(dataset);
    }
}

TEST_F(SpreadsheetVirtualDatasetsTest, VrtFilesArePrivateKeyedAndCleanedUp)
{
    const QString book = path(QStringLiteral("keyed.xlsx"));
    ASSERT_TRUE(createDataset(book, QStringLiteral("XLSX"),
                              {sheet(QStringLiteral("S"), {QStringLiteral("lon"), QStringLiteral("lat")},
                                     {QStringLiteral("1"), QStringLiteral("2")})}));
    const QString first = SpreadsheetVirtualDatasets::virtualDatasetPath(book);
    EXPECT_EQ(SpreadsheetVirtualDatasets::virtualDatasetPath(book), first);

    // Named by the SHA-1 of path, size and modification time.
    const QFileInfo info(book);
    const QByteArray key = QFile::encodeName(info.absoluteFilePath()) + '|' + QByteArray::number(info.size()) + '|'
        + QByteArray::number(info.lastModified().toMSecsSinceEpoch());
    EXPECT_EQ(QFileInfo(first).fileName(),
              QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex()) + QStringLiteral(".vrt"));

    // Inside the user's cache location, in a folder only this user can enter.
    const QString folder = QFileInfo(first).absolutePath();
    EXPECT_TRUE(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
    EXPECT_EQ(QFileInfo(folder).fileName(), QStringLiteral("vantrel-spreadsheet-vrt"));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // A VRT that no open has rewritten for days is removed; the current one stays.
    const QString stale = QDir(folder).filePath(QStringLiteral("0123456789abcdef0123456789abcdef01234567.vrt"));
    ASSERT_TRUE(writeTextFile(stale, "<OGRVRTDataSource/>"));
    {
        QFile file(stale);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-3), QFileDevice::FileModificationTime));
    }
    QFile touched(book);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    touched.close();
    const QString second = SpreadsheetVirtualDatasets::virtualDatasetPath(book);
    EXPECT_NE(second, first);
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_FALSE(QFile::exists(stale));
}

TEST_F(SpreadsheetVirtualDatasetsTest, RefusesAFolderThatIsNotPrivate)
{
    const QString book = path(QStringLiteral("guarded.xlsx"));
    ASSERT_TRUE(createDataset(book, QStringLiteral("XLSX"),
                              {sheet(QStringLiteral("S"), {QStringLiteral("lon"), QStringLiteral("lat")},
                                     {QStringLiteral("1"), QStringLiteral("2")})}));
    const QString folder = QFileInfo(SpreadsheetVirtualDatasets::virtualDatasetPath(book)).absolutePath();

    // Loose permissions on our own folder are tightened again.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    SpreadsheetVirtualDatasets::virtualDatasetPath(book);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // A link planted in its place is not followed.
    const QString moved = folder + QStringLiteral(".moved");
    ASSERT_TRUE(QDir().rename(folder, moved));
    ASSERT_TRUE(QFile::link(moved, folder));
    try {
        SpreadsheetVirtualDatasets::virtualDatasetPath(book);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(QStringLiteral("Cannot create spreadsheet VRT: %1/").arg(folder)))
            << error.what();
    }
    QFile::remove(folder);
    QDir().rename(moved, folder);
}

TEST_F(SpreadsheetVirtualDatasetsTest, ALinkPlantedAtTheVrtNameIsReplacedNotFollowed)
{
    const QString book = path(QStringLiteral("planted.xlsx"));
    ASSERT_TRUE(createDataset(book, QStringLiteral("XLSX"),
                              {sheet(QStringLiteral("S"), {QStringLiteral("lon"), QStringLiteral("lat")},
                                     {QStringLiteral("1"), QStringLiteral("2")})}));
    const QString vrt = SpreadsheetVirtualDatasets::virtualDatasetPath(book);
    const QByteArray expected = [&] {
        QFile file(vrt);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(expected.isEmpty());

    const QString victim = path(QStringLiteral("victim.txt"));
    ASSERT_TRUE(writeTextFile(victim, "keep me"));
    ASSERT_TRUE(QFile::remove(vrt));
    ASSERT_TRUE(QFile::link(victim, vrt));
    EXPECT_EQ(SpreadsheetVirtualDatasets::virtualDatasetPath(book), vrt);

    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(vrt).isSymLink());
    QFile written(vrt);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), expected);
}

TEST_F(SpreadsheetVirtualDatasetsTest, UnreadableWorkbooksGiveAnEmptyDataset)
{
    const QString missing = path(QStringLiteral("missing.xlsx"));
    EXPECT_TRUE(SpreadsheetVirtualDatasets::sourceLayers(missing).isEmpty());
    const QString vrt = SpreadsheetVirtualDatasets::virtualDatasetPath(missing);
    EXPECT_TRUE(QFile::exists(vrt));
    EXPECT_TRUE(parseVrt(vrt).isEmpty());

    const QString garbage = path(QStringLiteral("garbage.ods"));
    ASSERT_TRUE(writeTextFile(garbage, "not a workbook"));
    EXPECT_TRUE(SpreadsheetVirtualDatasets::sourceLayers(garbage).isEmpty());
}
