#include "ai/vision/AiRasterObjectDetectionExecutor.h"
#include "AiDetectionTestSupport.h"
#include "tests/ai/runtime/AiTestErrors.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace Vantrel::AI;
using Vantrel::AI::Testing::contractDetections;
using Vantrel::AI::Testing::contractSurvivors;
using Vantrel::AI::Testing::DetectionPackageSpec;
using Vantrel::AI::Testing::errorOf;

namespace {

constexpr std::array<double, 6> kRasterRunTransform{500000.0, 10.0, 0.0, 5200000.0, 0.0, -10.0};

struct RasterRunProgress
{
    QList<std::int32_t> percents;
    QList<QString> messages;

    AiRasterObjectDetectionExecutor::ProgressFunction callback()
    {
        return [this](const AiRasterObjectDetectionProgress& p) {
            percents.append(p.percent);
            messages.append(p.message);
        };
    }
};

float rasterRunPattern(int band, int x, int y)
{
    return 1.0f + float((x * 7 + y * 13 + band * 29) % 97) / 97.0f;
}

void expectRasterSurvivors(const QList<AiDetection>& got, double sx, double sy, const char* label)
{
    ASSERT_EQ(got.size(), 4) << label;
    for (int i = 0; i < 4; ++i) {
        const auto& want = contractDetections()[std::size_t(contractSurvivors()[std::size_t(i)])];
        EXPECT_EQ((std::array<double, 4>{got[i].minimumX, got[i].minimumY, got[i].maximumX, got[i].maximumY}),
                  (std::array<double, 4>{want.box[0] * sx, want.box[1] * sy, want.box[2] * sx, want.box[3] * sy}))
            << label << " " << i;
        EXPECT_EQ(got[i].classIndex, want.classIndex) << label << " " << i;
    }
}

} // namespace

class AiRasterObjectDetection : public ::testing::Test
{
protected:
    QTemporaryDir dir;

    QString package(const char* name, const DetectionPackageSpec& spec = {})
    {
        return Vantrel::AI::Testing::writeDetectionPackage(dir.path(), QString::fromLatin1(name), spec);
    }

    QString raster(const char* name, int w, int h, int bands = 3,
                   std::optional<std::array<double, 6>> transform = kRasterRunTransform,
                   const std::function<float(int, int, int)>& value = rasterRunPattern)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(Vantrel::AI::Testing::writeDetectionRaster(path, w, h, bands, value, transform));
        return path;
    }

    static AiRasterObjectDetectionRequest request(const QString& packagePath, const QString& rasterPath)
    {
        AiRasterObjectDetectionRequest r;
        r.modelPackagePath = packagePath;
        r.rasterPath = rasterPath;
        return r;
    }

    // The probe model: detection j scores input element j, in flat tensor order.
    static DetectionPackageSpec probe(AiTensorLayout layout)
    {
        DetectionPackageSpec spec;
        spec.model = "detection_probe.onnx";
        spec.layout = layout;
        spec.inputShape = {1, 4, 4, 4};
        spec.bands = {1, 2, 3, 4};
        spec.boxesShape = {64, 4};
        spec.countShape = {64};
        spec.scoreThreshold = 0;
        spec.labels = {};
        return spec;
    }

    static std::map<int, double> scoresByClass(const QList<AiDetection>& detections)
    {
        std::map<int, double> scores;
        for (const AiDetection& d : detections)
            scores[d.classIndex] = d.score;
        return scores;
    }
};

TEST_F(AiRasterObjectDetection, CompleteRunReportsFourStepsAndGeoreferences)
{
    DetectionPackageSpec nhwc;
    nhwc.model = "detection_nhwc.onnx";
    nhwc.layout = AiTensorLayout::NHWC;
    nhwc.inputShape = {1, 64, 64, 3};
    nhwc.boxesShape = {1, 6, 4};
    const QString rasterPath = raster("scene.tif", 64, 64);
    for (const auto& [label, packagePath] : {std::pair{"nchw", package("nchw")}, std::pair{"nhwc", package("nhwc", nhwc)}}) {
        RasterRunProgress progress;
        const AiRasterObjectDetectionResult r =
            AiRasterObjectDetectionExecutor::run(request(packagePath, rasterPath), progress.callback());
        EXPECT_EQ(progress.percents, (QList<std::int32_t>{5, 20, 55, 100})) << label;
        EXPECT_EQ(progress.messages,
                  (QList<QString>{QStringLiteral("Opening model package..."), QStringLiteral("Preparing raster tensor..."),
                                  QStringLiteral("Running object detection..."),
                                  QStringLiteral("Object detection complete.")}))
            << label;
        EXPECT_FALSE(r.cancelled);
        EXPECT_EQ(r.rasterWidth, 64);
        EXPECT_EQ(r.rasterHeight, 64);
        EXPECT_EQ(r.geoTransform, QList<double>(kRasterRunTransform.begin(), kRasterRunTransform.end()));
        EXPECT_TRUE(r.projectionWkt.contains(QStringLiteral("32632"))) << label;
        EXPECT_EQ(r.provider, AiExecutionProvider::CPU);
        expectRasterSurvivors(r.pixelDetections, 1, 1, label);
        expectRasterSurvivors(r.detections, 1, 1, label);
        EXPECT_EQ(r.detections[0].label, QStringLiteral("car"));
        ASSERT_EQ(r.georeferencedDetections.size(), 4);
        const AiGeoreferencedDetection& g = r.georeferencedDetections[1]; // box (30, 30, 50, 60)
        EXPECT_EQ(g.footprint[0].x, 500300.0);
        EXPECT_EQ(g.footprint[0].y, 5199700.0);
        EXPECT_EQ(g.footprint[2].x, 500500.0);
        EXPECT_EQ(g.footprint[2].y, 5199400.0);
        EXPECT_EQ(g.label, QStringLiteral("truck"));
    }
    // The callback is optional.
    EXPECT_EQ(AiRasterObjectDetectionExecutor::run(request(package("quiet"), rasterPath)).detections.size(), 4);
}

TEST_F(AiRasterObjectDetection, StretchResamplesAndScalesBoxesBack)
{
    const QString rasterPath = raster("wide.tif", 128, 96);
    for (const char* mode : {" Stretch ", "bilinear"}) {
        DetectionPackageSpec spec;
        spec.resize = QString::fromLatin1(mode);
        const AiRasterObjectDetectionResult r =
            AiRasterObjectDetectionExecutor::run(request(package(mode, spec), rasterPath));
        expectRasterSurvivors(r.pixelDetections, 2.0, 1.5, mode);
        expectRasterSurvivors(r.detections, 2.0, 1.5, mode);
        ASSERT_EQ(r.georeferencedDetections.size(), 4);
        EXPECT_EQ(r.georeferencedDetections[0].footprint[0].x, 500000.0 + 4 * 2.0 * 10.0);
        EXPECT_EQ(r.georeferencedDetections[0].footprint[0].y, 5200000.0 - 4 * 1.5 * 10.0);
    }
}

// The stretched pixels equal what gdal_translate's bilinear resampling makes of the raster.
TEST_F(AiRasterObjectDetection, StretchedPixelsEqualGdalTranslate)
{
    const QString source = raster("probe_source.tif", 9, 6, 4);
    const QString peer = dir.filePath(QStringLiteral("probe_peer.tif"));
    ASSERT_TRUE(Vantrel::AI::Testing::runGdalTool(
        QStringLiteral("gdal_translate"), {QStringLiteral("-q"), QStringLiteral("-outsize"), QStringLiteral("4"),
                                           QStringLiteral("4"), QStringLiteral("-r"), QStringLiteral("bilinear"),
                                           source, peer}));
    GDALDatasetH ds = GDALOpen(peer.toUtf8().constData(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    std::vector<float> expected(64);
    ASSERT_EQ(GDALDatasetRasterIO(ds, GF_Read, 0, 0, 4, 4, expected.data(), 4, 4, GDT_Float32, 4, nullptr, 0, 0, 0),
              CE_None);
    GDALClose(ds);

    DetectionPackageSpec spec = probe(AiTensorLayout::NCHW);
    spec.resize = QStringLiteral("stretch");
    const std::map<int, double> scores =
        scoresByClass(AiRasterObjectDetectionExecutor::run(request(package("probe", spec), source)).pixelDetections);
    ASSERT_EQ(scores.size(), 64u);
    for (int j = 0; j < 64; ++j)
        EXPECT_NEAR(scores.at(j), expected[std::size_t(j)], 1e-5) << j;
}

TEST_F(AiRasterObjectDetection, NormalizationAndLayoutsReachTheTensor)
{
    const auto value = [](int b, int x, int y) { return float(200 + b * 16 + y * 4 + x); };
    const QString rasterPath = raster("probe.tif", 4, 4, 4, kRasterRunTransform, value);
    struct Case
    {
        const char* label;
        AiTensorLayout layout;
        AiNormalization normalization;
    };
    const Case cases[] = {
        {"one mean nchw", AiTensorLayout::NCHW, {{100}, {2}, 1.0}},
        {"three means on four channels nchw", AiTensorLayout::NCHW, {{10, 20, 30}, {1, 2, 4}, 0.5}},
        {"three means on four channels nhwc", AiTensorLayout::NHWC, {{10, 20, 30}, {1, 2, 4}, 0.5}},
        {"none", AiTensorLayout::NHWC, {{}, {}, 1.0}},
    };
    for (const Case& c : cases) {
        DetectionPackageSpec spec = probe(c.layout);
        spec.normalization = c.normalization;
        const std::map<int, double> scores =
            scoresByClass(AiRasterObjectDetectionExecutor::run(request(package(c.label, spec), rasterPath)).detections);
        ASSERT_EQ(scores.size(), 64u) << c.label;
        for (int j = 0; j < 64; ++j) {
            const bool last = c.layout == AiTensorLayout::NHWC;
            const int channel = last ? j % 4 : j / 16;
            const int pixel = last ? j / 4 : j % 16;
            const auto pick = [&](const QList<double>& list, double fallback) {
                return list.isEmpty() ? fallback : list[std::min<qsizetype>(channel, list.size() - 1)];
            };
            const double v = value(channel, pixel % 4, pixel / 4);
            const auto want = static_cast<float>((v * c.normalization.scale - pick(c.normalization.mean, 0.0))
                                                 / pick(c.normalization.standardDeviation, 1.0));
            EXPECT_EQ(scores.at(j), double(want)) << c.label << " " << j;
        }
    }
}

TEST_F(AiRasterObjectDetection, CancellationBeforeOpeningAndWhilePreparing)
{
    const QString packagePath = package("nchw");
    // Before opening: the raster does not even exist, and nothing is filled in.
    for (const bool viaContext : {false, true}) {
        AiRasterObjectDetectionRequest r = request(packagePath, dir.filePath(QStringLiteral("missing.tif")));
        if (viaContext)
            r.operationContext.cancellationCallback = [] { return true; };
        else
            r.cancellationRequested = [] { return true; };
        RasterRunProgress progress;
        const AiRasterObjectDetectionResult result = AiRasterObjectDetectionExecutor::run(r, progress.callback());
        EXPECT_TRUE(result.cancelled);
        EXPECT_EQ(result.rasterWidth, 0);
        EXPECT_TRUE(result.geoTransform.isEmpty());
        EXPECT_TRUE(result.detections.isEmpty());
        EXPECT_EQ(progress.percents, QList<std::int32_t>{5});
    }

    // While preparing: the second question says stop; the raster facts are kept.
    AiRasterObjectDetectionRequest r = request(packagePath, raster("scene.tif", 64, 64));
    int asked = 0;
    r.cancellationRequested = [&] { return ++asked == 2; };
    RasterRunProgress progress;
    const AiRasterObjectDetectionResult result = AiRasterObjectDetectionExecutor::run(r, progress.callback());
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.rasterWidth, 64);
    EXPECT_EQ(result.rasterHeight, 64);
    EXPECT_EQ(result.geoTransform.size(), 6);
    EXPECT_FALSE(result.projectionWkt.isEmpty());
    EXPECT_TRUE(result.detections.isEmpty());
    EXPECT_TRUE(result.pixelDetections.isEmpty());
    EXPECT_TRUE(result.georeferencedDetections.isEmpty());
    EXPECT_EQ(progress.percents, (QList<std::int32_t>{5, 20}));

    // The context is asked first: the request's own query is then never called.
    AiRasterObjectDetectionRequest both = request(packagePath, raster("scene.tif", 64, 64));
    both.operationContext.cancellationCallback = [] { return true; };
    bool queried = false;
    both.cancellationRequested = [&] { return queried = true; };
    EXPECT_TRUE(AiRasterObjectDetectionExecutor::isRasterRunCancelled(both));
    EXPECT_FALSE(queried);
    EXPECT_FALSE(AiRasterObjectDetectionExecutor::isRasterRunCancelled(AiRasterObjectDetectionRequest()));
}

TEST_F(AiRasterObjectDetection, ResizeModeNoneNeedsTheModelSize)
{
    const QString larger = raster("larger.tif", 65, 64);
    for (const char* mode : {"none", "", " NONE "}) {
        DetectionPackageSpec spec;
        spec.resize = QString::fromLatin1(mode);
        RasterRunProgress progress;
        EXPECT_EQ(errorOf([&] {
                      AiRasterObjectDetectionExecutor::run(request(package("none", spec), larger), progress.callback());
                  }),
                  "Resize mode 'none' requires raster dimensions to match the model input dimensions.")
            << mode;
        // Refused before the tensor is prepared: no pixel was read.
        EXPECT_EQ(progress.percents, QList<std::int32_t>{5}) << mode;
        QDir(dir.filePath(QStringLiteral("none"))).removeRecursively();
    }
    DetectionPackageSpec empty;
    empty.resize = QString();
    EXPECT_EQ(AiRasterObjectDetectionExecutor::run(request(package("empty"), raster("fits.tif", 64, 64))).detections.size(),
              4);
    DetectionPackageSpec crop;
    crop.resize = QStringLiteral(" Crop ");
    EXPECT_EQ(errorOf([&] { AiRasterObjectDetectionExecutor::run(request(package("crop", crop), larger)); }),
              "Unsupported raster object-detection resize mode: crop");
}

TEST_F(AiRasterObjectDetection, RasterWithoutGeotransformHasNoMapOutlines)
{
    const AiRasterObjectDetectionResult r =
        AiRasterObjectDetectionExecutor::run(request(package("nchw"), raster("plain.tif", 64, 64, 3, std::nullopt)));
    EXPECT_TRUE(r.geoTransform.isEmpty());
    EXPECT_TRUE(r.georeferencedDetections.isEmpty());
    EXPECT_EQ(r.detections.size(), 4);
    EXPECT_FALSE(r.cancelled);
}

TEST_F(AiRasterObjectDetection, ManifestImageSizeWinsOverTheModelInput)
{
    DetectionPackageSpec spec;
    spec.model = "detection_normalized.onnx";
    spec.boxesOptions = {{QStringLiteral("normalizedCoordinates"), true}, {QStringLiteral("imageWidth"), 128}};
    const AiRasterObjectDetectionResult r =
        AiRasterObjectDetectionExecutor::run(request(package("normalized", spec), raster("scene.tif", 64, 64)));
    ASSERT_EQ(r.detections.size(), 4);
    EXPECT_NEAR(r.detections[0].minimumX, 8, 1e-4);  // 4 / 64 of the manifest's 128
    EXPECT_NEAR(r.detections[0].minimumY, 4, 1e-4);  // 4 / 64 of the model's 64
    EXPECT_NEAR(r.detections[0].maximumX, 40, 1e-4);

    AiModelManifest m = Vantrel::AI::Testing::detectionManifest(spec);
    AiOutputDecoderSpec other;
    other.id = QStringLiteral("mask");
    other.options = {{QStringLiteral("role"), QStringLiteral("mask")}};
    m.outputDecoders.append(other);
    m.outputDecoders[2].options[QStringLiteral("role")] = QStringLiteral(" Classes");
    AiModelManifest unset = m;
    AiRasterObjectDetectionExecutor::fillDetectionImageSize(m, 320, 240);
    // The manifest's width stays the only one; the height goes to all three.
    EXPECT_EQ(m.outputDecoders[0].options.value(QStringLiteral("imageWidth")).toInt(), 128);
    EXPECT_FALSE(m.outputDecoders[1].options.contains(QStringLiteral("imageWidth")));
    EXPECT_FALSE(m.outputDecoders[2].options.contains(QStringLiteral("imageWidth")));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m.outputDecoders[i].options.value(QStringLiteral("imageHeight")).toInt(), 240) << i;
    EXPECT_FALSE(m.outputDecoders[3].options.contains(QStringLiteral("imageWidth")));
    EXPECT_FALSE(m.outputDecoders[3].options.contains(QStringLiteral("imageHeight")));

    unset.outputDecoders[0].options.remove(QStringLiteral("imageWidth"));
    AiRasterObjectDetectionExecutor::fillDetectionImageSize(unset, 320, 240);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(unset.outputDecoders[i].options.value(QStringLiteral("imageWidth")).toInt(), 320) << i;

    // The manifest's width set on the classes decoder, decoded last, wins as well.
    DetectionPackageSpec onClasses;
    onClasses.model = "detection_normalized.onnx";
    onClasses.boxesOptions = {{QStringLiteral("normalizedCoordinates"), true}};
    onClasses.classesOptions = {{QStringLiteral("imageWidth"), 32}};
    const AiRasterObjectDetectionResult c =
        AiRasterObjectDetectionExecutor::run(request(package("classes", onClasses), raster("scene2.tif", 64, 64)));
    ASSERT_EQ(c.detections.size(), 4);
    EXPECT_NEAR(c.detections[0].minimumX, 2, 1e-4);
    EXPECT_NEAR(c.detections[0].minimumY, 4, 1e-4);
}

TEST_F(AiRasterObjectDetection, RequestAndManifestErrors)
{
    const QString scene = raster("scene.tif", 64, 64);
    const QString good = package("good");
    struct Case
    {
        const char* label;
        std::function<void(DetectionPackageSpec&)> change;
        std::string message;
    };
    const Case cases[] = {
        {"task", [](auto& s) { s.task = AiTaskKind::InstanceSegmentation; }, "AI manifest task must be object_detection."},
        {"adapter", [](auto& s) { s.adapterSource = QStringLiteral("tensor"); },
         "Object-detection manifest requires a raster input adapter."},
        {"float64", [](auto& s) { s.inputType = AiTensorDataType::Float64; },
         "Raster object detection currently requires a fixed four-dimensional Float32 input."},
        {"rank 3", [](auto& s) { s.inputShape = {3, 64, 64}; },
         "Raster object detection currently requires a fixed four-dimensional Float32 input."},
        {"layout", [](auto& s) { s.layout = AiTensorLayout::Unknown; },
         "Raster object detection input layout must be NCHW or NHWC."},
        {"batch", [](auto& s) { s.inputShape = {2, 3, 64, 64}; },
         "Raster object detection requires fixed positive input dimensions and batch size 1."},
        {"dynamic", [](auto& s) { s.inputShape = {1, 3, -1, 64}; },
         "Raster object detection requires fixed positive input dimensions and batch size 1."},
        // 2^32 + 1 would read as 1 in 32 bits.
        {"height past 32 bits", [](auto& s) { s.inputShape = {1, 3, 4294967297LL, 4}; },
         "Raster object detection requires fixed positive input dimensions and batch size 1."},
        {"batch past 32 bits", [](auto& s) { s.inputShape = {4294967297LL, 3, 64, 64}; },
         "Raster object detection requires fixed positive input dimensions and batch size 1."},
        // Each dimension fits 32 bits; the tensor's bytes do not fit 64.
        {"overflowing product", [](auto& s) { s.inputShape = {1, 3, 2147483647, 2147483647}; },
         "Raster object detection requires fixed positive input dimensions and batch size 1."},
        {"nhwc overflow", [](auto& s) { s.layout = AiTensorLayout::NHWC; s.inputShape = {1, 2147483647, 2147483647, 3}; },
         "Raster object detection requires fixed positive input dimensions and batch size 1."},
        {"band count", [](auto& s) { s.bands = {1, 2}; },
         "Raster input adapter band count must match the model channel count."},
        {"unavailable band", [](auto& s) { s.bands = {1, 2, 4}; }, "Raster input adapter references an unavailable band."},
    };
    for (const Case& c : cases) {
        DetectionPackageSpec spec;
        c.change(spec);
        const QString path = package(c.label, spec);
        try {
            AiRasterObjectDetectionExecutor::run(request(path, scene));
            ADD_FAILURE() << c.label;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.label;
        }
    }

    EXPECT_EQ(errorOf([&] { AiRasterObjectDetectionExecutor::run(request(QString(), QString())); }),
              "AI model package path is required.");
    EXPECT_EQ(errorOf([&] { AiRasterObjectDetectionExecutor::run(request(good, QStringLiteral(" \t"))); }),
              "Input raster path is required.");
    RasterRunProgress progress;
    try {
        AiRasterObjectDetectionExecutor::run(request(good, dir.filePath(QStringLiteral("missing.tif"))),
                                             progress.callback());
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Input raster could not be opened.");
    }
    EXPECT_EQ(progress.percents, QList<std::int32_t>{5});
    EXPECT_EQ(errorOf([&] { AiRasterObjectDetectionExecutor::run(request(dir.filePath(QStringLiteral("nowhere")), scene)); })
                  .rfind("Could not open AI model manifest", 0),
              0u);

    const QString tampered = package("tampered");
    {
        QFile model(QDir(tampered).filePath(QStringLiteral("detection_nchw.onnx")));
        ASSERT_TRUE(model.open(QIODevice::Append));
        model.write("x");
    }
    EXPECT_EQ(errorOf([&] { AiRasterObjectDetectionExecutor::run(request(tampered, scene)); }),
              "AI model package is invalid: Package model SHA-256 does not match the manifest.");
}
