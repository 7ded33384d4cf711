#include "AiRecordFieldCase.h"

#include "ai/runtime/AiDetection.h"
#include "ai/runtime/AiGeoPoint.h"
#include "ai/runtime/AiGeoreferencedDetection.h"
#include "ai/runtime/AiInstanceSegmentationRequest.h"
#include "ai/runtime/AiInstanceSegmentationResult.h"
#include "ai/runtime/AiInstanceSeparationOptions.h"
#include "ai/runtime/AiInstanceSeparationResult.h"
#include "ai/runtime/AiObjectDetectionOptions.h"
#include "ai/runtime/AiObjectDetectionResult.h"
#include "ai/runtime/AiPromptBox.h"
#include "ai/runtime/AiPromptPoint.h"
#include "ai/runtime/AiPromptSegmentationRequest.h"
#include "ai/runtime/AiPromptSegmentationResult.h"
#include "ai/runtime/AiRasterObjectDetectionProgress.h"
#include "ai/runtime/AiRasterObjectDetectionRequest.h"
#include "ai/runtime/AiRasterObjectDetectionResult.h"

#include <type_traits>
#include <utility>

using namespace Vantrel::AI;
using namespace Vantrel::AI::Tests;

static_assert(std::is_base_of_v<AiRasterInferenceResult, AiInstanceSegmentationResult>);
static_assert(std::is_base_of_v<AiRasterInferenceResult, AiPromptSegmentationResult>);
static_assert(!std::is_convertible_v<AiRasterObjectDetectionRequest, AiInstanceSegmentationRequest>);
static_assert(!std::is_convertible_v<AiInstanceSegmentationRequest, AiRasterObjectDetectionRequest>);

TEST(AiDetectionRecordsTest, DefaultsMatchTheTables)
{
    const int cpu = static_cast<int>(AiExecutionProvider::CPU);
    expectDefaults({
        AI_NUMBER(AiDetection, minimumX, 0), AI_NUMBER(AiDetection, minimumY, 0),
        AI_NUMBER(AiDetection, maximumX, 0), AI_NUMBER(AiDetection, maximumY, 0),
        AI_NUMBER(AiDetection, score, 0), AI_NUMBER(AiDetection, classIndex, -1),
        AI_EMPTY(AiDetection, label),
        AI_NUMBER(AiGeoPoint, x, 0), AI_NUMBER(AiGeoPoint, y, 0),
        AI_NUMBER(AiGeoreferencedDetection, minimumX, 0), AI_NUMBER(AiGeoreferencedDetection, minimumY, 0),
        AI_NUMBER(AiGeoreferencedDetection, maximumX, 0), AI_NUMBER(AiGeoreferencedDetection, maximumY, 0),
        AI_NUMBER(AiGeoreferencedDetection, score, 0), AI_NUMBER(AiGeoreferencedDetection, classIndex, -1),
        AI_EMPTY(AiGeoreferencedDetection, label), AI_EMPTY(AiGeoreferencedDetection, footprint),
        AI_TEXT(AiObjectDetectionOptions, boxFormat, "xyxy"),
        AI_NUMBER(AiObjectDetectionOptions, scoreThreshold, 0.25),
        AI_NUMBER(AiObjectDetectionOptions, nmsThreshold, 0.45),
        AI_NUMBER(AiObjectDetectionOptions, maximumDetections, 300),
        AI_NUMBER(AiObjectDetectionOptions, normalizedCoordinates, false),
        AI_NUMBER(AiObjectDetectionOptions, classAgnosticNms, false),
        AI_NUMBER(AiObjectDetectionOptions, imageWidth, 0), AI_NUMBER(AiObjectDetectionOptions, imageHeight, 0),
        AI_EMPTY(AiObjectDetectionResult, detections), AI_NUMBER(AiObjectDetectionResult, provider, cpu),
        AI_NUMBER(AiObjectDetectionResult, elapsedMilliseconds, 0),
        AI_EMPTY(AiRasterObjectDetectionRequest, modelPackagePath), AI_EMPTY(AiRasterObjectDetectionRequest, rasterPath),
        AI_NUMBER(AiRasterObjectDetectionRequest, sessionOptions.provider, static_cast<int>(AiSessionOptions().provider)),
        AI_NUMBER(AiRasterObjectDetectionRequest, cancellationRequested == nullptr, true),
        AI_NUMBER(AiRasterObjectDetectionRequest, operationContext.isCancellationRequested(), false),
        AI_NUMBER(AiRasterObjectDetectionProgress, percent, 0), AI_EMPTY(AiRasterObjectDetectionProgress, message),
        AI_EMPTY(AiRasterObjectDetectionResult, detections), AI_NUMBER(AiRasterObjectDetectionResult, provider, cpu),
        AI_NUMBER(AiRasterObjectDetectionResult, elapsedMilliseconds, 0),
        AI_EMPTY(AiRasterObjectDetectionResult, pixelDetections),
        AI_EMPTY(AiRasterObjectDetectionResult, georeferencedDetections),
        AI_NUMBER(AiRasterObjectDetectionResult, rasterWidth, 0), AI_NUMBER(AiRasterObjectDetectionResult, rasterHeight, 0),
        AI_EMPTY(AiRasterObjectDetectionResult, geoTransform), AI_EMPTY(AiRasterObjectDetectionResult, projectionWkt),
        AI_NUMBER(AiRasterObjectDetectionResult, cancelled, false),
        AI_NUMBER(AiInstanceSeparationOptions, foregroundThreshold, 0.5),
        AI_NUMBER(AiInstanceSeparationOptions, boundaryThreshold, 0.5),
        AI_NUMBER(AiInstanceSeparationOptions, seedThreshold, 0.0),
        AI_NUMBER(AiInstanceSeparationOptions, minimumRegionPixels, 1),
        AI_NUMBER(AiInstanceSeparationOptions, connectivity, 8),
        AI_EMPTY(AiInstanceSeparationResult, labels.data), AI_NUMBER(AiInstanceSeparationResult, instanceCount, 0),
        AI_EMPTY(AiInstanceSegmentationRequest, modelPackagePath), AI_EMPTY(AiInstanceSegmentationRequest, rasterPath),
        AI_NUMBER(AiInstanceSegmentationRequest, cancellationRequested == nullptr, true),
        AI_NUMBER(AiInstanceSegmentationResult, width, 0), AI_EMPTY(AiInstanceSegmentationResult, data),
        AI_NUMBER(AiInstanceSegmentationResult, instanceCount, 0),
        AI_EMPTY(AiInstanceSegmentationResult, decodedOutputs),
        AI_NUMBER(AiPromptPoint, x, 0), AI_NUMBER(AiPromptPoint, y, 0), AI_NUMBER(AiPromptPoint, label, 1),
        AI_NUMBER(AiPromptBox, minimumX, 0), AI_NUMBER(AiPromptBox, minimumY, 0),
        AI_NUMBER(AiPromptBox, maximumX, 0), AI_NUMBER(AiPromptBox, maximumY, 0),
        AI_EMPTY(AiPromptSegmentationRequest, rasterPath),
        AI_TEXT(AiPromptSegmentationRequest, modelId, "vantrel-sam-style-baseline"),
        AI_TEXT(AiPromptSegmentationRequest, modelVersion, "1.0.0"),
        AI_EMPTY(AiPromptSegmentationRequest, modelSha256), AI_EMPTY(AiPromptSegmentationRequest, points),
        AI_EMPTY(AiPromptSegmentationRequest, boxes), AI_EMPTY(AiPromptSegmentationRequest, textPrompt),
        AI_NUMBER(AiPromptSegmentationRequest, clickRadius, 12), AI_NUMBER(AiPromptSegmentationRequest, threshold, 0.5),
        AI_NUMBER(AiPromptSegmentationRequest, cancellationRequested == nullptr, true),
        AI_NUMBER(AiPromptSegmentationResult, width, 0), AI_NUMBER(AiPromptSegmentationResult, provider, cpu),
        AI_NUMBER(AiPromptSegmentationResult, confidence, 0), AI_EMPTY(AiPromptSegmentationResult, embeddingCacheKey),
        AI_NUMBER(AiPromptSegmentationResult, embeddingCacheHit, false),
        AI_EMPTY(AiPromptSegmentationResult, appliedPrompts), AI_EMPTY(AiPromptSegmentationResult, warnings),
    });
}

namespace {

AiRasterObjectDetectionResult filledResult()
{
    AiDetection detection;
    detection.maximumX = 4;
    detection.maximumY = 3;
    detection.label = QStringLiteral("car");
    AiRasterObjectDetectionResult result;
    result.detections = {detection};
    result.provider = AiExecutionProvider::CUDA;
    result.elapsedMilliseconds = 17;
    result.pixelDetections = {detection, detection};
    result.georeferencedDetections = {AiGeoreferencedDetection()};
    result.rasterWidth = 640;
    result.rasterHeight = 480;
    result.geoTransform = {10, 1, 0, 20, 0, -1};
    result.projectionWkt = QStringLiteral("LOCAL_CS[\"grid\"]");
    result.cancelled = true;
    return result;
}

void expectMovedFrom(const AiRasterObjectDetectionResult& source)
{
    EXPECT_TRUE(source.detections.isEmpty());
    EXPECT_TRUE(source.pixelDetections.isEmpty());
    EXPECT_TRUE(source.georeferencedDetections.isEmpty());
    EXPECT_TRUE(source.geoTransform.isEmpty());
    EXPECT_TRUE(source.projectionWkt.isNull());
    EXPECT_EQ(source.provider, AiExecutionProvider::CUDA);
    EXPECT_EQ(source.elapsedMilliseconds, 17);
    EXPECT_EQ(source.rasterWidth, 640);
    EXPECT_EQ(source.rasterHeight, 480);
    EXPECT_TRUE(source.cancelled);
}

void expectFilled(const AiRasterObjectDetectionResult& target)
{
    ASSERT_EQ(target.pixelDetections.size(), 2);
    EXPECT_EQ(target.detections.first().label, QStringLiteral("car"));
    EXPECT_EQ(target.geoTransform.size(), 6);
    EXPECT_EQ(target.projectionWkt, QStringLiteral("LOCAL_CS[\"grid\"]"));
    EXPECT_EQ(target.rasterWidth, 640);
}

} // namespace

TEST(AiDetectionRecordsTest, MovingAResultEmptiesContainersAndKeepsNumbers)
{
    AiRasterObjectDetectionResult source = filledResult();
    const AiRasterObjectDetectionResult constructed(std::move(source));
    expectFilled(constructed);
    expectMovedFrom(source);

    AiRasterObjectDetectionResult again = filledResult();
    AiRasterObjectDetectionResult assigned;
    assigned = std::move(again);
    expectFilled(assigned);
    expectMovedFrom(again);
}

TEST(AiDetectionRecordsTest, CopiesShareStorageUntilWritten)
{
    const AiRasterObjectDetectionResult source = filledResult();
    AiRasterObjectDetectionResult copy = source;
    EXPECT_EQ(copy.projectionWkt.constData(), source.projectionWkt.constData());
    copy.projectionWkt.append(QLatin1Char('x'));
    EXPECT_EQ(source.projectionWkt, QStringLiteral("LOCAL_CS[\"grid\"]"));
    expectFilled(source);
}
