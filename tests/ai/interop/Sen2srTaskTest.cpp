#include "ai/interop/Sen2srTask.h"
#include "ai/interop/TaskTestSeam.h"
#include "ai/runtime/AiModelPackage.h"
#include "ai/runtime/AiModelPackageBuilder.h"
#include "ai/runtime/AiSdkVersion.h"

#include "support/ai/interop/Sen2srTestFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gdal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace Sen2srTesting = Vantrel::AI::Testing;
using Vantrel::AI::AiRasterInferenceResult;
using Sen2srTesting::sen2srDn;
using Sen2srTesting::sen2srSourceRecord;
using Sen2srTesting::sen2srWritePackage;

bool sen2srWriteRaster(const QString& path, int width, int height, int bands = 4,
                       const std::function<double(int, int, int)>& value = sen2srDn)
{
    return Sen2srTesting::writeDynamicWorldRaster(path, width, height, bands, GDT_Float32, value);
}

std::vector<float> sen2srReadBand(const QString& path, int band, int* width = nullptr, int* height = nullptr)
{
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds)
        return {};
    const int w = GDALGetRasterXSize(ds);
    const int h = GDALGetRasterYSize(ds);
    std::vector<float> values(static_cast<size_t>(w) * static_cast<size_t>(h));
    if (GDALRasterIO(GDALGetRasterBand(ds, band), GF_Read, 0, 0, w, h, values.data(), w, h, GDT_Float32, 0, 0)
        != CE_None)
        values.clear();
    GDALClose(ds);
    if (width)
        *width = w;
    if (height)
        *height = h;
    return values;
}

// Every enhanced pixel must be the DN of its source pixel x 1e-4, as the contract model computes it.
void sen2srExpectStitched(const QString& enhancedPath, int width, int height,
                          const std::function<double(int, int, int)>& dn = sen2srDn)
{
    for (int b = 0; b < 4; ++b) {
        int w = 0;
        int h = 0;
        const std::vector<float> values = sen2srReadBand(enhancedPath, b + 1, &w, &h);
        ASSERT_EQ(w, 4 * width);
        ASSERT_EQ(h, 4 * height);
        int mismatches = 0;
        for (int y = 0; y < h && mismatches < 5; ++y) {
            for (int x = 0; x < w && mismatches < 5; ++x) {
                const float expected = static_cast<float>(dn(b, x / 4, y / 4)) * 1e-4f;
                const float actual = values[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
                if (actual != expected) {
                    ++mismatches;
                    ADD_FAILURE() << "band " << b + 1 << " pixel (" << x << ", " << y << "): " << actual
                                  << " != " << expected;
                }
            }
        }
    }
}

Vantrel::AI::AiSessionOptions sen2srOptions()
{
    Vantrel::AI::AiSessionOptions options;
    options.provider = Vantrel::AI::AiExecutionProvider::CPU;
    options.intraOpThreads = 1;
    return options;
}

std::string sen2srErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

class Sen2srTask : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        GDALAllRegister();
        s_dir = new QTemporaryDir;
        sen2srWritePackage(shared("package"));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void TearDown() override { Vantrel::AI::TaskTestSeam::setSen2srStopHook({}); }

    static QString shared(const char* name) { return s_dir->filePath(QString::fromLatin1(name)); }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    static QJsonObject request(const QString& raster, const QString& package, const QJsonObject& extra = {})
    {
        QJsonObject request{{QStringLiteral("task"), QStringLiteral("sen2sr-super-resolution")},
                            {QStringLiteral("rasterPath"), raster},
                            {QStringLiteral("modelPackagePath"), package},
                            {QStringLiteral("intraOpThreads"), 1}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            request.insert(it.key(), it.value());
        return request;
    }

    QJsonObject run(const QString& raster, const QString& package, const QJsonObject& extra = {})
    {
        return m_runner.run(request(raster, package, extra));
    }

    static QTemporaryDir* s_dir;
    QTemporaryDir m_dir;
    Sen2srTesting::BuildingTaskRunner m_runner;
};

QTemporaryDir* Sen2srTask::s_dir = nullptr;

} // namespace

TEST(Sen2srMirror, ClosedFormMatchesTheReflectionLoop)
{
    for (const std::int64_t n : {2, 3, 10}) {
        for (std::int64_t i = -16; i <= n + 15; ++i) {
            std::int64_t expected = i;
            while (expected < 0 || expected >= n)
                expected = expected < 0 ? -expected : 2 * n - expected - 2;
            EXPECT_EQ(Vantrel::AI::sen2srMirrorIndex(i, n), expected) << "n " << n << " i " << i;
        }
    }
}

TEST(Sen2srStretch, PicksThePercentileValuesOfASortedBand)
{
    struct Case
    {
        std::vector<float> values;
        double low;
        double high;
    };
    std::vector<float> hundred(100);
    for (int i = 0; i < 100; ++i)
        hundred[static_cast<size_t>(i)] = static_cast<float>((i * 37) % 100); // 0..99 shuffled
    const std::vector<Case> cases{
        {hundred, 2.0, 98.0},                 // indices 2 and 98
        {{5.0f, 5.0f, 5.0f, 5.0f}, 5.0, 6.0}, // flat: high = low + 1
        {{9.0f, 1.0f, 4.0f, 7.0f}, 1.0, 9.0}, // n = 4: indices 0 and 3
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        std::vector<float> values = cases[c].values;
        std::vector<float> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const auto n = static_cast<std::int64_t>(values.size());
        const Vantrel::AI::Sen2srStretch stretch = Vantrel::AI::sen2srStretch(values.data(), n);
        EXPECT_EQ(stretch.low, sorted[static_cast<size_t>(2 * n / 100)]) << c;
        EXPECT_EQ(stretch.high, std::max<double>(sorted[static_cast<size_t>(98 * n / 100)], stretch.low + 1.0)) << c;
        EXPECT_EQ(stretch.low, cases[c].low) << c;
        EXPECT_EQ(stretch.high, cases[c].high) << c;
    }
}

TEST_F(Sen2srTask, EnhancesA97PixelSceneWithoutSeamsAndWritesEveryFile)
{
    const QString raster = path("scene.tif");
    ASSERT_TRUE(sen2srWriteRaster(raster, 97, 97));
    const QJsonObject status = run(raster, shared("package"));
    ASSERT_EQ(Sen2srTesting::buildingTaskState(status), QStringLiteral("completed"))
        << Sen2srTesting::buildingTaskError(status);
    const QJsonObject result = m_runner.result();

    QStringList keys;
    for (const char* key : {"schemaVersion", "task", "rasterPath", "previewPath", "sourcePreviewPath",
                            "sourceRasterPath", "projectionWkt", "geoTransform", "width", "height", "sourceWidth",
                            "sourceHeight", "bandCount", "scaleFactor", "bandNames", "units", "aiGenerated", "tiles",
                            "provider", "elapsedMilliseconds", "provenance", "interpretation"})
        keys << QString::fromLatin1(key);
    keys.sort();
    EXPECT_EQ(result.keys(), keys);
    const QString enhancedPath = result.value(QStringLiteral("rasterPath")).toString();
    EXPECT_TRUE(enhancedPath.endsWith(QStringLiteral("/enhanced-rgbn.tif")));
    EXPECT_TRUE(result.value(QStringLiteral("previewPath")).toString().endsWith(QStringLiteral("/enhanced-rgb.tif")));
    EXPECT_TRUE(
        result.value(QStringLiteral("sourcePreviewPath")).toString().endsWith(QStringLiteral("/source-rgb.tif")));
    EXPECT_EQ(result.value(QStringLiteral("sourceRasterPath")).toString(), QFileInfo(raster).absoluteFilePath());
    EXPECT_EQ(result.value(QStringLiteral("width")).toInt(), 388);
    EXPECT_EQ(result.value(QStringLiteral("height")).toInt(), 388);
    EXPECT_EQ(result.value(QStringLiteral("sourceWidth")).toInt(), 97);
    EXPECT_EQ(result.value(QStringLiteral("sourceHeight")).toInt(), 97);
    EXPECT_EQ(result.value(QStringLiteral("bandCount")).toInt(), 4);
    EXPECT_EQ(result.value(QStringLiteral("scaleFactor")).toInt(), 4);
    EXPECT_EQ(result.value(QStringLiteral("bandNames")).toArray(),
              (QJsonArray{QStringLiteral("B4 Red"), QStringLiteral("B3 Green"), QStringLiteral("B2 Blue"),
                          QStringLiteral("B8 NIR")}));
    EXPECT_EQ(result.value(QStringLiteral("units")).toString(), QStringLiteral("surface_reflectance"));
    EXPECT_TRUE(result.value(QStringLiteral("aiGenerated")).toBool());
    EXPECT_EQ(result.value(QStringLiteral("tiles")).toInt(), 4);
    EXPECT_EQ(result.value(QStringLiteral("provider")).toString(), QStringLiteral("CPU"));
    EXPECT_EQ(result.value(QStringLiteral("interpretation")).toString(),
              QStringLiteral("Estimated detail on a finer grid, not new sensor measurements."));
    EXPECT_EQ(result.value(QStringLiteral("geoTransform")).toArray(),
              (QJsonArray{500000.0, 2.5, 0.0, 5200000.0, 0.0, -2.5}));

    const QJsonObject provenance = result.value(QStringLiteral("provenance")).toObject();
    EXPECT_EQ(provenance.value(QStringLiteral("task")).toString(), QStringLiteral("sen2sr-super-resolution"));
    EXPECT_EQ(provenance.value(QStringLiteral("scaleFactor")).toInt(), 4);
    EXPECT_EQ(provenance.value(QStringLiteral("stitching")).toString(),
              QStringLiteral("128px reflected tiles, 16px halo, 96px cores, 64px output halo crop"));
    EXPECT_EQ(provenance.value(QStringLiteral("sdkVersion")).toString(),
              QString::fromLatin1(Vantrel::AI::kAiSdkVersion));
    EXPECT_EQ(provenance.value(QStringLiteral("model")).toObject().value(QStringLiteral("id")).toString(),
              QString::fromLatin1(Vantrel::AI::kSen2srPackageId));
    EXPECT_EQ(provenance.value(QStringLiteral("model")).toObject().value(QStringLiteral("revision")).toString(),
              QStringLiteral("contract-4"));
    EXPECT_EQ(provenance.value(QStringLiteral("source")).toObject().value(QStringLiteral("path")).toString(),
              QFileInfo(raster).absoluteFilePath());
    EXPECT_EQ(provenance.value(QStringLiteral("options")).toObject().value(QStringLiteral("inputBands")).toArray(),
              (QJsonArray{1, 2, 3, 4}));
    EXPECT_EQ(provenance.value(QStringLiteral("output")).toObject().value(QStringLiteral("width")).toInt(), 388);
    EXPECT_EQ(provenance.value(QStringLiteral("output")).toObject().value(QStringLiteral("bandCount")).toInt(), 4);
    EXPECT_FALSE(provenance.value(QStringLiteral("executionId")).toString().contains(QLatin1Char('{')));
    EXPECT_FALSE(provenance.value(QStringLiteral("recordedAtUtc")).toString().isEmpty());

    sen2srExpectStitched(enhancedPath, 97, 97);

    // The metadata items in their order, read back through GDAL.
    GDALDatasetH ds = GDALOpen(enhancedPath.toUtf8().constData(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    QStringList order;
    for (char** item = GDALGetMetadata(ds, nullptr); item && *item; ++item) {
        const QString text = QString::fromUtf8(*item);
        const QString key = text.section(QLatin1Char('='), 0, 0);
        if (key.startsWith(QStringLiteral("AI_")) || key == QStringLiteral("VANTREL_PROVENANCE"))
            order << key;
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("AI_GENERATED"), QStringLiteral("AI_MODEL_ID"),
                                  QStringLiteral("AI_OUTPUT_SCOPE"), QStringLiteral("VANTREL_PROVENANCE")}));
    const QJsonObject stored =
        QJsonDocument::fromJson(QByteArray(GDALGetMetadataItem(ds, "VANTREL_PROVENANCE", nullptr))).object();
    EXPECT_EQ(stored.value(QStringLiteral("executionId")), provenance.value(QStringLiteral("executionId")));
    EXPECT_FALSE(stored.contains(QStringLiteral("stitching")));
    GDALClose(ds);

    // gdalinfo as the peer for size, grid, metadata, descriptions and colour interpretation.
    QByteArray json;
    ASSERT_TRUE(Sen2srTesting::runDynamicWorldTool(QStringLiteral("gdalinfo"), {QStringLiteral("-json"), enhancedPath},
                                                   &json));
    const QJsonObject info = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(info.value(QStringLiteral("size")).toArray(), (QJsonArray{388, 388}));
    EXPECT_EQ(info.value(QStringLiteral("geoTransform")).toArray(),
              (QJsonArray{500000.0, 2.5, 0.0, 5200000.0, 0.0, -2.5}));
    const QJsonObject metadata =
        info.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("")).toObject();
    EXPECT_EQ(metadata.value(QStringLiteral("AI_GENERATED")).toString(), QStringLiteral("YES"));
    EXPECT_EQ(metadata.value(QStringLiteral("AI_MODEL_ID")).toString(),
              QString::fromLatin1(Vantrel::AI::kSen2srPackageId));
    EXPECT_EQ(metadata.value(QStringLiteral("AI_OUTPUT_SCOPE")).toString(),
              QStringLiteral("Estimated detail on a 4x grid, not higher-resolution sensor measurements"));
    const QJsonArray bands = info.value(QStringLiteral("bands")).toArray();
    ASSERT_EQ(bands.size(), 4);
    const char* const descriptions[] = {"B4 Red", "B3 Green", "B2 Blue", "B8 NIR"};
    const char* const interpretations[] = {"Red", "Green", "Blue", "Undefined"};
    for (int b = 0; b < 4; ++b) {
        const QJsonObject band = bands.at(b).toObject();
        EXPECT_EQ(band.value(QStringLiteral("description")).toString(), QString::fromLatin1(descriptions[b]));
        EXPECT_EQ(band.value(QStringLiteral("colorInterpretation")).toString(),
                  QString::fromLatin1(interpretations[b]));
        EXPECT_EQ(band.value(QStringLiteral("type")).toString(), QStringLiteral("Float32"));
    }
}

TEST_F(Sen2srTask, DisplaysShareOneStretchAndAnOpaqueAlpha)
{
    const QString raster = path("scene.tif");
    ASSERT_TRUE(sen2srWriteRaster(raster, 40, 30));
    const QJsonObject status = run(raster, shared("package"));
    ASSERT_EQ(Sen2srTesting::buildingTaskState(status), QStringLiteral("completed"))
        << Sen2srTesting::buildingTaskError(status);
    const QJsonObject result = m_runner.result();
    const QString sourcePreview = result.value(QStringLiteral("sourcePreviewPath")).toString();
    const QString enhancedPreview = result.value(QStringLiteral("previewPath")).toString();

    for (int b = 0; b < 3; ++b) {
        std::vector<float> sorted;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                sorted.push_back(static_cast<float>(sen2srDn(b, x, y)));
        std::sort(sorted.begin(), sorted.end());
        const double low = sorted[2 * sorted.size() / 100];
        const double high = std::max<double>(sorted[98 * sorted.size() / 100], low + 1.0);
        const auto byteOf = [&](double v) {
            return static_cast<int>(std::floor(std::clamp((v - low) / (high - low), 0.0, 1.0) * 255.0 + 0.5));
        };
        const std::vector<float> source = sen2srReadBand(sourcePreview, b + 1);
        int w = 0;
        const std::vector<float> enhanced = sen2srReadBand(enhancedPreview, b + 1, &w);
        ASSERT_EQ(source.size(), 1200u);
        ASSERT_EQ(enhanced.size(), 1200u * 16u);
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) {
                const int expected = byteOf(sen2srDn(b, x, y));
                ASSERT_EQ(static_cast<int>(source[static_cast<size_t>(y * 40 + x)]), expected) << x << "," << y;
                // Reflectance x 10,000 may sit one float step off the DN.
                const int actual = static_cast<int>(enhanced[static_cast<size_t>((4 * y + 3) * w + 4 * x + 2)]);
                ASSERT_LE(std::abs(actual - expected), 1) << x << "," << y;
            }
        }
    }
    for (const QString& preview : {sourcePreview, enhancedPreview}) {
        const std::vector<float> alpha = sen2srReadBand(preview, 4);
        ASSERT_FALSE(alpha.empty());
        EXPECT_TRUE(std::all_of(alpha.begin(), alpha.end(), [](float v) { return v == 255.0f; }));
        GDALDatasetH ds = GDALOpen(preview.toUtf8().constData(), GA_ReadOnly);
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(GDALGetRasterDataType(GDALGetRasterBand(ds, 1)), GDT_Byte);
        EXPECT_EQ(GDALGetRasterColorInterpretation(GDALGetRasterBand(ds, 4)), GCI_AlphaBand);
        EXPECT_EQ(GDALGetRasterColorInterpretation(GDALGetRasterBand(ds, 1)), GCI_RedBand);
        double transform[6];
        ASSERT_EQ(GDALGetGeoTransform(ds, transform), CE_None);
        EXPECT_EQ(transform[1], preview == sourcePreview ? 10.0 : 2.5);
        EXPECT_FALSE(QByteArray(GDALGetProjectionRef(ds)).isEmpty());
        GDALClose(ds);
    }
}

TEST_F(Sen2srTask, ComparisonDisplayRefusesAViewThatDoesNotCoverItsRaster)
{
    const AiRasterInferenceResult source = sen2srSourceRecord(6, 4);
    Vantrel::AI::Sen2srComparisonView view;
    view.source = &source;
    view.enhanced = &source;
    view.sourcePreviewPath = path("source-rgb.tif");
    view.check = [] {};
    view.sourceData = reinterpret_cast<const float*>(source.data.constData());
    view.sourcePlaneSize = 23; // one pixel short
    view.high = {1.0, 1.0, 1.0};
    EXPECT_EQ(sen2srErrorOf([&] { Vantrel::AI::writeComparisonDisplay(view, false); }),
              "Cannot create SEN2SR comparison display.");
    EXPECT_EQ(sen2srErrorOf([&] { Vantrel::AI::writeComparisonDisplay(view, true); }),
              "Cannot create SEN2SR comparison display.");
    EXPECT_FALSE(QFileInfo::exists(path("source-rgb.tif")));
    view.sourcePlaneSize = 24;
    EXPECT_EQ(sen2srErrorOf([&] { Vantrel::AI::writeComparisonDisplay(view, false); }), "no error");
    EXPECT_EQ(sen2srReadBand(path("source-rgb.tif"), 4).size(), 24u);
}

TEST_F(Sen2srTask, TwoPixelSceneIsOneMirroredTile)
{
    const QString raster = path("tiny.tif");
    ASSERT_TRUE(sen2srWriteRaster(raster, 2, 2));
    const QJsonObject status = run(raster, shared("package"));
    ASSERT_EQ(Sen2srTesting::buildingTaskState(status), QStringLiteral("completed"))
        << Sen2srTesting::buildingTaskError(status);
    const QJsonObject result = m_runner.result();
    EXPECT_EQ(result.value(QStringLiteral("tiles")).toInt(), 1);
    EXPECT_EQ(result.value(QStringLiteral("width")).toInt(), 8);
    sen2srExpectStitched(result.value(QStringLiteral("rasterPath")).toString(), 2, 2);
}

TEST_F(Sen2srTask, EightBandSampleUsesItsFirstFourBands)
{
    const QString raster = path("ftw.tif");
    // Bands 5-8 hold values that would be refused if they were read.
    ASSERT_TRUE(sen2srWriteRaster(raster, 20, 12, 8,
                                  [](int b, int x, int y) { return b < 4 ? sen2srDn(b, x, y) : -1.0; }));
    const QJsonObject status = run(raster, shared("package"));
    ASSERT_EQ(Sen2srTesting::buildingTaskState(status), QStringLiteral("completed"))
        << Sen2srTesting::buildingTaskError(status);
    sen2srExpectStitched(m_runner.result().value(QStringLiteral("rasterPath")).toString(), 20, 12);
}

TEST_F(Sen2srTask, RefusesBadInputWithItsMessage)
{
    const QString missingPackage = path("no-package");
    const auto withPixel = [](int band, double value) {
        return [band, value](int b, int x, int y) { return b == band && x == 3 && y == 5 ? value : sen2srDn(b, x, y); };
    };
    ASSERT_TRUE(sen2srWriteRaster(path("five.tif"), 8, 8, 5));
    ASSERT_TRUE(sen2srWriteRaster(path("negative.tif"), 8, 8, 4, withPixel(2, -0.5)));
    ASSERT_TRUE(sen2srWriteRaster(path("nan.tif"), 8, 8, 4, withPixel(3, std::nan(""))));
    ASSERT_TRUE(sen2srWriteRaster(path("nodata.tif"), 8, 8, 4, withPixel(1, 7.0)));
    {
        GDALDatasetH ds = GDALOpen(path("nodata.tif").toUtf8().constData(), GA_Update);
        ASSERT_NE(ds, nullptr);
        GDALSetRasterNoDataValue(GDALGetRasterBand(ds, 2), 7.0);
        GDALClose(ds);
    }
    ASSERT_TRUE(sen2srWriteRaster(path("wide.tif"), 1449, 1449, 4, {}));
    ASSERT_TRUE(sen2srWriteRaster(path("line.tif"), 1, 50, 4));
    ASSERT_TRUE(Sen2srTesting::writeBuildingRaster(path("no-grid.tif"), 8, 8, "Float32", 4, sen2srDn, false, true));
    ASSERT_TRUE(Sen2srTesting::writeBuildingRaster(path("no-crs.tif"), 8, 8, "Float32", 4, sen2srDn, true, false));
    ASSERT_TRUE(sen2srWriteRaster(path("good.tif"), 8, 8));
    sen2srWritePackage(path("other-id"), "sen2sr.onnx", QStringLiteral("someone-else-x4"));
    sen2srWritePackage(path("other-shape"), "sen2sr.onnx", QString::fromLatin1(Vantrel::AI::kSen2srPackageId),
                       {1, 4, 256, 256});
    sen2srWritePackage(path("tampered"));
    ASSERT_TRUE(Sen2srTesting::tamperBuildingPackageModel(path("tampered")));

    const std::string dnError = "SEN2SR requires finite nonnegative valid DN; handle NoData/clouds before processing.";
    struct Case
    {
        const char* name;
        QString raster;
        QString package;
        QJsonObject extra;
        std::string error;
    };
    const QList<Case> cases{
        {"five bands", path("five.tif"), missingPackage, {},
         "SEN2SR requires four RGBN bands, or the eight-band FTW sample (first four used)."},
        {"not a raster", path("missing.tif"), missingPackage, {},
         "SEN2SR requires four RGBN bands, or the eight-band FTW sample (first four used)."},
        // The DN checks come before the package is opened, so a missing package is never reached.
        {"negative", path("negative.tif"), missingPackage, {}, dnError},
        {"NaN", path("nan.tif"), missingPackage, {}, dnError},
        {"no-data value", path("nodata.tif"), missingPackage, {}, dnError},
        {"1449 x 1449", path("wide.tif"), missingPackage, {},
         "SEN2SR dimensions must be 2..32768 and four-band 4x output must fit within 512 MiB."},
        {"one column", path("line.tif"), missingPackage, {},
         "SEN2SR dimensions must be 2..32768 and four-band 4x output must fit within 512 MiB."},
        {"no geotransform", path("no-grid.tif"), missingPackage, {}, "Invalid SEN2SR geotransform."},
        {"no CRS", path("no-crs.tif"), missingPackage, {}, "Invalid SEN2SR source CRS."},
        {"other model id", path("good.tif"), path("other-id"), {}, "Unsupported SEN2SRLite 4x RGBN model contract."},
        {"other input shape", path("good.tif"), path("other-shape"), {},
         "Unsupported SEN2SRLite 4x RGBN model contract."},
        {"tampered package", path("good.tif"), path("tampered"), {}, "Model package failed integrity validation."},
        {"provider", path("good.tif"), shared("package"), {{QStringLiteral("provider"), QStringLiteral("tpu")}},
         "Unsupported task provider."},
    };
    for (const Case& c : cases) {
        const QJsonObject status = run(c.raster, c.package, c.extra);
        EXPECT_EQ(Sen2srTesting::buildingTaskState(status), QStringLiteral("failed")) << c.name;
        EXPECT_EQ(Sen2srTesting::buildingTaskError(status), c.error) << c.name;
    }
}

TEST_F(Sen2srTask, A1448PixelSquarePassesTheSizeCheck)
{
    // Sparse zeros are valid DN; the run gets as far as the (missing) package.
    ASSERT_TRUE(sen2srWriteRaster(path("edge.tif"), 1448, 1448, 4, {}));
    const QJsonObject status = run(path("edge.tif"), path("no-package"));
    EXPECT_EQ(Sen2srTesting::buildingTaskState(status), QStringLiteral("failed"));
    EXPECT_NE(Sen2srTesting::buildingTaskError(status),
              "SEN2SR dimensions must be 2..32768 and four-band 4x output must fit within 512 MiB.");
    EXPECT_EQ(status.value(QStringLiteral("percent")).toInt(), 1);
}

TEST_F(Sen2srTask, CancelDuringTilesEndsCancelled)
{
    const QString raster = path("large.tif");
    ASSERT_TRUE(sen2srWriteRaster(raster, 960, 960)); // 100 tiles
    const std::uint64_t id = m_runner.start(request(raster, shared("package")));
    ASSERT_NE(id, 0u) << Sen2srTesting::taskTestLastError();
    for (int i = 0; i < 2000000; ++i) {
        const QJsonObject status = Sen2srTesting::taskTestStatus(id);
        const QString state = status.value(QStringLiteral("state")).toString();
        if (status.value(QStringLiteral("completedTiles")).toInt() >= 1 || state == QStringLiteral("completed")
            || state == QStringLiteral("failed") || state == QStringLiteral("cancelled"))
            break;
        std::this_thread::yield();
    }
    VantrelAI_CancelTask(id);
    const QJsonObject status = Sen2srTesting::taskTestWaitForEnd(id);
    EXPECT_EQ(Sen2srTesting::buildingTaskState(status), QStringLiteral("cancelled"));
    EXPECT_EQ(Sen2srTesting::buildingTaskError(status), "AI task cancelled.");
    EXPECT_GE(status.value(QStringLiteral("completedTiles")).toInt(), 1);
    EXPECT_LT(status.value(QStringLiteral("completedTiles")).toInt(), 100);
    EXPECT_EQ(status.value(QStringLiteral("totalTiles")).toInt(), 100);
}

TEST_F(Sen2srTask, AStoppedRunThatPassesTheRunCheckIsInterrupted)
{
    const QString raster = path("scene.tif");
    ASSERT_TRUE(sen2srWriteRaster(raster, 200, 100)); // 3 x 2 tiles
    // Before the session, and after the third tile: neither cancel nor deadline is set.
    for (const int stopAt : {1, 8}) {
        auto calls = std::make_shared<std::atomic<int>>(0);
        Vantrel::AI::TaskTestSeam::setSen2srStopHook([calls, stopAt] { return ++*calls >= stopAt; });
        const QJsonObject status = run(raster, shared("package"));
        EXPECT_EQ(Sen2srTesting::buildingTaskState(status), QStringLiteral("failed")) << stopAt;
        EXPECT_EQ(Sen2srTesting::buildingTaskError(status), "Super-resolution was interrupted.") << stopAt;
    }
}

TEST_F(Sen2srTask, SuperResolveChecksItsSourcePackageAndOutput)
{
    using Vantrel::AI::superResolveRgbn;
    const AiRasterInferenceResult good = sen2srSourceRecord(10, 6);
    struct SourceCase
    {
        const char* name;
        std::function<void(AiRasterInferenceResult&)> change;
    };
    const QList<SourceCase> sources{
        {"one column", [](AiRasterInferenceResult& s) { s.width = 1; }},
        {"three bands", [](AiRasterInferenceResult& s) { s.bandCount = 3; }},
        {"Int32", [](AiRasterInferenceResult& s) { s.dataType = Vantrel::AI::AiTensorDataType::Int32; }},
        {"no geotransform", [](AiRasterInferenceResult& s) { s.geoTransform.clear(); }},
        {"no WKT", [](AiRasterInferenceResult& s) { s.projectionWkt.clear(); }},
        {"short data", [](AiRasterInferenceResult& s) { s.data.chop(4); }},
    };
    for (const SourceCase& c : sources) {
        AiRasterInferenceResult source = good;
        c.change(source);
        EXPECT_EQ(sen2srErrorOf([&] { superResolveRgbn(shared("package"), source, sen2srOptions(), {}, {}); }),
                  "Expected georeferenced four-band Float32 raw-DN source.")
            << c.name;
    }
    sen2srWritePackage(path("other-id"), "sen2sr.onnx", QStringLiteral("someone-else-x4"));
    for (const QString& package : {path("other-id"), path("nothing-here")})
        EXPECT_EQ(sen2srErrorOf([&] { superResolveRgbn(package, good, sen2srOptions(), {}, {}); }),
                  "Wrong or invalid SEN2SRLite package.");
    EXPECT_THROW(superResolveRgbn(path("nothing-here"), good, sen2srOptions(), {}, {}), std::invalid_argument);

    sen2srWritePackage(path("three"), "sen2sr_three_bands.onnx");
    sen2srWritePackage(path("nonfinite"), "sen2sr_nonfinite.onnx");
    EXPECT_EQ(sen2srErrorOf([&] { superResolveRgbn(path("three"), good, sen2srOptions(), {}, {}); }),
              "Invalid super-resolution output.");
    EXPECT_EQ(sen2srErrorOf([&] { superResolveRgbn(path("nonfinite"), good, sen2srOptions(), {}, {}); }),
              "Nonfinite SR result.");

    AiRasterInferenceResult negative = good;
    reinterpret_cast<float*>(negative.data.data())[17] = -1.0f;
    EXPECT_EQ(sen2srErrorOf([&] { superResolveRgbn(shared("package"), negative, sen2srOptions(), {}, {}); }),
              "Source must be finite nonnegative DN with external nodata/cloud handling.");
    // The same failure while the stop query answers true (from its fourth call on) is a stop.
    int calls = 0;
    const AiRasterInferenceResult stopped =
        superResolveRgbn(shared("package"), negative, sen2srOptions(), [&calls] { return ++calls >= 4; }, {});
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(stopped.data.isEmpty());

    // 2049 x 1024 source pixels make more than 33,554,432 output pixels.
    const AiRasterInferenceResult large = sen2srSourceRecord(2049, 1024, [](int, int, int) { return 1.0; });
    EXPECT_EQ(sen2srErrorOf([&] { superResolveRgbn(shared("package"), large, sen2srOptions(), {}, {}); }),
              "Output exceeds512MiB; stream larger scenes in the application.");
}

TEST_F(Sen2srTask, SuperResolveReportsTilesAndFillsItsRecord)
{
    const AiRasterInferenceResult source = sen2srSourceRecord(97, 97);
    std::vector<Vantrel::AI::AiRasterInferenceProgress> reports;
    const AiRasterInferenceResult enhanced = Vantrel::AI::superResolveRgbn(
        shared("package"), source, sen2srOptions(), [] { return false; },
        [&reports](const Vantrel::AI::AiRasterInferenceProgress& p) { reports.push_back(p); });
    ASSERT_FALSE(enhanced.cancelled);
    EXPECT_EQ(enhanced.width, 388);
    EXPECT_EQ(enhanced.height, 388);
    EXPECT_EQ(enhanced.bandCount, 4);
    EXPECT_EQ(enhanced.processedTiles, 4);
    EXPECT_EQ(enhanced.geoTransform, (QList<double>{500000.0, 2.5, 0.0, 5200000.0, 0.0, -2.5}));
    EXPECT_EQ(enhanced.projectionWkt, source.projectionWkt);
    ASSERT_EQ(reports.size(), 4u);
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].completedTiles, static_cast<int>(i + 1));
        EXPECT_EQ(reports[i].totalTiles, 4);
        EXPECT_EQ(reports[i].percent, static_cast<int>((i + 1) * 25));
        EXPECT_EQ(reports[i].message, QStringLiteral("Super-resolving RGB+NIR..."));
    }
    // The right and bottom tiles keep four output columns and rows: the last pixel is source (96, 96).
    const auto* planes = reinterpret_cast<const float*>(enhanced.data.constData());
    EXPECT_EQ(planes[388 * 388 - 1], static_cast<float>(sen2srDn(0, 96, 96)) * 1e-4f);
    EXPECT_EQ(planes[3 * 388 * 388 + 384 * 388 + 3], static_cast<float>(sen2srDn(3, 0, 96)) * 1e-4f);
    const Vantrel::AI::AiInferenceExecutionProvenance& p = enhanced.provenance;
    EXPECT_EQ(p.modelId, QString::fromLatin1(Vantrel::AI::kSen2srPackageId));
    EXPECT_EQ(p.sourcePath, QStringLiteral("/data/source.tif"));
    EXPECT_EQ(p.inputBands, (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(p.outputWidth, 388);
    EXPECT_EQ(p.outputBandCount, 4);
    EXPECT_FALSE(p.runtimeVersion.isEmpty());
    EXPECT_EQ(p.tiling.width, 128);

    // Stopped before the session opens: an empty record marked cancelled.
    const AiRasterInferenceResult stopped =
        Vantrel::AI::superResolveRgbn(shared("package"), source, sen2srOptions(), [] { return true; }, {});
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(stopped.data.isEmpty());
}
