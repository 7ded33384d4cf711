#include "ai/interop/PrithviTask.h"
#include "ai/interop/VantrelAI.h"

#include "support/ai/interop/PrithviTestFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gdal.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

namespace PrithviTesting = Vantrel::AI::Testing;

// 13-band values (band 0-based): band 3 (channel 1) against band 9 (channel 3) decides
// water; water where x < 150, a tie (not water) from row 200 down.
double prithviValue13(int band, int x, int y)
{
    if (band == 2)
        return y >= 200 ? 500.0 : (x < 150 ? 900.0 : 300.0);
    if (band == 8)
        return 500.0;
    return 100.0 + band;
}

// Invalid samples of the 13-band raster: in selected bands 12 and 2, and (not masking)
// in band 1, which is not selected.
double prithviValue13Invalid(int band, int x, int y)
{
    if (band == 11 && x == 10 && y == 10)
        return -1.0;
    if (band == 1 && x == 20 && y == 20)
        return std::numeric_limits<double>::quiet_NaN();
    if (band == 12 && x == 30 && y == 30)
        return std::numeric_limits<double>::infinity();
    if (band == 3 && x == 40 && y == 40)
        return 7.0; // band 4's NoData value
    if (band == 0 && x == 50 && y == 50)
        return -5.0;
    return prithviValue13(band, x, y);
}

std::vector<std::int32_t> prithviReadInts(const QString& path, int band = 1)
{
    std::vector<std::int32_t> values;
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds)
        return values;
    const int w = GDALGetRasterXSize(ds);
    const int h = GDALGetRasterYSize(ds);
    values.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    if (GDALRasterIO(GDALGetRasterBand(ds, band), GF_Read, 0, 0, w, h, values.data(), w, h, GDT_Int32, 0, 0) != CE_None)
        values.clear();
    GDALClose(ds);
    return values;
}

class PrithviTask : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        GDALAllRegister();
        s_dir = new QTemporaryDir;
        PrithviTesting::prithviWritePackage(shared("package"));
        PrithviTesting::DynamicWorldTestGrid grid;
        grid.epsg = 32633;
        ASSERT_TRUE(PrithviTesting::writeDynamicWorldRaster(shared("s2.tif"), 300, 224, 13, GDT_Float32,
                                                            prithviValue13Invalid, grid));
        GDALDatasetH ds = GDALOpen(shared("s2.tif").toUtf8().constData(), GA_Update);
        ASSERT_NE(ds, nullptr);
        GDALSetRasterNoDataValue(GDALGetRasterBand(ds, 4), 7.0);
        GDALClose(ds);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    static QString shared(const char* name) { return s_dir->filePath(QString::fromLatin1(name)); }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    QJsonObject run(const QString& raster, const QString& package, const QJsonObject& extra = {})
    {
        QJsonObject request{{QStringLiteral("task"), QStringLiteral("prithvi-flood")},
                            {QStringLiteral("rasterPath"), raster},
                            {QStringLiteral("modelPackagePath"), package},
                            {QStringLiteral("intraOpThreads"), 1}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            request.insert(it.key(), it.value());
        return m_runner.run(request);
    }
    std::string failure(const QString& raster, const QString& package, const QJsonObject& extra = {})
    {
        const QJsonObject status = run(raster, package, extra);
        EXPECT_EQ(PrithviTesting::buildingTaskState(status), QStringLiteral("failed"));
        return PrithviTesting::buildingTaskError(status);
    }

    static QTemporaryDir* s_dir;
    QTemporaryDir m_dir;
    PrithviTesting::BuildingTaskRunner m_runner;
};

QTemporaryDir* PrithviTask::s_dir = nullptr;

} // namespace

TEST_F(PrithviTask, TileOriginsCoverTheAxisWithTheLastTileFlush)
{
    const QList<QPair<int, QList<int>>> cases{{224, {0}},
                                              {225, {0, 1}},
                                              {300, {0, 76}},
                                              {416, {0, 192}},
                                              {417, {0, 192, 193}},
                                              {608, {0, 192, 384}},
                                              {1000, {0, 192, 384, 576, 768, 776}}};
    for (const auto& entry : cases)
        EXPECT_EQ(Vantrel::AI::tileOrigins(entry.first), entry.second) << entry.first;
}

TEST_F(PrithviTask, MapsWaterFromThirteenBands)
{
    const QJsonObject status = run(shared("s2.tif"), shared("package"), {{QStringLiteral("provider"), QStringLiteral("AUTO")}});
    ASSERT_EQ(PrithviTesting::buildingTaskState(status), QStringLiteral("completed"))
        << PrithviTesting::buildingTaskError(status);
    EXPECT_EQ(status.value(QStringLiteral("percent")).toInt(), 100);
    const QJsonObject document = m_runner.result();
    EXPECT_EQ(document.keys(), PrithviTesting::prithviResultKeys());
    const QString classes = document.value(QStringLiteral("rasterPath")).toString();
    const QDir workspace = QFileInfo(classes).dir();
    EXPECT_EQ(QFileInfo(classes).fileName(), QStringLiteral("classes.tif"));
    EXPECT_EQ(document.value(QStringLiteral("previewPath")).toString(), workspace.filePath(QStringLiteral("flood-rgba.tif")));
    EXPECT_EQ(document.value(QStringLiteral("sourcePreviewPath")).toString(),
              workspace.filePath(QStringLiteral("source-rgb.tif")));
    EXPECT_EQ(document.value(QStringLiteral("vectorPath")).toString(), workspace.filePath(QStringLiteral("water.gpkg")));
    EXPECT_EQ(document.value(QStringLiteral("sourceRasterPath")).toString(), shared("s2.tif"));
    EXPECT_EQ(document.value(QStringLiteral("task")).toString(), QStringLiteral("prithvi-flood"));
    EXPECT_EQ(document.value(QStringLiteral("tiles")).toInt(), 2);
    EXPECT_EQ(document.value(QStringLiteral("provider")).toString(), QStringLiteral("CPU"));
    EXPECT_EQ(document.value(QStringLiteral("width")).toInt(), 300);
    EXPECT_EQ(document.value(QStringLiteral("height")).toInt(), 224);
    EXPECT_EQ(document.value(QStringLiteral("interpretation")).toString(),
              QStringLiteral("Surface water / flood; permanent water is included."));

    const QJsonObject provenance = document.value(QStringLiteral("provenance")).toObject();
    const QJsonArray bands{2, 3, 4, 9, 12, 13};
    EXPECT_EQ(provenance.value(QStringLiteral("sourceBandIndices")).toArray(), bands);
    EXPECT_EQ(provenance.value(QStringLiteral("modelId")).toString(), QStringLiteral("ibm-nasa-prithvi-eo2-300m-tl-sen1floods11"));
    EXPECT_EQ(provenance.value(QStringLiteral("modelRevision")).toString(), QStringLiteral("contract-5"));
    EXPECT_EQ(provenance.value(QStringLiteral("locationOrder")).toString(), QStringLiteral("latitude,longitude"));
    const QJsonObject execution = provenance.value(QStringLiteral("execution")).toObject();
    EXPECT_EQ(execution.value(QStringLiteral("sdkVersion")).toString(), QStringLiteral("1.5.38"));
    EXPECT_EQ(execution.value(QStringLiteral("options")).toObject().value(QStringLiteral("inputBands")).toArray(), bands);
    EXPECT_EQ(execution.value(QStringLiteral("source")).toObject().value(QStringLiteral("path")).toString(), shared("s2.tif"));

    // Tile origins as pixel offsets; the centres as gdaltransform puts them in WGS 84.
    const QJsonArray locations = provenance.value(QStringLiteral("tileLocations")).toArray();
    ASSERT_EQ(locations.size(), 2);
    QByteArray points;
    for (int i = 0; i < 2; ++i) {
        const QJsonObject entry = locations.at(i).toObject();
        EXPECT_EQ(entry.value(QStringLiteral("row")).toInt(), 0);
        EXPECT_EQ(entry.value(QStringLiteral("column")).toInt(), i == 0 ? 0 : 76);
        const double x = 500000.0 + (entry.value(QStringLiteral("column")).toInt() + 112.0) * 10.0;
        const double y = 5200000.0 - 112.0 * 10.0;
        points += QByteArray::number(x, 'f', 3) + ' ' + QByteArray::number(y, 'f', 3) + '\n';
    }
    QProcess tool;
    tool.start(QStringLiteral("gdaltransform"), {QStringLiteral("-s_srs"), QStringLiteral("EPSG:32633"),
                                                  QStringLiteral("-t_srs"), QStringLiteral("EPSG:4326")});
    ASSERT_TRUE(tool.waitForStarted());
    tool.write(points);
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(-1));
    const QList<QByteArray> lines = tool.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QList<QByteArray> parts = lines.at(i).simplified().split(' ');
        ASSERT_GE(parts.size(), 2);
        const QJsonObject entry = locations.at(i).toObject();
        EXPECT_NEAR(entry.value(QStringLiteral("longitude")).toDouble(), parts.at(0).toDouble(), 1e-9);
        EXPECT_NEAR(entry.value(QStringLiteral("latitude")).toDouble(), parts.at(1).toDouble(), 1e-9);
    }

    // Water where channel 1 beats channel 3, ties not water, -1 where a selected band is invalid.
    const std::vector<std::int32_t> codes = prithviReadInts(classes);
    ASSERT_EQ(codes.size(), 300u * 224u);
    qint64 counts[2] = {0, 0};
    for (int y = 0; y < 224; ++y) {
        for (int x = 0; x < 300; ++x) {
            const bool invalid = (x == 10 && y == 10) || (x == 20 && y == 20) || (x == 30 && y == 30)
                                 || (x == 40 && y == 40);
            const int expected = invalid ? -1 : (y < 200 && x < 150 ? 1 : 0);
            const std::int32_t code = codes[static_cast<size_t>(y) * 300 + static_cast<size_t>(x)];
            ASSERT_EQ(code, expected) << x << "," << y;
            if (code >= 0)
                ++counts[code];
        }
    }
    EXPECT_EQ(document.value(QStringLiteral("classPixels")).toArray(), (QJsonArray{counts[0], counts[1]}));
    const std::vector<std::int32_t> alpha = prithviReadInts(document.value(QStringLiteral("previewPath")).toString(), 4);
    ASSERT_EQ(alpha.size(), 300u * 224u);
    EXPECT_EQ(alpha[10 * 300 + 10], 0);
    EXPECT_EQ(alpha[50 * 300 + 50], 255);

    QByteArray info;
    ASSERT_TRUE(PrithviTesting::runDynamicWorldTool(QStringLiteral("gdalinfo"), {classes}, &info));
    EXPECT_TRUE(info.contains("NoData Value=-1")) << info.constData();
    // The execution record travels in the class raster's metadata.
    EXPECT_TRUE(info.contains("VANTREL_PROVENANCE=")) << info.constData();
    EXPECT_TRUE(info.contains("ibm-nasa-prithvi-eo2-300m-tl-sen1floods11")) << info.constData();
    ASSERT_TRUE(PrithviTesting::runDynamicWorldTool(
        QStringLiteral("ogrinfo"), {QStringLiteral("-so"), document.value(QStringLiteral("vectorPath")).toString(),
                                    QStringLiteral("water_predictions")},
        &info));
    EXPECT_TRUE(info.contains("class_id: Integer64")) << info.constData();
    EXPECT_TRUE(info.contains("class_name: String")) << info.constData();
    EXPECT_EQ(document.value(QStringLiteral("polygons")).toInteger(), 1);
}

TEST_F(PrithviTask, SixBandsOneTile)
{
    PrithviTesting::DynamicWorldTestGrid grid;
    grid.epsg = 32633;
    ASSERT_TRUE(PrithviTesting::writeDynamicWorldRaster(
        path("six.tif"), 224, 224, 6, GDT_Float32,
        [](int band, int x, int) { return band == 1 ? (x < 100 ? 2.0 : 1.0) : (band == 3 ? 1.5 : 3.0); }, grid));
    const QJsonObject status = run(path("six.tif"), shared("package"));
    ASSERT_EQ(PrithviTesting::buildingTaskState(status), QStringLiteral("completed"))
        << PrithviTesting::buildingTaskError(status);
    const QJsonObject document = m_runner.result();
    EXPECT_EQ(document.value(QStringLiteral("tiles")).toInt(), 1);
    const QJsonObject provenance = document.value(QStringLiteral("provenance")).toObject();
    EXPECT_EQ(provenance.value(QStringLiteral("sourceBandIndices")).toArray(), (QJsonArray{1, 2, 3, 4, 5, 6}));
    const QJsonArray locations = provenance.value(QStringLiteral("tileLocations")).toArray();
    ASSERT_EQ(locations.size(), 1);
    EXPECT_EQ(locations.at(0).toObject().value(QStringLiteral("column")).toInt(), 0);
    EXPECT_EQ(document.value(QStringLiteral("classPixels")).toArray(), (QJsonArray{124 * 224, 100 * 224}));
}

TEST_F(PrithviTask, RefusesSizesAndBandCountsBeforeThePackageOpens)
{
    const std::string message =
        "Prithvi requires 6 selected or 13 Sentinel-2 bands, dimensions >=224, within the pixel budget.";
    struct Case
    {
        const char* name;
        int width;
        int height;
        int bands;
    };
    for (const Case& c : {Case{"narrow.tif", 223, 224, 6}, Case{"large.tif", 4097, 4096, 6},
                          Case{"twelve.tif", 224, 224, 12}}) {
        ASSERT_TRUE(PrithviTesting::writeDynamicWorldRaster(path(c.name), c.width, c.height, c.bands, GDT_Float32, {}));
        EXPECT_EQ(failure(path(c.name), path("no-package")), message) << c.name;
    }
    EXPECT_EQ(failure(path("missing.tif"), shared("package")), "Cannot open Prithvi source raster.");
}

TEST_F(PrithviTask, RefusesRastersWithoutUsableLocations)
{
    // No projection at all.
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path("bare.tif").toUtf8().constData(), 224, 224, 6,
                                 GDT_Float32, nullptr);
    ASSERT_NE(ds, nullptr);
    double transform[6] = {0.0, 1.0, 0.0, 0.0, 0.0, -1.0};
    GDALSetGeoTransform(ds, transform);
    GDALClose(ds);
    EXPECT_EQ(failure(path("bare.tif"), shared("package")), "Cannot construct Prithvi location CRS.");

    // A UTM grid far outside its zone: the centre does not transform.
    PrithviTesting::DynamicWorldTestGrid far;
    far.epsg = 32633;
    far.transform = {5.0e7, 10.0, 0.0, 5200000.0, 0.0, -10.0};
    ASSERT_TRUE(PrithviTesting::writeDynamicWorldRaster(path("far.tif"), 224, 224, 6, GDT_Float32,
                                                        [](int, int, int) { return 1.0; }, far));
    EXPECT_EQ(failure(path("far.tif"), shared("package")), "Cannot derive Prithvi tile latitude/longitude.");
}

TEST_F(PrithviTask, RefusesOtherModelContracts)
{
    const std::string message = "Unsupported Prithvi image/location model contract.";
    PrithviTesting::PrithviTestContract otherId;
    otherId.id = QStringLiteral("other-flood-model");
    PrithviTesting::PrithviTestContract otherName;
    otherName.locationName = QStringLiteral("coords");
    PrithviTesting::PrithviTestContract flatShape;
    flatShape.locationShape = {2};
    int index = 0;
    for (const auto& contract : {otherId, otherName, flatShape}) {
        const QString folder = path("contract") + QString::number(index++);
        PrithviTesting::prithviWritePackage(folder, "prithvi.onnx", contract);
        EXPECT_EQ(failure(shared("s2.tif"), folder), message) << index;
    }
    PrithviTesting::prithviWritePackage(path("tampered"));
    ASSERT_TRUE(PrithviTesting::tamperBuildingPackageModel(path("tampered")));
    EXPECT_EQ(failure(shared("s2.tif"), path("tampered")), "Model package failed integrity validation.");
}

TEST_F(PrithviTask, ProviderAndLogitChecks)
{
    EXPECT_EQ(failure(shared("s2.tif"), shared("package"), {{QStringLiteral("provider"), QStringLiteral("directml")}}),
              "Unsupported task provider.");
    const QJsonObject status = run(shared("s2.tif"), shared("package"), {{QStringLiteral("provider"), QStringLiteral("Cpu")}});
    EXPECT_EQ(PrithviTesting::buildingTaskState(status), QStringLiteral("completed"));

    PrithviTesting::prithviWritePackage(path("one-channel"), "prithvi_one_channel.onnx");
    EXPECT_EQ(failure(shared("s2.tif"), path("one-channel")), "Unexpected Prithvi logits layout.");
    PrithviTesting::prithviWritePackage(path("nonfinite"), "prithvi_nonfinite.onnx");
    EXPECT_EQ(failure(shared("s2.tif"), path("nonfinite")), "Nonfinite Prithvi logits.");
}

TEST_F(PrithviTask, CancelDuringTheTilePhase)
{
    PrithviTesting::DynamicWorldTestGrid grid;
    grid.epsg = 32633;
    ASSERT_TRUE(PrithviTesting::writeDynamicWorldRaster(path("wide.tif"), 2048, 2048, 6, GDT_Float32,
                                                        [](int band, int, int) { return 10.0 + band; }, grid));
    const std::uint64_t id = m_runner.start(QJsonObject{{QStringLiteral("task"), QStringLiteral("prithvi-flood")},
                                                        {QStringLiteral("rasterPath"), path("wide.tif")},
                                                        {QStringLiteral("modelPackagePath"), shared("package")},
                                                        {QStringLiteral("intraOpThreads"), 1}});
    ASSERT_NE(id, 0u);
    // 121 tiles: once the first has reported, the tile phase has far to go.
    QJsonObject status;
    for (int i = 0; i < 12000; ++i) {
        status = PrithviTesting::taskTestStatus(id);
        const QString state = status.value(QStringLiteral("state")).toString();
        if (status.value(QStringLiteral("percent")).toInt() >= 2 || state == QStringLiteral("completed")
            || state == QStringLiteral("failed") || state == QStringLiteral("cancelled"))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(status.value(QStringLiteral("message")).toString(), QStringLiteral("Mapping water / flood"));
    EXPECT_EQ(status.value(QStringLiteral("totalTiles")).toInt(), 121);
    VantrelAI_CancelTask(id);
    status = PrithviTesting::taskTestWaitForEnd(id);
    EXPECT_EQ(PrithviTesting::buildingTaskState(status), QStringLiteral("cancelled"));
    // Caught at a tile check, or inside a run, whose interruption passes through as it is.
    const std::string error = PrithviTesting::buildingTaskError(status);
    EXPECT_TRUE(error == "AI task cancelled." || error == "AI inference cancelled.") << error;
}
