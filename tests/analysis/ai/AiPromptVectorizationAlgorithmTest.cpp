#include "analysis/ai/AiPromptVectorizationAlgorithm.h"

#include "../support/AnalysisTestSupport.h"
#include "ai/runtime/AiRasterInferenceExecutor.h"
#include "ai/vision/AiPromptSegmentationEngine.h"
#include "analysis/raster/RasterPolygonizeAlgorithm.h"
#include "core/foundation/operations/OperationCancellationSource.h"
#include "tests/ai/vision/AiPromptTestRasters.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <type_traits>

namespace {

using Vantrel::AI::AiPromptBox;
using Vantrel::AI::AiPromptPoint;
using Vantrel::Analysis::AiPromptVectorizationAlgorithm;
using Vantrel::Analysis::AiPromptVectorizationRequest;
using Vantrel::Analysis::AiPromptVectorizationResult;
using Vantrel::Analysis::AnalysisBackend;
using Vantrel::Analysis::AnalysisProgress;
using Vantrel::Analysis::AnalysisProgressStage;
using Vantrel::Core::Operations::OperationCancellationSource;
using Vantrel::Core::Operations::OperationCancellationToken;

AiPromptBox promptVectorBox(double x1, double y1, double x2, double y2)
{
    AiPromptBox box;
    box.minimumX = x1;
    box.minimumY = y1;
    box.maximumX = x2;
    box.maximumY = y2;
    return box;
}

class AiPromptVectorizationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.path().toUtf8());
        Vantrel::AI::AiPromptSegmentationEngine::clearEmbeddingCache();
    }
    void TearDown() override
    {
        qputenv("TMPDIR", previousTemp);
        Vantrel::AI::AiPromptSegmentationEngine::clearEmbeddingCache();
    }

    AiPromptVectorizationRequest request()
    {
        const QString path = work.filePath(QStringLiteral("landscape.tif"));
        if (!QFile::exists(path))
            EXPECT_TRUE(Vantrel::AI::Testing::writePromptRaster(path, 20, 20, 4, Vantrel::AI::Testing::promptLandscape));
        AiPromptVectorizationRequest r;
        r.rasterPath = path;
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

    template <typename Call>
    static std::string promptVectorErrorOf(Call call)
    {
        try {
            call();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    }

    QTemporaryDir temp;
    QTemporaryDir work;
    QByteArray previousTemp;
};

TEST_F(AiPromptVectorizationTest, WaterPromptBecomesOnePolygonWithProgress)
{
    AiPromptVectorizationRequest r = request();
    r.textPrompt = QStringLiteral("water");
    QList<AnalysisProgress> reports;
    const AiPromptVectorizationResult result = AiPromptVectorizationAlgorithm::runToMemory(
        r, OperationCancellationToken(), [&reports](const AnalysisProgress& p) { reports.append(p); });

    // The segmentation part.
    EXPECT_EQ(result.appliedPrompts, QStringList{QStringLiteral("text")});
    EXPECT_FALSE(result.embeddingCacheHit);
    EXPECT_EQ(result.AiPromptSegmentationResult::width, 20);
    EXPECT_GT(result.confidence, 0.65);
    EXPECT_TRUE(result.AiPromptSegmentationResult::warnings.isEmpty());

    // The polygon part.
    EXPECT_EQ(result.polygonCount, 1);
    EXPECT_EQ(result.width, 20);
    EXPECT_EQ(result.height, 20);
    EXPECT_TRUE(result.coordinateSystemWkt.contains(QStringLiteral("32632")));
    EXPECT_TRUE(result.warnings.isEmpty());
    ASSERT_TRUE(result.layer);
    EXPECT_EQ(result.layer->name(), QStringLiteral("prompt-segmentation"));
    ASSERT_EQ(result.layer->count(), 1);
    const auto* shape = result.layer->items().first();
    EXPECT_EQ(shape->attributes().value(QStringLiteral("prompt_class")).toInt(), 1);
    // Columns 4-9 and rows 2-5 of 10 m pixels.
    EXPECT_DOUBLE_EQ(shape->extent().width(), 60.0);
    EXPECT_DOUBLE_EQ(shape->extent().height(), 40.0);
    EXPECT_DOUBLE_EQ(shape->extent().xMin(), 500040.0);

    ASSERT_GE(reports.size(), 3);
    EXPECT_EQ(reports.first().percent, 0);
    EXPECT_EQ(reports.first().message, QStringLiteral("Encoding image and decoding prompts..."));
    EXPECT_EQ(reports.at(1).percent, 60);
    EXPECT_EQ(reports.at(1).message, QStringLiteral("Materializing prompt mask as editable polygons..."));
    EXPECT_EQ(reports.last().percent, 100);
    EXPECT_EQ(reports.last().message, QStringLiteral("Editable prompt polygons created."));
    for (const AnalysisProgress& p : reports) {
        EXPECT_EQ(p.stage, AnalysisProgressStage::Executing);
        EXPECT_EQ(p.backend, AnalysisBackend::Native);
    }
    // The polygonizer's own reports land in 60..100 with their messages.
    for (qsizetype i = 2; i + 1 < reports.size(); ++i) {
        EXPECT_GE(reports.at(i).percent, 60);
        EXPECT_LE(reports.at(i).percent, 100);
        EXPECT_FALSE(reports.at(i).message.isEmpty());
    }
    EXPECT_TRUE(leftInTemp().isEmpty());
}

TEST_F(AiPromptVectorizationTest, PolygonizerPercentsAreMappedIntoTheUpperRange)
{
    AiPromptVectorizationRequest r = request();
    r.boxes = {promptVectorBox(0, 0, 5, 5)};
    QList<AnalysisProgress> prompt;
    AiPromptVectorizationAlgorithm::runToMemory(r, OperationCancellationToken(),
                                                [&prompt](const AnalysisProgress& p) { prompt.append(p); });

    // The same mask polygonised on its own: each of its reports p must reach the prompt's caller
    // as 60 + 2p/5 with the same message.
    const QString mask = work.filePath(QStringLiteral("mask.tif"));
    Vantrel::AI::AiRasterInferenceExecutor::writeGeoTiff(Vantrel::AI::AiPromptSegmentationEngine::segment(r), mask);
    Vantrel::Analysis::RasterPolygonizeRequest polygonize;
    polygonize.rasterPath = mask;
    polygonize.selectedValues = {1};
    polygonize.connectivity = 4;
    QList<AnalysisProgress> direct;
    Vantrel::Analysis::RasterPolygonizeAlgorithm::runToMemory(
        polygonize, OperationCancellationToken(), [&direct](const AnalysisProgress& p) { direct.append(p); });

    ASSERT_EQ(prompt.size(), direct.size() + 3);
    ASSERT_FALSE(direct.isEmpty());
    for (qsizetype i = 0; i < direct.size(); ++i) {
        EXPECT_EQ(prompt.at(i + 2).percent, 60 + (2 * direct.at(i).percent) / 5) << i;
        EXPECT_EQ(prompt.at(i + 2).message, direct.at(i).message) << i;
    }
    EXPECT_TRUE(std::any_of(direct.begin(), direct.end(), [](const AnalysisProgress& p) { return p.percent == 100; }));
}

TEST_F(AiPromptVectorizationTest, EmptyMaskWarnsAndStillReports)
{
    AiPromptVectorizationRequest r = request();
    r.textPrompt = QStringLiteral("water");
    r.threshold = 2.0; // nothing is above it
    r.layerName = QStringLiteral("nothing");
    Vantrel::Analysis::Testing::ProgressRecorder recorder;
    const AiPromptVectorizationResult result =
        AiPromptVectorizationAlgorithm::runToMemory(r, OperationCancellationToken(), recorder.callback());
    EXPECT_EQ(result.polygonCount, 0);
    ASSERT_TRUE(result.layer);
    EXPECT_EQ(result.layer->count(), 0);
    EXPECT_EQ(result.layer->name(), QStringLiteral("nothing"));
    EXPECT_EQ(result.warnings, QStringList{QStringLiteral("The prompts produced an empty mask.")});
    const QList<int> percents = recorder.percents();
    EXPECT_TRUE(percents.contains(0));
    EXPECT_TRUE(percents.contains(60));
    EXPECT_EQ(percents.last(), 100);
    EXPECT_TRUE(leftInTemp().isEmpty());
}

TEST_F(AiPromptVectorizationTest, DiagonalPixelsAreSeparatePolygons)
{
    AiPromptVectorizationRequest r = request();
    r.boxes = {promptVectorBox(2, 2, 2, 2), promptVectorBox(3, 3, 3, 3), promptVectorBox(4, 2, 4, 2)};
    const AiPromptVectorizationResult result =
        AiPromptVectorizationAlgorithm::runToMemory(r, OperationCancellationToken(), {});
    EXPECT_EQ(result.polygonCount, 3);
    ASSERT_TRUE(result.layer);
    for (const auto* shape : result.layer->items())
        EXPECT_EQ(shape->attributes().value(QStringLiteral("prompt_class")).toInt(), 1);
}

TEST_F(AiPromptVectorizationTest, TargetCrsTransformsThePolygons)
{
    AiPromptVectorizationRequest r = request();
    r.boxes = {promptVectorBox(0, 0, 3, 3)};
    r.targetCrs = QStringLiteral("EPSG:4326");
    const AiPromptVectorizationResult result =
        AiPromptVectorizationAlgorithm::runToMemory(r, OperationCancellationToken(), {});
    EXPECT_EQ(result.polygonCount, 1);
    EXPECT_EQ(result.transformedGeometryCount, 1);
    ASSERT_TRUE(result.layer);
    const auto extent = result.layer->items().first()->extent();
    EXPECT_GT(extent.xMin(), 5.0); // UTM 32N lies between 6 and 12 degrees east
    EXPECT_LT(extent.xMax(), 12.0);
}

TEST_F(AiPromptVectorizationTest, CancellationAndFailures)
{
    OperationCancellationSource before;
    before.cancel();
    AiPromptVectorizationRequest r = request();
    r.textPrompt = QStringLiteral("water");
    int reports = 0;
    const auto count = [&reports](const AnalysisProgress&) { ++reports; };
    EXPECT_EQ(promptVectorErrorOf([&] { AiPromptVectorizationAlgorithm::runToMemory(r, before.token(), count); }),
              "Prompt vectorization was cancelled.");
    EXPECT_EQ(reports, 0);

    // The request's own query still counts.
    AiPromptVectorizationRequest own = r;
    own.cancellationRequested = [] { return true; };
    EXPECT_EQ(promptVectorErrorOf([&] { AiPromptVectorizationAlgorithm::runToMemory(own, {}, count); }),
              "Prompt segmentation was cancelled.");

    // A token raised during segmentation stops the polygonizer, which says so itself.
    OperationCancellationSource during;
    AiPromptVectorizationRequest late = r;
    late.cancellationRequested = [during]() mutable {
        during.cancel();
        return false;
    };
    EXPECT_EQ(promptVectorErrorOf([&] { AiPromptVectorizationAlgorithm::runToMemory(late, during.token(), {}); }),
              "Raster polygonization was cancelled.");

    AiPromptVectorizationRequest none = r;
    none.textPrompt.clear();
    EXPECT_EQ(promptVectorErrorOf([&] { AiPromptVectorizationAlgorithm::runToMemory(none, {}, {}); }),
              "At least one click, box, or text prompt is required.");
    EXPECT_TRUE(leftInTemp().isEmpty());
}

TEST_F(AiPromptVectorizationTest, RequestDefaultsAndLayout)
{
    const AiPromptVectorizationRequest r;
    EXPECT_EQ(r.layerName, QStringLiteral("prompt-segmentation"));
    EXPECT_TRUE(r.targetCrs.isEmpty());
    EXPECT_EQ(r.clickRadius, 12);
    EXPECT_EQ(r.modelId, QStringLiteral("vantrel-sam-style-baseline"));
    const Vantrel::AI::AiPromptSegmentationRequest& base = r;
    EXPECT_DOUBLE_EQ(base.threshold, 0.5);
    static_assert(!std::is_copy_constructible_v<AiPromptVectorizationResult>);
    static_assert(std::is_nothrow_move_constructible_v<AiPromptVectorizationResult>);
    static_assert(std::is_base_of_v<Vantrel::AI::AiPromptSegmentationResult, AiPromptVectorizationResult>);
}

} // namespace
