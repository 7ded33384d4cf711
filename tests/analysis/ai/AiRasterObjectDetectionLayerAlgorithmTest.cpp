#include "analysis/ai/AiRasterObjectDetectionLayerAlgorithm.h"

#include "../support/AnalysisTestSupport.h"
#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/operations/OperationCancellationSource.h"
#include "tests/ai/vision/AiDetectionTestSupport.h"
#include "tests/support/TestNumbers.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <utility>

namespace {

using Vantrel::AI::AiDetection;
using Vantrel::AI::AiRasterObjectDetectionProgress;
using Vantrel::AI::Testing::DetectionPackageSpec;
using Vantrel::Analysis::AiRasterObjectDetectionLayerAlgorithm;
using Vantrel::Analysis::AiRasterObjectDetectionLayerRequest;
using Vantrel::Analysis::AiRasterObjectDetectionLayerResult;

// Runs with TMPDIR pointing at a folder of its own, so the window files can be watched and
// their removal checked; the models and packages live in a second folder.
class AiRasterObjectDetectionLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.path().toUtf8());
    }
    void TearDown() override { qputenv("TMPDIR", previousTemp); }

    QString package(const QString& name, DetectionPackageSpec spec = {})
    {
        spec.resize = QStringLiteral("stretch");
        return Vantrel::AI::Testing::writeDetectionPackage(work.path(), name, spec);
    }

    QString png(const QString& name, int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x + y) % 256));
        const QString path = work.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // A PNG whose georeferencing sits in the .aux.xml that gdal_translate writes beside it.
    QString georeferencedPng(const QString& name, int width, int height)
    {
        const QString tif = work.filePath(name + QStringLiteral(".tif"));
        Vantrel::Analysis::Testing::runTool(
            QStringLiteral("gdal_create"),
            {QStringLiteral("-q"), QStringLiteral("-outsize"), QString::number(width), QString::number(height),
             QStringLiteral("-bands"), QStringLiteral("3"), QStringLiteral("-burn"), QStringLiteral("40"),
             QStringLiteral("-a_srs"), QStringLiteral("EPSG:32632"), QStringLiteral("-a_ullr"),
             QStringLiteral("500000"), QStringLiteral("5200000"), QString::number(500000 + 2 * width),
             QString::number(5200000 - 2 * height), tif});
        const QString path = work.filePath(name);
        Vantrel::Analysis::Testing::runTool(QStringLiteral("gdal_translate"),
                                            {QStringLiteral("-q"), QStringLiteral("-of"), QStringLiteral("PNG"), tif,
                                             path});
        return path;
    }

    AiRasterObjectDetectionLayerRequest request(const QString& packagePath, const QString& image, int windowSize,
                                                int overlap = 0)
    {
        AiRasterObjectDetectionLayerRequest r;
        r.modelPackagePath = packagePath;
        r.rasterPath = image;
        r.windowSize = windowSize;
        r.overlap = overlap;
        return r;
    }

    QStringList leftInTemp() const
    {
        QStringList files;
        QDirIterator it(temp.path(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        return files;
    }

    static std::string errorOf(const AiRasterObjectDetectionLayerRequest& r)
    {
        try {
            AiRasterObjectDetectionLayerAlgorithm::run(r, {});
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    }

    QTemporaryDir temp;
    QTemporaryDir work;
    QByteArray previousTemp;
};

struct DetectionLayerReports {
    QList<AiRasterObjectDetectionProgress> reports;
    QList<int> percents() const
    {
        QList<int> p;
        for (const auto& r : reports)
            p.append(r.percent);
        return p;
    }
};

TEST_F(AiRasterObjectDetectionLayerTest, SixWindowsOverAThousandBySixHundredImage)
{
    AiRasterObjectDetectionLayerRequest r = request(package(QStringLiteral("p")), png(QStringLiteral("a.png"), 1000, 600),
                                                    512, 64);
    r.nmsThreshold = 1.0; // every window's boxes stay, so their origins can be read back
    DetectionLayerReports seen;
    QSet<QString> windowFiles;
    AiRasterObjectDetectionLayerResult result = AiRasterObjectDetectionLayerAlgorithm::run(
        r, [&](const AiRasterObjectDetectionProgress& p) {
            seen.reports.append(p);
            for (const QString& file : leftInTemp()) {
                if (file.endsWith(QLatin1String(".png"))) {
                    windowFiles.insert(QFileInfo(file).fileName());
                    EXPECT_EQ(QImage(file).size(), QSize(512, 512)) << file.toStdString();
                }
            }
        });

    EXPECT_EQ(seen.percents(), (QList<int>{22, 35, 47, 60, 72, 85}));
    ASSERT_EQ(seen.reports.size(), 6);
    EXPECT_EQ(seen.reports[0].message, QStringLiteral("Tile 1 / 6"));
    EXPECT_EQ(seen.reports[5].message, QStringLiteral("Tile 6 / 6"));
    QSet<QString> expectedFiles;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column)
            expectedFiles.insert(QStringLiteral("tile_%1_%2.png").arg(row).arg(column));
    EXPECT_EQ(windowFiles, expectedFiles);
    EXPECT_TRUE(leftInTemp().isEmpty());

    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.rasterWidth, 1000);
    EXPECT_EQ(result.rasterHeight, 600);
    EXPECT_EQ(result.geoTransform, (QList<double>{0, 1, 0, 0, 0, -1}));
    EXPECT_TRUE(result.projectionWkt.isEmpty());
    EXPECT_TRUE(result.detections.isEmpty());
    EXPECT_TRUE(result.georeferencedDetections.isEmpty());
    // Four boxes survive each window's own decoding; the strongest (class 0, model box 4..20
    // scaled by 512 / 64) shows where its window lies.
    ASSERT_EQ(result.pixelDetections.size(), 24);
    std::set<std::pair<double, double>> origins;
    for (const AiDetection& d : result.pixelDetections) {
        if (d.classIndex == 0) {
            EXPECT_DOUBLE_EQ(d.maximumX - d.minimumX, 128);
            origins.insert({d.minimumX - 32, d.minimumY - 32});
        }
    }
    EXPECT_EQ(origins, (std::set<std::pair<double, double>>{{0, 0}, {448, 0}, {488, 0}, {0, 88}, {448, 88}, {488, 88}}));
    for (int i = 1; i < result.pixelDetections.size(); ++i)
        EXPECT_GE(result.pixelDetections[i - 1].score, result.pixelDetections[i].score);

    ASSERT_TRUE(result.layer);
    EXPECT_EQ(result.featureCount, 24);
    EXPECT_EQ(result.skippedCount, 0);
    EXPECT_EQ(result.layer->count(), 24);
    EXPECT_EQ(result.layer->name(), QStringLiteral("detections"));

    // The default threshold merges what neighbouring windows both saw.
    r.nmsThreshold = 0.3;
    const AiRasterObjectDetectionLayerResult merged = AiRasterObjectDetectionLayerAlgorithm::run(r, {});
    EXPECT_LT(merged.pixelDetections.size(), 24);
    EXPECT_EQ(merged.featureCount, merged.pixelDetections.size());
}

TEST_F(AiRasterObjectDetectionLayerTest, SmallImageIsOneWindowOfItsOwnSize)
{
    DetectionLayerReports seen;
    QSize windowSize;
    const AiRasterObjectDetectionLayerResult result = AiRasterObjectDetectionLayerAlgorithm::run(
        request(package(QStringLiteral("p")), png(QStringLiteral("small.png"), 300, 200), 512),
        [&](const AiRasterObjectDetectionProgress& p) {
            seen.reports.append(p);
            for (const QString& file : leftInTemp()) {
                if (file.endsWith(QLatin1String("/tile_0_0.png")))
                    windowSize = QImage(file).size();
            }
        });
    EXPECT_EQ(seen.percents(), QList<int>{85});
    EXPECT_EQ(seen.reports.first().message, QStringLiteral("Tile 1 / 1"));
    EXPECT_EQ(windowSize, QSize(300, 200));
    ASSERT_FALSE(result.pixelDetections.isEmpty());
    const AiDetection& strongest = result.pixelDetections.first();
    EXPECT_EQ(strongest.classIndex, 0);
    EXPECT_DOUBLE_EQ(strongest.minimumX, 4.0 * 300 / 64);
    EXPECT_DOUBLE_EQ(strongest.minimumY, 4.0 * 200 / 64);
}

TEST_F(AiRasterObjectDetectionLayerTest, GeoreferencingOfWindowedAndSingleRuns)
{
    const QString packagePath = package(QStringLiteral("p"));
    const QString plain = png(QStringLiteral("plain.png"), 200, 120);
    EXPECT_EQ(errorOf(request(packagePath, plain, 0)), "A six-value GDAL geotransform is required.");

    const AiRasterObjectDetectionLayerResult pixels = AiRasterObjectDetectionLayerAlgorithm::run(
        request(packagePath, plain, 512), {});
    ASSERT_TRUE(pixels.layer);
    EXPECT_EQ(pixels.layer->coordinateSystem(), nullptr);
    const AiDetection& d = pixels.pixelDetections.first();
    const auto bounds = pixels.layer->items().first()->extent();
    EXPECT_DOUBLE_EQ(bounds.xMin(), d.minimumX);
    EXPECT_DOUBLE_EQ(bounds.yMax(), -d.minimumY);

    const QString mapped = georeferencedPng(QStringLiteral("mapped.png"), 200, 120);
    ASSERT_TRUE(QFile::exists(mapped + QStringLiteral(".aux.xml")));
    for (int windowSize : {0, 100}) {
        const AiRasterObjectDetectionLayerResult result =
            AiRasterObjectDetectionLayerAlgorithm::run(request(packagePath, mapped, windowSize, 10), {});
        EXPECT_EQ(result.geoTransform, (QList<double>{500000, 2, 0, 5200000, 0, -2})) << windowSize;
        ASSERT_TRUE(result.layer);
        ASSERT_TRUE(result.layer->coordinateSystem());
        EXPECT_EQ(result.layer->coordinateSystem()->epsgCode(), 32632);
        const AiDetection& first = result.pixelDetections.first();
        const auto extent = result.layer->items().first()->extent();
        EXPECT_DOUBLE_EQ(extent.xMin(), 500000 + 2 * first.minimumX);
        EXPECT_DOUBLE_EQ(extent.yMax(), 5200000 - 2 * first.minimumY);
    }
}

TEST_F(AiRasterObjectDetectionLayerTest, RefusalsComeInOrder)
{
    const QString packagePath = package(QStringLiteral("p"));
    const QString image = png(QStringLiteral("a.png"), 100, 100);
    EXPECT_EQ(errorOf(request(packagePath, image, 64, 64)), "Object-detection overlap must be smaller than windowSize.");
    EXPECT_EQ(errorOf(request(packagePath, image, 64, -1)), "Object-detection overlap must be smaller than windowSize.");

    const QString text = work.filePath(QStringLiteral("notes.png"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();
    EXPECT_EQ(errorOf(request(packagePath, text, 64, 64)), "The input image could not be decoded.");
    EXPECT_EQ(errorOf(request(packagePath, work.filePath(QStringLiteral("missing.png")), 64)),
              "The input image could not be decoded.");

    // A model error other than the tensor-dimension one leaves the run, and the windows go too.
    DetectionPackageSpec segmentation;
    segmentation.task = Vantrel::AI::AiTaskKind::SemanticSegmentation;
    EXPECT_EQ(errorOf(request(package(QStringLiteral("s"), segmentation), image, 64)),
              "AI manifest task must be object_detection.");
    EXPECT_TRUE(leftInTemp().isEmpty());
}

TEST_F(AiRasterObjectDetectionLayerTest, WindowsWithEmptyTensorsAreSkipped)
{
    DetectionPackageSpec empty;
    empty.model = "detection_empty.onnx";
    empty.boxesShape = {-1, 4};
    empty.countShape = {-1};
    DetectionLayerReports seen;
    const AiRasterObjectDetectionLayerResult result = AiRasterObjectDetectionLayerAlgorithm::run(
        request(package(QStringLiteral("e"), empty), png(QStringLiteral("a.png"), 1000, 600), 512, 64),
        [&](const AiRasterObjectDetectionProgress& p) { seen.reports.append(p); });
    EXPECT_EQ(seen.percents(), (QList<int>{22, 35, 47, 60, 72, 85}));
    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(result.pixelDetections.isEmpty());
    ASSERT_TRUE(result.layer);
    EXPECT_EQ(result.layer->count(), 0);
}

TEST_F(AiRasterObjectDetectionLayerTest, CancellationBeforeAndBetweenWindows)
{
    const QString packagePath = package(QStringLiteral("p"));
    const QString image = png(QStringLiteral("a.png"), 1000, 600);

    // Before the first window: nothing reported, nothing found.
    AiRasterObjectDetectionLayerRequest r = request(packagePath, image, 512, 64);
    r.cancellationRequested = [] { return true; };
    DetectionLayerReports seen;
    AiRasterObjectDetectionLayerResult result = AiRasterObjectDetectionLayerAlgorithm::run(
        r, [&](const AiRasterObjectDetectionProgress& p) { seen.reports.append(p); });
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.layer);
    EXPECT_TRUE(result.pixelDetections.isEmpty());
    EXPECT_TRUE(seen.reports.isEmpty());
    EXPECT_TRUE(leftInTemp().isEmpty());

    // Through the operation context after window 2 of 6: a cancelled run, not a layer of two windows.
    Vantrel::Core::Operations::OperationCancellationSource source;
    r = request(packagePath, image, 512, 64);
    r.operationContext.cancellationToken = source.token();
    seen.reports.clear();
    result = AiRasterObjectDetectionLayerAlgorithm::run(r, [&](const AiRasterObjectDetectionProgress& p) {
        seen.reports.append(p);
        if (p.message == QLatin1String("Tile 2 / 6"))
            source.cancel();
    });
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.layer);
    EXPECT_TRUE(result.pixelDetections.isEmpty());
    EXPECT_EQ(seen.reports.size(), 2);
    EXPECT_TRUE(leftInTemp().isEmpty());

    // A window whose own run comes back cancelled ends the run the same way. The query is asked
    // once before each window and twice inside each model run: the fifth call is inside window 2.
    int calls = 0;
    r = request(packagePath, image, 512, 64);
    r.cancellationRequested = [&calls] { return ++calls >= 5; };
    seen.reports.clear();
    result = AiRasterObjectDetectionLayerAlgorithm::run(
        r, [&](const AiRasterObjectDetectionProgress& p) { seen.reports.append(p); });
    EXPECT_EQ(calls, 5);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.layer);
    EXPECT_TRUE(result.pixelDetections.isEmpty());
    EXPECT_EQ(seen.reports.size(), 1);

    // A single run keeps the executor's cancellation: no layer.
    r = request(packagePath, image, 0);
    r.cancellationRequested = [] { return true; };
    result = AiRasterObjectDetectionLayerAlgorithm::run(r, {});
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.layer);
}

AiDetection mergeBox(double x0, double x1, double score, int classIndex)
{
    AiDetection d;
    d.minimumX = x0;
    d.maximumX = x1;
    d.minimumY = 0;
    d.maximumY = 10;
    d.score = score;
    d.classIndex = classIndex;
    return d;
}

TEST(AiRasterObjectDetectionLayerMergeTest, ClassAwareSuppression)
{
    // 0..30 and 10..40 share 20 of 40 columns: an intersection-over-union of 0.5.
    const struct {
        const char* name;
        QList<AiDetection> detections;
        double threshold;
        QList<double> keptScores;
    } cases[] = {
        {"same class merged", {mergeBox(10, 40, 0.6, 1), mergeBox(0, 30, 0.9, 1)}, 0.3, {0.9}},
        {"other classes kept", {mergeBox(10, 40, 0.6, 2), mergeBox(0, 30, 0.9, 1)}, 0.3, {0.9, 0.6}},
        {"equal to threshold kept", {mergeBox(10, 40, 0.6, 1), mergeBox(0, 30, 0.9, 1)}, 0.5, {0.9, 0.6}},
        {"threshold 1 keeps all",
         {mergeBox(0, 30, 0.5, 1), mergeBox(0, 30, 0.9, 1), mergeBox(1, 30, 0.7, 1)},
         1.0,
         {0.9, 0.7, 0.5}},
        {"negative keeps one per class",
         {mergeBox(0, 5, 0.2, 1), mergeBox(100, 105, 0.8, 1), mergeBox(200, 205, 0.4, 3), mergeBox(300, 305, 0.5, 3)},
         -0.1,
         {0.8, 0.5}},
        {"empty boxes never overlap", {mergeBox(5, 5, 0.9, 1), mergeBox(5, 5, 0.8, 1)}, 0.0, {0.9, 0.8}},
        {"nothing", {}, 0.3, {}},
    };
    for (const auto& c : cases) {
        const QList<AiDetection> kept = AiRasterObjectDetectionLayerAlgorithm::mergeDetections(c.detections, c.threshold);
        QList<double> scores;
        for (const AiDetection& d : kept)
            scores.append(d.score);
        EXPECT_EQ(scores, c.keptScores) << c.name;
    }

    // NaN scores sort last instead of breaking the sort.
    QList<AiDetection> many;
    for (int i = 0; i < 200; ++i)
        many.append(mergeBox(i * 20, i * 20 + 10, i % 3 == 0 ? Vantrel::Testing::NaN : i / 200.0, 1));
    const QList<AiDetection> kept = AiRasterObjectDetectionLayerAlgorithm::mergeDetections(many, 0.3);
    ASSERT_EQ(kept.size(), 200);
    EXPECT_DOUBLE_EQ(kept.first().score, 199 / 200.0);
    EXPECT_TRUE(std::isnan(kept.last().score));
}

TEST(AiRasterObjectDetectionLayerMergeTest, WindowCounts)
{
    EXPECT_EQ(AiRasterObjectDetectionLayerAlgorithm::windowCount(1000, 512, 64), 3);
    EXPECT_EQ(AiRasterObjectDetectionLayerAlgorithm::windowCount(600, 512, 64), 2);
    EXPECT_EQ(AiRasterObjectDetectionLayerAlgorithm::windowCount(300, 512, 0), 1);
    EXPECT_EQ(AiRasterObjectDetectionLayerAlgorithm::windowCount(512, 512, 0), 1);
    EXPECT_EQ(AiRasterObjectDetectionLayerAlgorithm::windowCount(513, 512, 0), 2);
    EXPECT_EQ(AiRasterObjectDetectionLayerAlgorithm::windowCount(0, 512, 0), 1);
    const std::int64_t large = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(AiRasterObjectDetectionLayerAlgorithm::windowCount(large, 1, 0), large);
    EXPECT_THROW(AiRasterObjectDetectionLayerAlgorithm::windowCount(100, 10, 10), std::runtime_error);
    EXPECT_THROW(AiRasterObjectDetectionLayerAlgorithm::windowCount(100, 10, -1), std::runtime_error);
}

} // namespace
