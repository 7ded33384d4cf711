// Raster and tile diagnostics through the C functions, with gdalinfo as the
// oracle of the raster facts and a loopback tile server for the XYZ counters.
#include "viewer/interop/RasterDiagnostics.h"
#include "viewer/interop/VantrelViewer.h"

#include "formats/gdal/raster/GisLayerGdalRaster.h"
#include "formats/web/xyz/GisLayerXYZ.h"
#include "formats/web/xyz/XyzTileProvider.h"
#include "support/LoopbackHttpServer.h"
#include "tests/formats/gdal/support/ConsoleCapture.h"
#include "viewer/widget/GisViewer.h"

#include <gdal_priv.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cwchar>
#include <string>
#include <vector>

using namespace Vantrel::Viewer;
using Vantrel::Core::Layers::Defs::GisRasterWorldTransform;
using Vantrel::Formats::Common::Gdal::GdalRasterTileKey;
using Vantrel::Formats::Common::Gdal::GisLayerGdalRaster;

namespace {

bool runTool(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    const bool ok = process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (output)
        *output = process.readAllStandardOutput();
    return ok;
}

QJsonObject gdalInfo(const QString& path)
{
    QByteArray output;
    if (!runTool(QStringLiteral("gdalinfo"), {QStringLiteral("-json"), path}, &output))
        return {};
    return QJsonDocument::fromJson(output).object();
}

std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

// The JSON a diagnostics function hands out, read back; also checks the
// length it returns against the text it wrote.
using Report = int (*)(void*, int, wchar_t*, int);

QJsonObject parsed(const std::vector<wchar_t>& buffer, int length)
{
    EXPECT_GE(length, 2);
    EXPECT_LT(length, static_cast<int>(buffer.size()));
    const QString text = QString::fromWCharArray(buffer.data(), length);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    EXPECT_TRUE(document.isObject());
    return document.object();
}

QJsonObject overviewReport(void* viewer, int index, bool benchmark)
{
    std::vector<wchar_t> buffer(16384);
    return parsed(buffer, VantrelViewer_GetRasterOverviewDiagnosticsJson(viewer, index, benchmark, buffer.data(),
                                                                         static_cast<int>(buffer.size())));
}

QJsonObject tileCacheReport(void* viewer, int index, bool benchmark, bool clearFirst)
{
    std::vector<wchar_t> buffer(16384);
    return parsed(buffer, VantrelViewer_GetRasterTileCacheDiagnosticsJson(viewer, index, benchmark, clearFirst,
                                                                          buffer.data(),
                                                                          static_cast<int>(buffer.size())));
}

QJsonObject transformReport(void* viewer, int index, double x, double y)
{
    std::vector<wchar_t> buffer(16384);
    return parsed(buffer, VantrelViewer_GetRasterWorldTransformJson(viewer, index, x, y, buffer.data(),
                                                                    static_cast<int>(buffer.size())));
}

QJsonObject xyzReport(void* viewer, int index)
{
    std::vector<wchar_t> buffer(16384);
    return parsed(buffer, VantrelViewer_GetXyzLayerDiagnosticsJson(viewer, index, buffer.data(),
                                                                   static_cast<int>(buffer.size())));
}

class RasterDiagnostics : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_viewer = VantrelViewer_Create(256, 256);
        ASSERT_NE(m_viewer, nullptr);
    }

    void TearDown() override
    {
        VantrelViewer_Destroy(m_viewer);
        VantrelViewer_ProcessEvents();
    }

    QString path(const QString& name) const { return m_folder.filePath(name); }

    // A one-band GeoTIFF in Web Mercator; optional extra creation arguments.
    QString makeRaster(const QString& name, int width, int height, const QStringList& extra = {})
    {
        const QString file = path(name);
        QStringList arguments{QStringLiteral("-q"),      QStringLiteral("-of"),        QStringLiteral("GTiff"),
                              QStringLiteral("-outsize"), QString::number(width),       QString::number(height),
                              QStringLiteral("-bands"),   QStringLiteral("1"),          QStringLiteral("-burn"),
                              QStringLiteral("90")};
        arguments += extra.isEmpty() ? QStringList{QStringLiteral("-a_srs"), QStringLiteral("EPSG:3857"),
                                                   QStringLiteral("-a_ullr"), QStringLiteral("0"),
                                                   QString::number(height * 10), QString::number(width * 10),
                                                   QStringLiteral("0")}
                                     : extra;
        arguments << file;
        EXPECT_TRUE(runTool(QStringLiteral("gdal_create"), arguments)) << name.toStdString();
        return file;
    }

    // Adds the file as the top layer (position 0).
    void add(const QString& file)
    {
        const std::wstring widePath = wide(file);
        ASSERT_TRUE(VantrelViewer_AddLayerFile(m_viewer, widePath.c_str())) << file.toStdString();
    }

    GisLayerGdalRaster* rasterAt(int index) const
    {
        return dynamic_cast<GisLayerGdalRaster*>(static_cast<GisViewer*>(m_viewer)->mapLayerAt(index));
    }

    QTemporaryDir m_folder;
    void* m_viewer = nullptr;
};

} // namespace

TEST(RasterBenchmarkTileKeys, CutFourRowsByEightColumns)
{
    struct Case {
        int width;
        int height;
        int columnWidth;
        int rowHeight;
        int lastColumnWidth;
        int lastRowHeight;
    };
    const Case cases[] = {{1000, 600, 125, 150, 125, 150}, {1003, 601, 125, 150, 128, 151}, {8, 4, 1, 1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " by " << c.height);
        const QList<GdalRasterTileKey> keys = Interop::benchmarkTileKeys(c.width, c.height);
        ASSERT_EQ(keys.size(), 32);
        qint64 area = 0;
        for (int i = 0; i < keys.size(); ++i) {
            const GdalRasterTileKey& key = keys[i];
            const int row = i / 8;
            const int column = i % 8;
            EXPECT_EQ(key.x, column * c.columnWidth);
            EXPECT_EQ(key.y, row * c.rowHeight);
            EXPECT_EQ(key.width, column == 7 ? c.lastColumnWidth : c.columnWidth);
            EXPECT_EQ(key.height, row == 3 ? c.lastRowHeight : c.rowHeight);
            EXPECT_EQ(key.outputWidth, 256);
            EXPECT_EQ(key.outputHeight, 256);
            EXPECT_EQ(key.overviewLevel, -2);
            area += static_cast<qint64>(key.width) * key.height;
        }
        EXPECT_EQ(area, static_cast<qint64>(c.width) * c.height); // the keys tile the raster exactly
        EXPECT_EQ(Interop::readableBenchmarkTileKeys(c.width, c.height).size(), 32);
    }
}

TEST(RasterBenchmarkTileKeys, SmallRastersReadOnlyKeysInside)
{
    // 5 by 3: unit keys, the last column -2 wide, the last row 0 high.
    const QList<GdalRasterTileKey> keys = Interop::benchmarkTileKeys(5, 3);
    EXPECT_EQ(keys[7].width, -2);
    EXPECT_EQ(keys[24].height, 0);
    const struct {
        int width;
        int height;
        int readable;
    } cases[] = {{5, 3, 15}, {1, 1, 1}, {7, 4, 28}, {9, 2, 16}, {0, 0, 0}, {-4, 10, 0}};
    for (const auto& c : cases) {
        const QList<GdalRasterTileKey> readable = Interop::readableBenchmarkTileKeys(c.width, c.height);
        EXPECT_EQ(readable.size(), c.readable) << c.width << " by " << c.height;
        for (const GdalRasterTileKey& key : readable) {
            EXPECT_TRUE(key.isValid());
            EXPECT_LE(key.x + key.width, c.width);
            EXPECT_LE(key.y + key.height, c.height);
        }
    }
}

TEST(RasterWorldTransformMapping, ReverseMembersOnlyForAnInvertibleTransform)
{
    GisRasterWorldTransform transform;
    transform.pixelSizeX = 10.0;
    transform.rotationY = 0.0;
    transform.rotationX = 0.0;
    transform.pixelSizeY = -10.0;
    transform.upperLeftCenterX = 1000.0;
    transform.upperLeftCenterY = 2000.0;
    QJsonObject mapped = Interop::worldTransformMapping(transform, 2.0, 3.0);
    EXPECT_EQ(mapped.value(QStringLiteral("worldX")).toDouble(), 1020.0);
    EXPECT_EQ(mapped.value(QStringLiteral("worldY")).toDouble(), 1970.0);
    EXPECT_DOUBLE_EQ(mapped.value(QStringLiteral("reversePixelX")).toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(mapped.value(QStringLiteral("reversePixelY")).toDouble(), 3.0);

    // Rotated: the reverse mapping still returns the pixel asked for.
    transform.rotationY = 3.0;
    transform.rotationX = -2.0;
    mapped = Interop::worldTransformMapping(transform, 2.5, -1.25);
    EXPECT_NEAR(mapped.value(QStringLiteral("reversePixelX")).toDouble(), 2.5, 1e-9);
    EXPECT_NEAR(mapped.value(QStringLiteral("reversePixelY")).toDouble(), -1.25, 1e-9);

    // A zero determinant, and one below 1e-12: no reverse members.
    const GisRasterWorldTransform singular[] = {{1.0, 1.0, 1.0, 1.0, 5.0, 6.0}, {1e-7, 0.0, 0.0, -1e-7, 0.0, 0.0}};
    for (const GisRasterWorldTransform& t : singular) {
        mapped = Interop::worldTransformMapping(t, 2.0, 3.0);
        EXPECT_TRUE(mapped.contains(QStringLiteral("worldX")));
        EXPECT_FALSE(mapped.contains(QStringLiteral("reversePixelX")));
        EXPECT_FALSE(mapped.contains(QStringLiteral("reversePixelY")));
    }
}

TEST_F(RasterDiagnostics, OverviewReportMatchesGdalInfo)
{
    const QString plain = makeRaster(QStringLiteral("plain.tif"), 1000, 600);
    const QString pyramid = makeRaster(QStringLiteral("pyramid.tif"), 1000, 600);
    ASSERT_TRUE(runTool(QStringLiteral("gdaladdo"), {QStringLiteral("-q"), QStringLiteral("-r"),
                                                     QStringLiteral("average"), pyramid, QStringLiteral("2"),
                                                     QStringLiteral("4"), QStringLiteral("8")}));
    add(plain);
    add(pyramid); // position 0; plain moves to 1

    const struct {
        int index;
        QString file;
    } rasters[] = {{0, pyramid}, {1, plain}};
    for (const auto& raster : rasters) {
        SCOPED_TRACE(raster.file.toStdString());
        const QJsonObject info = gdalInfo(raster.file);
        ASSERT_FALSE(info.isEmpty());
        const QJsonObject report = overviewReport(m_viewer, raster.index, false);
        const QJsonArray size = info.value(QStringLiteral("size")).toArray();
        const QJsonArray bands = info.value(QStringLiteral("bands")).toArray();
        EXPECT_EQ(report.value(QStringLiteral("width")).toInt(), size.at(0).toInt());
        EXPECT_EQ(report.value(QStringLiteral("height")).toInt(), size.at(1).toInt());
        EXPECT_EQ(report.value(QStringLiteral("bandCount")).toInt(), bands.size());
        EXPECT_EQ(report.value(QStringLiteral("path")).toString(), raster.file);
        EXPECT_EQ(report.value(QStringLiteral("driverName")).toString(), QStringLiteral("GTiff"));
        EXPECT_EQ(report.value(QStringLiteral("epsgCode")).toInt(), 3857);
        const QJsonArray expected = bands.at(0).toObject().value(QStringLiteral("overviews")).toArray();
        const QJsonArray overviews = report.value(QStringLiteral("overviews")).toArray();
        ASSERT_EQ(overviews.size(), expected.size());
        for (int i = 0; i < overviews.size(); ++i) {
            const QJsonArray expectedSize = expected.at(i).toObject().value(QStringLiteral("size")).toArray();
            EXPECT_EQ(overviews.at(i).toObject().value(QStringLiteral("width")).toInt(), expectedSize.at(0).toInt());
            EXPECT_EQ(overviews.at(i).toObject().value(QStringLiteral("height")).toInt(),
                      expectedSize.at(1).toInt());
        }
        EXPECT_EQ(report.value(QStringLiteral("overviewFactors")).toArray().size(), expected.size());
        EXPECT_TRUE(report.value(QStringLiteral("recommendedOverviewFactors")).isArray());
        EXPECT_TRUE(report.value(QStringLiteral("recommendedPyramidReady")).isBool());
        EXPECT_TRUE(report.value(QStringLiteral("overviewFilePath")).isString());
        EXPECT_FALSE(report.contains(QStringLiteral("benchmark")));
    }
    EXPECT_EQ(overviewReport(m_viewer, 0, false).value(QStringLiteral("overviews")).toArray().size(), 3);
    EXPECT_TRUE(overviewReport(m_viewer, 1, false).value(QStringLiteral("overviews")).toArray().isEmpty());
}

TEST_F(RasterDiagnostics, OverviewBenchmarkReadsFortyWindowsWithTheCacheOff)
{
    const QString pyramid = makeRaster(QStringLiteral("pyramid.tif"), 1000, 600);
    ASSERT_TRUE(runTool(QStringLiteral("gdaladdo"),
                        {QStringLiteral("-q"), pyramid, QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("8")}));
    add(makeRaster(QStringLiteral("plain.tif"), 1000, 600));
    add(pyramid);
    for (int index = 0; index < 2; ++index) {
        GisLayerGdalRaster* layer = rasterAt(index);
        ASSERT_NE(layer, nullptr);
        // Fill the cache first: the benchmark must leave it empty and switched back on.
        tileCacheReport(m_viewer, index, true, false);
        ASSERT_GT(layer->provider().memoryTileCacheStats().itemCount, 0);
        const bool wasEnabled = layer->provider().memoryTileCacheEnabled();

        const QJsonObject report = overviewReport(m_viewer, index, true);
        const QJsonObject benchmark = report.value(QStringLiteral("benchmark")).toObject();
        ASSERT_FALSE(benchmark.isEmpty());
        EXPECT_TRUE(benchmark.value(QStringLiteral("valid")).toBool());
        EXPECT_EQ(benchmark.value(QStringLiteral("passes")).toInt(), 40);
        EXPECT_EQ(benchmark.value(QStringLiteral("targetWidth")).toInt(), 128);
        EXPECT_EQ(benchmark.value(QStringLiteral("targetHeight")).toInt(), 64);
        EXPECT_EQ(benchmark.value(QStringLiteral("errorMessage")).toString(), QString());
        EXPECT_GE(benchmark.value(QStringLiteral("elapsedMs")).toDouble(-1.0), 0.0);
        const int selected = benchmark.value(QStringLiteral("selectedOverview")).toInt(-9);
        if (index == 0)
            EXPECT_GE(selected, 0); // 1000 pixels onto 128: an overview serves
        else
            EXPECT_EQ(selected, -1); // no overviews: full resolution
        EXPECT_EQ(layer->provider().memoryTileCacheEnabled(), wasEnabled);
        EXPECT_EQ(layer->provider().memoryTileCacheStats().itemCount, 0);
    }
}

TEST_F(RasterDiagnostics, TileCacheBenchmarkFillsTheCacheOnTheFirstPass)
{
    add(makeRaster(QStringLiteral("odd.tif"), 1003, 601));
    QJsonObject report = tileCacheReport(m_viewer, 0, false, false);
    EXPECT_FALSE(report.contains(QStringLiteral("benchmark")));
    EXPECT_EQ(report.value(QStringLiteral("width")).toInt(), 1003);
    EXPECT_EQ(report.value(QStringLiteral("height")).toInt(), 601);
    EXPECT_EQ(report.value(QStringLiteral("overviewCount")).toInt(), 0);
    EXPECT_EQ(report.value(QStringLiteral("itemCount")).toInt(), 0);

    report = tileCacheReport(m_viewer, 0, true, false);
    const QJsonObject benchmark = report.value(QStringLiteral("benchmark")).toObject();
    EXPECT_EQ(benchmark.value(QStringLiteral("tileCount")).toInt(), 32);
    EXPECT_EQ(benchmark.value(QStringLiteral("firstPassHits")).toInt(), 0);
    EXPECT_EQ(benchmark.value(QStringLiteral("secondPassHits")).toInt(), 32);
    EXPECT_EQ(benchmark.value(QStringLiteral("firstPassOverviewLevel")).toInt(), -1);
    EXPECT_EQ(benchmark.value(QStringLiteral("secondPassOverviewLevel")).toInt(), -1);
    EXPECT_TRUE(benchmark.value(QStringLiteral("firstPassMs")).isDouble());
    EXPECT_TRUE(benchmark.value(QStringLiteral("secondPassMs")).isDouble());
    EXPECT_TRUE(benchmark.value(QStringLiteral("valid")).toBool());
    EXPECT_EQ(benchmark.value(QStringLiteral("errorMessage")).toString(), QString());
    EXPECT_TRUE(report.value(QStringLiteral("enabled")).toBool());
    EXPECT_EQ(report.value(QStringLiteral("itemCount")).toInt(), 32);
    EXPECT_EQ(report.value(QStringLiteral("usedPixelCost")).toInt(), 32 * 256 * 256);
    EXPECT_GT(report.value(QStringLiteral("maxPixelCost")).toInt(), 0);
    EXPECT_GT(report.value(QStringLiteral("maxItemPixelCost")).toInt(), 0);

    // Clearing first empties the cache also without a benchmark.
    report = tileCacheReport(m_viewer, 0, false, true);
    EXPECT_EQ(report.value(QStringLiteral("itemCount")).toInt(), 0);
}

TEST_F(RasterDiagnostics, TinyRastersGiveValidReports)
{
    const struct {
        QString name;
        int width;
        int height;
        int tiles;
    } cases[] = {{QStringLiteral("five.tif"), 5, 3, 15}, {QStringLiteral("one.tif"), 1, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        add(makeRaster(c.name, c.width, c.height));
        const QJsonObject report = tileCacheReport(m_viewer, 0, true, true);
        const QJsonObject benchmark = report.value(QStringLiteral("benchmark")).toObject();
        EXPECT_EQ(benchmark.value(QStringLiteral("tileCount")).toInt(), c.tiles);
        EXPECT_TRUE(benchmark.value(QStringLiteral("valid")).toBool())
            << benchmark.value(QStringLiteral("errorMessage")).toString().toStdString();
        EXPECT_EQ(benchmark.value(QStringLiteral("secondPassHits")).toInt(), c.tiles);
        const QJsonObject overview = overviewReport(m_viewer, 0, true);
        EXPECT_TRUE(overview.value(QStringLiteral("benchmark")).toObject().value(QStringLiteral("valid")).toBool());
    }
}

TEST_F(RasterDiagnostics, WorldFileTransformMapsPixelsBothWays)
{
    // Georeferenced only by its world file: pixel size 10, -10, upper-left centre (1000, 2000).
    const QString file = makeRaster(QStringLiteral("world.tif"), 30, 20,
                                    {QStringLiteral("-co"), QStringLiteral("PROFILE=BASELINE"), QStringLiteral("-co"),
                                     QStringLiteral("TFW=YES"), QStringLiteral("-a_ullr"), QStringLiteral("995"),
                                     QStringLiteral("2005"), QStringLiteral("1295"), QStringLiteral("1805")});
    ASSERT_TRUE(QFile::exists(path(QStringLiteral("world.tfw"))));
    add(file);
    const QJsonArray geoTransform = gdalInfo(file).value(QStringLiteral("geoTransform")).toArray();
    ASSERT_EQ(geoTransform.size(), 6);

    const QJsonObject report = transformReport(m_viewer, 0, 2.0, 3.0);
    EXPECT_EQ(report.value(QStringLiteral("path")).toString(), file);
    EXPECT_EQ(report.value(QStringLiteral("width")).toInt(), 30);
    EXPECT_EQ(report.value(QStringLiteral("height")).toInt(), 20);
    EXPECT_EQ(report.value(QStringLiteral("epsgCode")).toInt(), 0);
    EXPECT_EQ(report.value(QStringLiteral("pixelSizeX")).toDouble(), geoTransform.at(1).toDouble());
    EXPECT_EQ(report.value(QStringLiteral("pixelSizeY")).toDouble(), geoTransform.at(5).toDouble());
    EXPECT_EQ(report.value(QStringLiteral("rotationY")).toDouble(), 0.0);
    EXPECT_EQ(report.value(QStringLiteral("rotationX")).toDouble(), 0.0);
    EXPECT_EQ(report.value(QStringLiteral("upperLeftCenterX")).toDouble(),
              geoTransform.at(0).toDouble() + geoTransform.at(1).toDouble() / 2.0);
    EXPECT_EQ(report.value(QStringLiteral("upperLeftCenterY")).toDouble(),
              geoTransform.at(3).toDouble() + geoTransform.at(5).toDouble() / 2.0);
    EXPECT_EQ(report.value(QStringLiteral("upperLeftCenterX")).toDouble(), 1000.0);
    EXPECT_EQ(report.value(QStringLiteral("upperLeftCenterY")).toDouble(), 2000.0);
    EXPECT_EQ(report.value(QStringLiteral("pixelX")).toDouble(), 2.0);
    EXPECT_EQ(report.value(QStringLiteral("pixelY")).toDouble(), 3.0);
    EXPECT_EQ(report.value(QStringLiteral("worldX")).toDouble(), 1020.0);
    EXPECT_EQ(report.value(QStringLiteral("worldY")).toDouble(), 1970.0);
    EXPECT_DOUBLE_EQ(report.value(QStringLiteral("reversePixelX")).toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(report.value(QStringLiteral("reversePixelY")).toDouble(), 3.0);

    // Fractional and non-finite pixel positions: non-finite numbers are written as null.
    const QJsonObject corner = transformReport(m_viewer, 0, -0.5, -0.5);
    EXPECT_EQ(corner.value(QStringLiteral("worldX")).toDouble(), 995.0);
    EXPECT_EQ(corner.value(QStringLiteral("worldY")).toDouble(), 2005.0);
    const QJsonObject nan = transformReport(m_viewer, 0, std::nan(""), 1.0);
    EXPECT_TRUE(nan.value(QStringLiteral("worldX")).isNull());
    EXPECT_TRUE(nan.value(QStringLiteral("pixelX")).isNull());
}

TEST_F(RasterDiagnostics, TinyDeterminantLeavesTheReverseOut)
{
    // Pixels of 1e-7 by 1e-7: GDAL opens it, the determinant is 1e-14.
    add(makeRaster(QStringLiteral("tiny.tif"), 10, 10,
                   {QStringLiteral("-a_ullr"), QStringLiteral("0"), QStringLiteral("0.000001"),
                    QStringLiteral("0.000001"), QStringLiteral("0")}));
    const QJsonObject report = transformReport(m_viewer, 0, 2.0, 3.0);
    EXPECT_TRUE(report.contains(QStringLiteral("worldX")));
    EXPECT_FALSE(report.contains(QStringLiteral("reversePixelX")));
    EXPECT_FALSE(report.contains(QStringLiteral("reversePixelY")));
}

TEST_F(RasterDiagnostics, LayersOfAnotherKindAnswerEmptyObjects)
{
    const QString geoJson = path(QStringLiteral("points.geojson"));
    QFile file(geoJson);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)"
               R"("geometry":{"type":"Point","coordinates":[1,2]}}]})");
    file.close();
    add(geoJson);
    add(makeRaster(QStringLiteral("grid.tif"), 16, 8));
    std::vector<wchar_t> buffer(64, L'#');
    const int capacity = static_cast<int>(buffer.size());
    // Vector layer at 1, raster at 0, nothing at 2 and -1.
    const struct {
        int index;
        bool raster;
        bool xyz;
    } rows[] = {{1, false, false}, {2, false, false}, {-1, false, false}, {0, true, false}};
    for (const auto& row : rows) {
        EXPECT_EQ(VantrelViewer_GetRasterOverviewDiagnosticsJson(m_viewer, row.index, true, buffer.data(), capacity)
                      == 2,
                  !row.raster);
        EXPECT_EQ(VantrelViewer_GetRasterTileCacheDiagnosticsJson(m_viewer, row.index, true, true, buffer.data(),
                                                                  capacity)
                      == 2,
                  !row.raster);
        EXPECT_EQ(VantrelViewer_GetRasterWorldTransformJson(m_viewer, row.index, 1, 1, buffer.data(), capacity) == 2,
                  !row.raster);
        EXPECT_EQ(VantrelViewer_GetXyzLayerDiagnosticsJson(m_viewer, row.index, buffer.data(), capacity), 2);
        EXPECT_EQ(std::wstring(buffer.data()), L"{}");
    }
    // The caller-buffer rule holds for reports too: a null buffer asks for the length.
    const int length = VantrelViewer_GetRasterOverviewDiagnosticsJson(m_viewer, 0, false, nullptr, 0);
    std::vector<wchar_t> exact(static_cast<size_t>(length) + 1);
    EXPECT_EQ(VantrelViewer_GetRasterOverviewDiagnosticsJson(m_viewer, 0, false, exact.data(), length + 1), length);
    EXPECT_EQ(static_cast<int>(std::wcslen(exact.data())), length);
}

TEST_F(RasterDiagnostics, XyzReportKeepsTileKeysOut)
{
    LoopbackHttpServer server([](const QByteArray&, const QByteArray&, QTcpSocket& socket) {
        LoopbackHttpServer::reply(socket, 404, QByteArray(), QByteArray());
        return true;
    });
    const QString url =
        server.url(QStringLiteral("/tiles/{z}/{x}/{y}.png")).toString() + QStringLiteral("?key=SECRET&style=dark");
    const std::wstring wideUrl = wide(url);
    ASSERT_EQ(VantrelViewer_AddXyzLayer(m_viewer, L"Keyed", wideUrl.c_str(), 0, 19, 256, nullptr, false, nullptr), 0);

    std::vector<wchar_t> buffer(16384);
    ASSERT_GT(VantrelViewer_GetXyzLayerDiagnosticsJson(m_viewer, 0, buffer.data(), static_cast<int>(buffer.size())),
              2);
    const QString text = QString::fromWCharArray(buffer.data());
    EXPECT_FALSE(text.contains(QStringLiteral("SECRET"))) << text.toStdString();
    const QString reported = xyzReport(m_viewer, 0).value(QStringLiteral("urlTemplate")).toString();
    EXPECT_EQ(reported, QString(url).replace(QStringLiteral("key=SECRET"), QStringLiteral("key=***")));
    VantrelViewer_ClearLayers(m_viewer);
    Vantrel::Formats::Raster::Xyz::XyzTileProvider::waitForTileDownloads();
}

TEST_F(RasterDiagnostics, XyzCountersFollowTheTileProvider)
{
    QImage tile(256, 256, QImage::Format_ARGB32);
    tile.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    tile.save(&pngBuffer, "PNG");
    LoopbackHttpServer server([&png](const QByteArray&, const QByteArray&, QTcpSocket& socket) {
        LoopbackHttpServer::reply(socket, 200, png, "Content-Type: image/png\r\n");
        return true;
    });
    const QString url = server.url(QStringLiteral("/tiles/{z}/{x}/{y}.png")).toString();
    const std::wstring wideUrl = wide(url);
    ASSERT_EQ(VantrelViewer_AddXyzLayer(m_viewer, L"Cyan", wideUrl.c_str(), 2, 17, 256, nullptr, false, nullptr), 0);
    auto* layer = dynamic_cast<Vantrel::Formats::Raster::Xyz::GisLayerXYZ*>(
        static_cast<GisViewer*>(m_viewer)->mapLayerAt(0));
    ASSERT_NE(layer, nullptr);

    const QJsonObject before = xyzReport(m_viewer, 0);
    EXPECT_EQ(before.value(QStringLiteral("name")).toString(), QStringLiteral("Cyan"));
    EXPECT_EQ(before.value(QStringLiteral("urlTemplate")).toString(), url);
    EXPECT_EQ(before.value(QStringLiteral("tileSize")).toInt(), 256);
    EXPECT_EQ(before.value(QStringLiteral("minZoom")).toInt(), 2);
    EXPECT_EQ(before.value(QStringLiteral("maxZoom")).toInt(), 17);
    EXPECT_FALSE(before.value(QStringLiteral("localCacheEnabled")).toBool());
    EXPECT_TRUE(before.value(QStringLiteral("cacheDirectory")).isString());
    const char* counters[] = {"memoryHits",         "memoryMisses",    "diskHits",         "diskMisses",
                              "downloadsStarted",   "downloadsSucceeded", "downloadsFailed", "bytesDownloaded",
                              "downloadMs",         "diskReadMs",      "decodeMs",         "networkQueueDepth",
                              "maxNetworkQueueDepth"};
    for (const char* key : counters)
        EXPECT_TRUE(before.value(QLatin1String(key)).isDouble()) << key;

    const double started = before.value(QStringLiteral("downloadsStarted")).toDouble();
    const double succeeded = before.value(QStringLiteral("downloadsSucceeded")).toDouble();
    const double bytes = before.value(QStringLiteral("bytesDownloaded")).toDouble();
    EXPECT_FALSE(layer->provider().readTile(3, 1, 2).isNull());
    const QJsonObject after = xyzReport(m_viewer, 0);
    // Renders of the viewer may fetch tiles of their own meanwhile: at least ours counts.
    EXPECT_GE(after.value(QStringLiteral("downloadsStarted")).toDouble(), started + 1);
    EXPECT_GE(after.value(QStringLiteral("downloadsSucceeded")).toDouble(), succeeded + 1);
    EXPECT_GE(after.value(QStringLiteral("bytesDownloaded")).toDouble(), bytes + png.size());
    EXPECT_EQ(after.value(QStringLiteral("downloadsFailed")).toDouble(), 0.0);
    const auto snapshot = layer->provider().diagnosticsSnapshot();
    EXPECT_LE(after.value(QStringLiteral("memoryMisses")).toDouble(), static_cast<double>(snapshot.memoryMisses));
    EXPECT_GE(after.value(QStringLiteral("maxNetworkQueueDepth")).toDouble(),
              after.value(QStringLiteral("networkQueueDepth")).toDouble());

    // A WMS layer belongs to the family; a raster diagnostics call on it does not apply.
    const std::wstring wms = wide(server.url(QStringLiteral("/wms")).toString());
    ASSERT_EQ(VantrelViewer_AddWmsLayer(m_viewer, L"Wms", wms.c_str(), L"roads", nullptr, nullptr, nullptr, nullptr,
                                        true, 0, 19, 256, nullptr, false, nullptr),
              0);
    EXPECT_EQ(xyzReport(m_viewer, 0).value(QStringLiteral("name")).toString(), QStringLiteral("Wms"));
    std::vector<wchar_t> buffer(8);
    EXPECT_EQ(VantrelViewer_GetRasterOverviewDiagnosticsJson(m_viewer, 0, false, buffer.data(), 8), 2);
    VantrelViewer_ClearLayers(m_viewer);
    Vantrel::Formats::Raster::Xyz::XyzTileProvider::waitForTileDownloads();
}

namespace {

// The layer information of position 0.
QJsonObject layerInfo(void* viewer)
{
    std::vector<wchar_t> buffer(16384);
    return parsed(buffer, VantrelViewer_GetLayerInfoJson(viewer, 0, buffer.data(), static_cast<int>(buffer.size())));
}

} // namespace

// A six-band scene cut part way (as gdal_translate writes one, in strips)
// loads through the C functions, draws, and its layer information says what
// did not read in the library's words with GDAL's reason, the same after the
// draws; one whose first block does not read is refused. No GDAL line reaches
// the console.
TEST_F(RasterDiagnostics, CutSceneLoadsWhatReadsOrIsRefused)
{
    const QString source = path(QStringLiteral("scene-source.tif"));
    ASSERT_TRUE(runTool(QStringLiteral("gdal_create"),
                        {QStringLiteral("-q"), QStringLiteral("-outsize"), QStringLiteral("349"),
                         QStringLiteral("352"), QStringLiteral("-bands"), QStringLiteral("6"),
                         QStringLiteral("-burn"), QStringLiteral("120"), QStringLiteral("-a_srs"),
                         QStringLiteral("EPSG:32725"), QStringLiteral("-a_ullr"), QStringLiteral("288776"),
                         QStringLiteral("9120761"), QStringLiteral("298722"), QStringLiteral("9110729"), source}));
    const QString words = QStringLiteral("GDAL RasterIO failed. ");
    for (const bool behindHeader : {false, true}) {
        SCOPED_TRACE(behindHeader);
        const QString file = path(behindHeader ? QStringLiteral("header.tif") : QStringLiteral("cut.tif"));
        ASSERT_TRUE(runTool(QStringLiteral("gdal_translate"),
                            {QStringLiteral("-q"), QStringLiteral("-co"), QStringLiteral("INTERLEAVE=PIXEL"), source,
                             file}));
        qint64 length = QFileInfo(file).size() * 3 / 10;
        if (behindHeader) {
            GDALDataset* dataset = GDALDataset::Open(file.toLocal8Bit().constData(), GDAL_OF_RASTER);
            ASSERT_NE(dataset, nullptr);
            length = QByteArray(dataset->GetRasterBand(1)->GetMetadataItem("BLOCK_OFFSET_0_0", "TIFF")).toLongLong() + 16;
            GDALClose(dataset);
        }
        ASSERT_TRUE(QFile::resize(file, length));

        void* viewer = VantrelViewer_Create(256, 256);
        Vantrel::Formats::Tests::ConsoleCapture console;
        const bool loaded =
            VantrelViewer_AddLayerFileWithOptionsJson(viewer, wide(file).c_str(), L"{\"prepareRasterOverviews\":false}");
        QString readError;
        if (loaded) {
            readError = layerInfo(viewer).value(QStringLiteral("readError")).toString();
            QElapsedTimer drawing;
            drawing.start();
            while (drawing.elapsed() < 1500)
                VantrelViewer_ProcessEvents();
        }
        const QString printed = console.finish();
        EXPECT_EQ(loaded, !behindHeader);
        if (loaded) {
            EXPECT_TRUE(readError.startsWith(words)) << readError.toStdString();
            EXPECT_GT(readError.size(), words.size());
            EXPECT_EQ(layerInfo(viewer).value(QStringLiteral("readError")).toString(), readError);
        }
        EXPECT_FALSE(printed.contains(QStringLiteral("ERROR "))) << printed.toStdString();
        VantrelViewer_Destroy(viewer);
        VantrelViewer_ProcessEvents();
    }
}
