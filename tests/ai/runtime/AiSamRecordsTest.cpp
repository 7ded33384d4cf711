#include "AiRecordFieldCase.h"

#include "ai/runtime/AiSamExecutionOptions.h"
#include "ai/runtime/AiSamGisOptions.h"
#include "ai/runtime/AiSamGisResult.h"
#include "ai/runtime/AiSamModelPackage.h"
#include "ai/runtime/AiSamRasterOptions.h"
#include "ai/runtime/AiSamTextInstance.h"
#include "ai/runtime/AiSamTextRequest.h"
#include "ai/runtime/AiSamTextResult.h"
#include "ai/runtime/AiSamTileResult.h"
#include "ai/runtime/AiSamTiledRequest.h"
#include "ai/runtime/AiSamTiledSummary.h"
#include "ai/runtime/AiSamTrackerRequest.h"
#include "ai/runtime/AiSamTrackerResult.h"

#include <type_traits>

using namespace Vantrel::AI;
using namespace Vantrel::AI::Tests;

static_assert(std::is_base_of_v<AiRasterInferenceResult, AiSamTrackerResult>);

TEST(AiSamRecordsTest, DefaultsMatchTheTables)
{
    const int cpu = static_cast<int>(AiExecutionProvider::CPU);
    expectDefaults({
        AI_EMPTY(AiSamModelPackage, rootDirectory()), AI_EMPTY(AiSamModelPackage, manifest()),
        AI_NUMBER(AiSamExecutionOptions, deadlineMilliseconds, 0),
        AI_NUMBER(AiSamExecutionOptions, workingBufferBytes, 512LL * 1024 * 1024),
        AI_NONE(AiSamRasterOptions, window), AI_EMPTY(AiSamRasterOptions, bands),
        AI_EMPTY(AiSamRasterOptions, minimums), AI_EMPTY(AiSamRasterOptions, maximums),
        AI_NUMBER(AiSamRasterOptions, invalidPixelFill, 127), AI_NUMBER(AiSamRasterOptions, minimumValidFraction, 0.0),
        AI_EMPTY(AiSamTextRequest, rasterPath), AI_EMPTY(AiSamTextRequest, text),
        AI_NUMBER(AiSamTextRequest, scoreThreshold, 0.5), AI_NUMBER(AiSamTextRequest, maximumInstances, 100),
        AI_NUMBER(AiSamTextRequest, cancellationRequested == nullptr, true),
        AI_NONE(AiSamTextRequest, rasterOptions.window), AI_NUMBER(AiSamTextRequest, rasterOptions.invalidPixelFill, 127),
        AI_NUMBER(AiSamTextRequest, executionOptions.deadlineMilliseconds, 0),
        AI_NUMBER(AiSamTextRequest, executionOptions.workingBufferBytes, 536870912),
        AI_NUMBER(AiSamTiledRequest, scoreThreshold, 0.5), AI_NUMBER(AiSamTiledRequest, maximumInstances, 100),
        AI_NUMBER(AiSamTiledRequest, rasterOptions.invalidPixelFill, 127), AI_NONE(AiSamTiledRequest, rasterOptions.window),
        AI_NUMBER(AiSamTiledRequest, executionOptions.workingBufferBytes, 536870912),
        AI_NUMBER(AiSamTiledRequest, tileWidth, 1024), AI_NUMBER(AiSamTiledRequest, tileHeight, 1024),
        AI_NUMBER(AiSamTiledRequest, overlapX, 128), AI_NUMBER(AiSamTiledRequest, overlapY, 128),
        AI_NUMBER(AiSamTiledRequest, maximumTiles, 4096), AI_NUMBER(AiSamTiledRequest, maximumObservations, 100000),
        AI_NUMBER(AiSamTextInstance, queryIndex, -1), AI_NUMBER(AiSamTextInstance, score, 0),
        AI_NUMBER(AiSamTextInstance, minimumX, 0), AI_NUMBER(AiSamTextInstance, minimumY, 0),
        AI_NUMBER(AiSamTextInstance, maximumX, 0), AI_NUMBER(AiSamTextInstance, maximumY, 0),
        AI_EMPTY(AiSamTextInstance, mask),
        AI_NUMBER(AiSamTextResult, width, 0), AI_NUMBER(AiSamTextResult, height, 0),
        AI_NUMBER(AiSamTextResult, maskWidth, 288), AI_NUMBER(AiSamTextResult, maskHeight, 288),
        AI_EMPTY(AiSamTextResult, geoTransform), AI_EMPTY(AiSamTextResult, projectionWkt),
        AI_EMPTY(AiSamTextResult, instances), AI_NUMBER(AiSamTextResult, candidateCount, 0),
        AI_NUMBER(AiSamTextResult, presenceScore, 0), AI_NUMBER(AiSamTextResult, provider, cpu),
        AI_NUMBER(AiSamTextResult, elapsedMilliseconds, 0), AI_NUMBER(AiSamTextResult, embeddingCacheHit, false),
        AI_EMPTY(AiSamTextResult, embeddingCacheKey), AI_NUMBER(AiSamTextResult, window.x, 0),
        AI_NUMBER(AiSamTextResult, window.y, 0), AI_NUMBER(AiSamTextResult, window.width, 0),
        AI_NUMBER(AiSamTextResult, window.height, 0), AI_EMPTY(AiSamTextResult, validityMask),
        AI_NUMBER(AiSamTextResult, validPixels, 0), AI_NUMBER(AiSamTextResult, hostBufferBytes, 0),
        AI_NUMBER(AiSamTextResult, skipped, false), AI_NUMBER(AiSamTextResult, visionEncoderMilliseconds, 0),
        AI_NUMBER(AiSamTextResult, textEncoderMilliseconds, 0), AI_NUMBER(AiSamTextResult, decoderMilliseconds, 0),
        AI_NUMBER(AiSamTileResult, window.width, 0), AI_NUMBER(AiSamTileResult, result.maskWidth, 288),
        AI_NUMBER(AiSamTiledSummary, width, 0), AI_NUMBER(AiSamTiledSummary, height, 0),
        AI_NUMBER(AiSamTiledSummary, plannedTiles, 0), AI_NUMBER(AiSamTiledSummary, processedTiles, 0),
        AI_NUMBER(AiSamTiledSummary, skippedTiles, 0), AI_NUMBER(AiSamTiledSummary, observations, 0),
        AI_NUMBER(AiSamTiledSummary, elapsedMilliseconds, 0), AI_NUMBER(AiSamTiledSummary, peakHostBufferBytes, 0),
        AI_NUMBER(AiSamTiledSummary, completed, false), AI_NUMBER(AiSamTiledSummary, cancelled, false),
        AI_NUMBER(AiSamTiledSummary, deadlineExceeded, false),
        AI_NUMBER(AiSamTiledSummary, observationLimitReached, false),
        AI_EMPTY(AiSamTrackerRequest, rasterPath), AI_EMPTY(AiSamTrackerRequest, points),
        AI_NONE(AiSamTrackerRequest, box), AI_NUMBER(AiSamTrackerRequest, sourceCrsCoordinates, false),
        AI_NUMBER(AiSamTrackerRequest, cancellationRequested == nullptr, true),
        AI_NUMBER(AiSamTrackerRequest, rasterOptions.invalidPixelFill, 127),
        AI_NUMBER(AiSamTrackerRequest, executionOptions.workingBufferBytes, 536870912),
        AI_NUMBER(AiSamTrackerResult, width, 0), AI_EMPTY(AiSamTrackerResult, data),
        AI_EMPTY(AiSamTrackerResult, maskQualities), AI_NUMBER(AiSamTrackerResult, objectScore, 0),
        AI_NUMBER(AiSamTrackerResult, selectedMask, -1), AI_NUMBER(AiSamTrackerResult, embeddingCacheHit, false),
        AI_EMPTY(AiSamTrackerResult, embeddingCacheKey), AI_NUMBER(AiSamTrackerResult, window.width, 0),
        AI_EMPTY(AiSamTrackerResult, validityMask), AI_NUMBER(AiSamTrackerResult, hostBufferBytes, 0),
        AI_EMPTY(AiSamGisOptions, outputDirectory), AI_EMPTY(AiSamGisOptions, prompt),
        AI_NONE(AiSamGisOptions, outputWindow), AI_NUMBER(AiSamGisOptions, mergeIou, 0.65),
        AI_NUMBER(AiSamGisOptions, minimumMergePixels, 8), AI_NUMBER(AiSamGisOptions, minimumRegionPixels, 1),
        AI_NUMBER(AiSamGisOptions, maximumObservations, 100000),
        AI_NUMBER(AiSamGisOptions, maximumOutputPixels, 100000000),
        AI_NUMBER(AiSamGisOptions, stagingDiskBudgetBytes, 16LL * 1024 * 1024 * 1024),
        AI_NUMBER(AiSamGisOptions, exportBufferBytes, 64LL * 1024 * 1024),
        AI_NUMBER(AiSamGisOptions, executionOptions.deadlineMilliseconds, 0),
        AI_NUMBER(AiSamGisOptions, executionOptions.workingBufferBytes, 536870912),
        AI_NUMBER(AiSamGisOptions, cancellationRequested == nullptr, true), AI_EMPTY(AiSamGisOptions, provenance),
        AI_EMPTY(AiSamGisResult, outputDirectory), AI_EMPTY(AiSamGisResult, rasterPath),
        AI_EMPTY(AiSamGisResult, vectorPath), AI_EMPTY(AiSamGisResult, manifestPath),
        AI_NUMBER(AiSamGisResult, instances, 0), AI_NUMBER(AiSamGisResult, observations, 0),
        AI_NUMBER(AiSamGisResult, mergedObservations, 0), AI_NUMBER(AiSamGisResult, foregroundPixels, 0),
        AI_NUMBER(AiSamGisResult, elapsedMilliseconds, 0), AI_NUMBER(AiSamGisResult, published, false),
        AI_NUMBER(AiSamGisResult, cancelled, false), AI_NUMBER(AiSamGisResult, deadlineExceeded, false),
        AI_NUMBER(AiSamGisResult, summary.plannedTiles, 0), AI_NUMBER(AiSamGisResult, summary.completed, false),
    });
}
