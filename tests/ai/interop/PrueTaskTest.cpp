#include "ai/interop/PrueTask.h"
#include "ai/interop/VantrelAI.h"

#include "support/ai/interop/PrithviTestFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cpl_string.h>
#include <gdal.h>

#include <vector>

namespace {

namespace PrueTesting = Vantrel::AI::Testing;

constexpr int kPrueTestWidth = 300;
constexpr int kPrueTestHeight = 260;

int prueClassOf(int x, int y)
{
    return (x / 50 + y / 40) % 3;
}

// Bands 1-3 (0-based 0-2) choose the class; the rest are small and valid.
double prueValue(int band, int x, int y)
{
    if (band < 3)
        return band == prueClassOf(x, y) ? 10.0 : 1.0;
    return 0.5;
}

bool prueInvalidPixel(int x, int y)
{
    return (x == 100 && y == 100) || (x == 120 && y == 130);
}

// One negative sample in band 6 and band 5's NoData value at another pixel.
double prueValueInvalid(int band, int x, int y)
{
    if (band == 5 && x == 100 && y == 100)
        return -2.0;
    if (band == 4 && x == 120 && y == 130)
        return 7.0;
    return prueValue(band, x, y);
}

std::vector<std::int32_t> prueReadInts(const QString& path, int band = 1)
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

class PrueTask : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        GDALAllRegister();
        s_dir = new QTemporaryDir;
        PrueTesting::prueWritePackage(shared("package"));
        PrueTesting::DynamicWorldTestGrid grid;
        grid.epsg = 32633;
        ASSERT_TRUE(PrueTesting::writeDynamicWorldRaster(shared("clean.tif"), kPrueTestWidth, kPrueTestHeight, 8,
                                                         GDT_Float32, prueValue, grid));
        ASSERT_TRUE(PrueTesting::writeDynamicWorldRaster(shared("invalid.tif"), kPrueTestWidth, kPrueTestHeight, 8,
                                                         GDT_Float32, prueValueInvalid, grid));
        GDALDatasetH ds = GDALOpen(shared("invalid.tif").toUtf8().constData(), GA_Update);
        ASSERT_NE(ds, nullptr);
        GDALSetRasterNoDataValue(GDALGetRasterBand(ds, 5), 7.0);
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
        QJsonObject request{{QStringLiteral("task"), QStringLiteral("prue-fields")},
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
        EXPECT_EQ(PrueTesting::buildingTaskState(status), QStringLiteral("failed"));
        return PrueTesting::buildingTaskError(status);
    }

    // Checks the class raster against the fixture and "classPixels" against it.
    static void expectClasses(const QJsonObject& document, bool withInvalid)
    {
        const std::vector<std::int32_t> codes = prueReadInts(document.value(QStringLiteral("rasterPath")).toString());
        ASSERT_EQ(codes.size(), static_cast<size_t>(kPrueTestWidth * kPrueTestHeight));
        qint64 counts[3] = {0, 0, 0};
        for (int y = 0; y < kPrueTestHeight; ++y) {
            for (int x = 0; x < kPrueTestWidth; ++x) {
                const int expected = withInvalid && prueInvalidPixel(x, y) ? -1 : prueClassOf(x, y);
                const std::int32_t code = codes[static_cast<size_t>(y * kPrueTestWidth + x)];
                ASSERT_EQ(code, expected) << x << "," << y;
                if (code >= 0)
                    ++counts[code];
            }
        }
        EXPECT_EQ(document.value(QStringLiteral("classPixels")).toArray(),
                  (QJsonArray{counts[0], counts[1], counts[2]}));
    }

    static QTemporaryDir* s_dir;
    QTemporaryDir m_dir;
    PrueTesting::BuildingTaskRunner m_runner;
};

QTemporaryDir* PrueTask::s_dir = nullptr;

} // namespace

TEST_F(PrueTask, CleanRasterGoesToTheModelUntouched)
{
    const QJsonObject status = run(shared("clean.tif"), shared("package"), {{QStringLiteral("provider"), QStringLiteral("Auto")}});
    ASSERT_EQ(PrueTesting::buildingTaskState(status), QStringLiteral("completed")) << PrueTesting::buildingTaskError(status);
    EXPECT_EQ(status.value(QStringLiteral("percent")).toInt(), 100);
    const QJsonObject document = m_runner.result();
    EXPECT_EQ(document.keys(), PrueTesting::prithviResultKeys());
    const QString classes = document.value(QStringLiteral("rasterPath")).toString();
    const QDir workspace = QFileInfo(classes).dir();
    EXPECT_EQ(QFileInfo(classes).fileName(), QStringLiteral("classes.tif"));
    EXPECT_EQ(document.value(QStringLiteral("previewPath")).toString(), workspace.filePath(QStringLiteral("field-rgba.tif")));
    EXPECT_EQ(document.value(QStringLiteral("vectorPath")).toString(), workspace.filePath(QStringLiteral("fields.gpkg")));
    EXPECT_TRUE(QFile::exists(document.value(QStringLiteral("sourcePreviewPath")).toString()));
    EXPECT_FALSE(QFile::exists(workspace.filePath(QStringLiteral("finite-input.tif"))));
    EXPECT_EQ(document.value(QStringLiteral("sourceRasterPath")).toString(), shared("clean.tif"));
    EXPECT_EQ(document.value(QStringLiteral("provider")).toString(), QStringLiteral("CPU"));
    EXPECT_GE(document.value(QStringLiteral("tiles")).toInt(), 2);
    EXPECT_EQ(document.value(QStringLiteral("interpretation")).toString(),
              QStringLiteral("Agricultural field interior predictions; not legal cadastral boundaries."));

    const QJsonObject provenance = document.value(QStringLiteral("provenance")).toObject();
    EXPECT_EQ(provenance.value(QStringLiteral("task")).toString(), QStringLiteral("prue-fields"));
    EXPECT_EQ(provenance.value(QStringLiteral("temporalOrder")).toArray(),
              (QJsonArray{QStringLiteral("window_B"), QStringLiteral("window_A")}));
    EXPECT_EQ(provenance.value(QStringLiteral("bandNames")).toArray(),
              (QJsonArray{QStringLiteral("B4_B"), QStringLiteral("B3_B"), QStringLiteral("B2_B"), QStringLiteral("B8_B"),
                          QStringLiteral("B4_A"), QStringLiteral("B3_A"), QStringLiteral("B2_A"), QStringLiteral("B8_A")}));
    EXPECT_FALSE(provenance.value(QStringLiteral("invalidInputSamplesZeroFilled")).toBool(true));
    EXPECT_EQ(provenance.value(QStringLiteral("polygonClass")).toInt(), 1);
    EXPECT_EQ(provenance.value(QStringLiteral("source")).toObject().value(QStringLiteral("path")).toString(),
              shared("clean.tif"));
    expectClasses(document, false);

    QByteArray info;
    ASSERT_TRUE(PrueTesting::runDynamicWorldTool(QStringLiteral("gdalinfo"), {classes}, &info));
    EXPECT_TRUE(info.contains("NoData Value=-1")) << info.constData();
    // The execution record travels in the class raster's metadata.
    EXPECT_TRUE(info.contains("VANTREL_PROVENANCE=")) << info.constData();
    EXPECT_TRUE(info.contains("fieldsoftheworld-prue-efficientnet-b5-ccby")) << info.constData();
    ASSERT_TRUE(PrueTesting::runDynamicWorldTool(
        QStringLiteral("ogrinfo"), {QStringLiteral("-so"), document.value(QStringLiteral("vectorPath")).toString(),
                                    QStringLiteral("field_predictions")},
        &info));
    EXPECT_TRUE(info.contains("class_id: Integer64")) << info.constData();
    EXPECT_TRUE(info.contains("class_name: String")) << info.constData();
    EXPECT_GT(document.value(QStringLiteral("polygons")).toInteger(), 0);
}

TEST_F(PrueTask, InvalidSamplesGoThroughAZeroFilledCopyThatIsRemoved)
{
    const QJsonObject status = run(shared("invalid.tif"), shared("package"));
    ASSERT_EQ(PrueTesting::buildingTaskState(status), QStringLiteral("completed")) << PrueTesting::buildingTaskError(status);
    const QJsonObject document = m_runner.result();
    const QDir workspace = QFileInfo(document.value(QStringLiteral("rasterPath")).toString()).dir();
    EXPECT_FALSE(QFile::exists(workspace.filePath(QStringLiteral("finite-input.tif"))));
    EXPECT_EQ(document.value(QStringLiteral("sourceRasterPath")).toString(), shared("invalid.tif"));
    const QJsonObject provenance = document.value(QStringLiteral("provenance")).toObject();
    EXPECT_TRUE(provenance.value(QStringLiteral("invalidInputSamplesZeroFilled")).toBool());
    EXPECT_EQ(provenance.value(QStringLiteral("source")).toObject().value(QStringLiteral("path")).toString(),
              shared("invalid.tif"));
    expectClasses(document, true);
    const std::vector<std::int32_t> alpha = prueReadInts(document.value(QStringLiteral("previewPath")).toString(), 4);
    ASSERT_EQ(alpha.size(), static_cast<size_t>(kPrueTestWidth * kPrueTestHeight));
    EXPECT_EQ(alpha[100 * kPrueTestWidth + 100], 0);
    EXPECT_EQ(alpha[130 * kPrueTestWidth + 120], 0);
    EXPECT_EQ(alpha[0], 255);
    const std::vector<std::int32_t> sourceAlpha =
        prueReadInts(document.value(QStringLiteral("sourcePreviewPath")).toString(), 4);
    ASSERT_EQ(sourceAlpha.size(), alpha.size());
    EXPECT_EQ(sourceAlpha[100 * kPrueTestWidth + 100], 0);
}

TEST_F(PrueTask, RefusesRastersThatAreNotEightBandsOrTooLarge)
{
    const std::string bands = "PRUE requires eight aligned bi-temporal RGBN bands.";
    ASSERT_TRUE(PrueTesting::writeDynamicWorldRaster(path("seven.tif"), 8, 8, 7, GDT_Float32, {}));
    ASSERT_TRUE(PrueTesting::writeDynamicWorldRaster(path("nine.tif"), 8, 8, 9, GDT_Float32, {}));
    EXPECT_EQ(failure(path("seven.tif"), shared("package")), bands);
    EXPECT_EQ(failure(path("nine.tif"), shared("package")), bands);
    EXPECT_EQ(failure(path("missing.tif"), shared("package")), bands);

    ASSERT_TRUE(PrueTesting::writeDynamicWorldRaster(path("large.tif"), 4097, 4096, 8, GDT_Float32, {}));
    EXPECT_EQ(failure(path("large.tif"), shared("package")), "Raster exceeds the task pixel budget.");
    // 4096 x 4096 passes the budget and stops at the next check, the missing transform.
    char** sparse = CSLSetNameValue(nullptr, "SPARSE_OK", "YES");
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path("budget.tif").toUtf8().constData(), 4096, 4096, 8,
                                 GDT_Byte, sparse);
    CSLDestroy(sparse);
    ASSERT_NE(ds, nullptr);
    GDALClose(ds);
    EXPECT_EQ(failure(path("budget.tif"), shared("package")), "Invalid PRUE source transform.");

    // A transform but no CRS.
    ds = GDALCreate(GDALGetDriverByName("GTiff"), path("bare.tif").toUtf8().constData(), 16, 16, 8, GDT_Float32, nullptr);
    ASSERT_NE(ds, nullptr);
    double transform[6] = {0.0, 1.0, 0.0, 0.0, 0.0, -1.0};
    GDALSetGeoTransform(ds, transform);
    GDALClose(ds);
    EXPECT_EQ(failure(path("bare.tif"), shared("package")), "Invalid PRUE source CRS.");
}

TEST_F(PrueTask, RefusesOtherModelContracts)
{
    PrueTesting::PrueTestContract reversed;
    reversed.bands = {8, 7, 6, 5, 4, 3, 2, 1};
    PrueTesting::PrueTestContract twoClasses;
    twoClasses.outputShape = {1, 2, 256, 256};
    PrueTesting::PrueTestContract otherId;
    otherId.id = QStringLiteral("fieldsoftheworld-other");
    int index = 0;
    for (const auto& contract : {reversed, twoClasses, otherId}) {
        const QString folder = path("contract") + QString::number(index++);
        PrueTesting::prueWritePackage(folder, "prue.onnx", contract);
        EXPECT_EQ(failure(shared("clean.tif"), folder), "Unsupported PRUE CC-BY model contract.") << index;
    }
}

TEST_F(PrueTask, ProviderIsCheckedAfterTheScan)
{
    EXPECT_EQ(failure(shared("invalid.tif"), shared("package"), {{QStringLiteral("provider"), QStringLiteral("coreml")}}),
              "Unsupported task provider.");
    PrueTesting::prueWritePackage(path("tampered"));
    ASSERT_TRUE(PrueTesting::tamperBuildingPackageModel(path("tampered")));
    EXPECT_EQ(failure(shared("clean.tif"), path("tampered")), "Model package failed integrity validation.");
}

TEST_F(PrueTask, ClassCodesOutsideTheModelClassesFailUnlessMasked)
{
    // The four-class model under a three-class manifest: band 4 brightest gives code 3.
    PrueTesting::prueWritePackage(path("four"), "prue_four_classes.onnx");
    PrueTesting::DynamicWorldTestGrid grid;
    grid.epsg = 32633;
    ASSERT_TRUE(PrueTesting::writeDynamicWorldRaster(
        path("code3.tif"), 64, 64, 8, GDT_Float32,
        [](int band, int x, int y) { return band == 3 && x == 5 && y == 6 ? 50.0 : prueValue(band, x, y); }, grid));
    EXPECT_EQ(failure(path("code3.tif"), path("four")), "Unexpected PRUE class code.");

    // The same pixel with an invalid sample in band 8 is -1 whatever the model said.
    ASSERT_TRUE(PrueTesting::writeDynamicWorldRaster(
        path("masked.tif"), 64, 64, 8, GDT_Float32,
        [](int band, int x, int y) {
            if (x == 5 && y == 6)
                return band == 3 ? 50.0 : (band == 7 ? -1.0 : prueValue(band, x, y));
            return prueValue(band, x, y);
        },
        grid));
    const QJsonObject status = run(path("masked.tif"), path("four"));
    ASSERT_EQ(PrueTesting::buildingTaskState(status), QStringLiteral("completed")) << PrueTesting::buildingTaskError(status);
    const std::vector<std::int32_t> codes = prueReadInts(m_runner.result().value(QStringLiteral("rasterPath")).toString());
    ASSERT_EQ(codes.size(), 64u * 64u);
    EXPECT_EQ(codes[6 * 64 + 5], -1);
    EXPECT_EQ(codes[0], prueClassOf(0, 0));
}
