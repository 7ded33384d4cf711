#include "analysis/ai/AiPromptVectorizationAlgorithm.h"

#include "ai/runtime/AiRasterInferenceExecutor.h"
#include "ai/vision/AiPromptSegmentationEngine.h"
#include "analysis/backends/BackendProgress.h"
#include "analysis/raster/RasterPolygonizeAlgorithm.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <stdexcept>

namespace Vantrel::Analysis {

using AI::AiPromptSegmentationEngine;
using AI::AiPromptSegmentationRequest;
using AI::AiPromptSegmentationResult;
using Core::Operations::OperationCancellationToken;

AiPromptVectorizationResult::AiPromptVectorizationResult() = default;
AiPromptVectorizationResult::AiPromptVectorizationResult(AiPromptVectorizationResult&& other) noexcept = default;
AiPromptVectorizationResult&
AiPromptVectorizationResult::operator=(AiPromptVectorizationResult&& other) noexcept = default;
AiPromptVectorizationResult::~AiPromptVectorizationResult() = default;

namespace {

using PromptProgress = std::function<void(const AnalysisProgress&)>;

void reportPrompt(const PromptProgress& progress, int percent, const QString& message)
{
    reportExecuting(progress, AnalysisBackend::Native, std::clamp(percent, 0, 100), message);
}

} // namespace

AiPromptVectorizationResult
AiPromptVectorizationAlgorithm::runToMemory(const AiPromptVectorizationRequest& request,
                                            const OperationCancellationToken& cancellation,
                                            std::function<void(const AnalysisProgress&)> progress)
{
    if (cancellation.isCancellationRequested())
        throw std::runtime_error("Prompt vectorization was cancelled.");

    AiPromptSegmentationRequest segmentation = request;
    segmentation.cancellationRequested = [cancellation, own = request.cancellationRequested] {
        return cancellation.isCancellationRequested() || (own && own());
    };
    reportPrompt(progress, 0, QStringLiteral("Encoding image and decoding prompts..."));

    AiPromptVectorizationResult result;
    static_cast<AiPromptSegmentationResult&>(result) = AiPromptSegmentationEngine::segment(segmentation);

    const QTemporaryDir folder;
    if (!folder.isValid())
        throw std::runtime_error("Prompt mask temporary directory could not be created.");
    const QString maskPath = QDir(folder.path()).filePath(QStringLiteral("prompt-mask.tif"));
    AI::AiRasterInferenceExecutor::writeGeoTiff(result, maskPath);
    reportPrompt(progress, 60, QStringLiteral("Materializing prompt mask as editable polygons..."));

    RasterPolygonizeRequest polygonize;
    polygonize.rasterPath = maskPath;
    polygonize.layerName = request.layerName;
    polygonize.fieldName = QStringLiteral("prompt_class");
    polygonize.selectedValues = {1};
    polygonize.connectivity = 4;
    polygonize.targetCrs = request.targetCrs;
    PromptProgress polygonProgress;
    if (progress) {
        polygonProgress = [progress](const AnalysisProgress& p) {
            reportPrompt(progress, 60 + (2 * p.percent) / 5, p.message);
        };
    }
    RasterPolygonizeAlgorithm::MemoryResult polygons =
        RasterPolygonizeAlgorithm::runToMemory(polygonize, cancellation, polygonProgress);
    result.layer = std::move(polygons.layer);
    result.coordinateSystemWkt = std::move(polygons.coordinateSystemWkt);
    result.polygonCount = polygons.polygonCount;
    result.width = polygons.width;
    result.height = polygons.height;
    result.invalidGeometryCount = polygons.invalidGeometryCount;
    result.repairedGeometryCount = polygons.repairedGeometryCount;
    result.skippedGeometryCount = polygons.skippedGeometryCount;
    result.transformedGeometryCount = polygons.transformedGeometryCount;
    result.warnings = std::move(polygons.warnings);
    if (result.polygonCount == 0)
        result.warnings.append(QStringLiteral("The prompts produced an empty mask."));
    reportPrompt(progress, 100, QStringLiteral("Editable prompt polygons created."));
    return result;
}

} // namespace Vantrel::Analysis
