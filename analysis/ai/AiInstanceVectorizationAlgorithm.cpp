#include "analysis/ai/AiInstanceVectorizationAlgorithm.h"

#include "ai/runtime/AiRasterInferenceExecutor.h"
#include "ai/vision/AiInstanceSegmentationExecutor.h"
#include "analysis/backends/BackendProgress.h"
#include "analysis/raster/RasterPolygonizeAlgorithm.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <stdexcept>

namespace Vantrel::Analysis {

using AI::AiInstanceSegmentationExecutor;
using AI::AiInstanceSegmentationRequest;
using AI::AiInstanceSegmentationResult;
using AI::AiRasterInferenceProgress;
using Core::Operations::OperationCancellationToken;

AiInstanceVectorizationAlgorithm::MemoryResult::MemoryResult() = default;
AiInstanceVectorizationAlgorithm::MemoryResult::MemoryResult(MemoryResult&& other) noexcept = default;
AiInstanceVectorizationAlgorithm::MemoryResult&
AiInstanceVectorizationAlgorithm::MemoryResult::operator=(MemoryResult&& other) noexcept = default;
AiInstanceVectorizationAlgorithm::MemoryResult::~MemoryResult() = default;

namespace {

using Progress = std::function<void(const AnalysisProgress&)>;

void report(const Progress& progress, int percent, const QString& message)
{
    reportExecuting(progress, AnalysisBackend::Native, std::clamp(percent, 0, 100), message);
}

void checkConnectivity(const AiInstanceVectorizationRequest& request)
{
    if (request.connectivity != 4 && request.connectivity != 8)
        throw std::invalid_argument("Connectivity must be 4 or 8.");
}

// The segmentation with the token joined to the request's own cancellation query; inference
// progress fills 0..75.
AiInstanceSegmentationResult segment(const AiInstanceVectorizationRequest& request,
                                     const OperationCancellationToken& cancellation, const Progress& progress)
{
    AiInstanceSegmentationRequest segmentation = request.segmentation;
    segmentation.cancellationRequested = [cancellation, previous = request.segmentation.cancellationRequested] {
        return cancellation.isCancellationRequested() || (previous && previous());
    };
    AiInstanceSegmentationExecutor::ProgressFunction inference;
    if (progress) {
        inference = [progress](const AiRasterInferenceProgress& p) {
            report(progress, std::clamp(p.percent * 3 / 4, 0, 75), p.message);
        };
    }
    report(progress, 0, QStringLiteral("Running instance segmentation inference..."));
    AiInstanceSegmentationResult result = AiInstanceSegmentationExecutor::run(segmentation, inference);
    if (result.cancelled || cancellation.isCancellationRequested())
        throw std::runtime_error("Instance vectorization was cancelled.");
    return result;
}

// Where the label raster goes: the request's path as given, or a file in the folder that the
// caller keeps alive for the call.
QString labelRasterPath(const AiInstanceVectorizationRequest& request, const QTemporaryDir& folder, bool& temporary)
{
    temporary = request.labelRasterPath.trimmed().isEmpty();
    if (!temporary)
        return request.labelRasterPath;
    if (!folder.isValid())
        throw std::runtime_error("Temporary label raster directory could not be created.");
    return QDir(folder.path()).filePath(QStringLiteral("instance-labels.tif"));
}

void writeLabels(const AiInstanceSegmentationResult& segmentation, const QString& path, const Progress& progress)
{
    report(progress, 76, QStringLiteral("Writing instance label raster..."));
    AI::AiRasterInferenceExecutor::writeGeoTiff(segmentation, path);
}

RasterPolygonizeRequest polygonizeRequest(const AiInstanceVectorizationRequest& request, const QString& labels,
                                          std::int32_t instanceCount)
{
    RasterPolygonizeRequest polygonize;
    polygonize.rasterPath = labels;
    polygonize.layerName = request.layerName;
    polygonize.fieldName = request.instanceIdField;
    polygonize.connectivity = request.connectivity;
    polygonize.targetCrs = request.targetCrs;
    polygonize.validateGeometries = request.validateGeometries;
    polygonize.repairInvalidGeometries = request.repairInvalidGeometries;
    polygonize.bandIndex = 1;
    // Instances only: label 0 is the background.
    polygonize.selectedValues.reserve(std::max(instanceCount, 0));
    for (std::int32_t value = 1; value <= instanceCount; ++value)
        polygonize.selectedValues.append(value);
    return polygonize;
}

// Polygonisation fills 80..100.
Progress polygonizeProgress(const Progress& progress)
{
    if (!progress)
        return {};
    return [progress](const AnalysisProgress& p) { report(progress, 80 + std::clamp(p.percent, 0, 100) / 5, p.message); };
}

[[noreturn]] void noInstances()
{
    throw std::runtime_error("Instance segmentation produced no vectorizable instances.");
}

} // namespace

AiInstanceVectorizationResult AiInstanceVectorizationAlgorithm::run(const AiInstanceVectorizationRequest& request,
                                                                    const OperationCancellationToken& cancellation,
                                                                    std::function<void(const AnalysisProgress&)> progress)
{
    if (request.outputPath.trimmed().isEmpty())
        throw std::invalid_argument("Instance vector output path is required.");
    checkConnectivity(request);

    AiInstanceVectorizationResult result;
    result.segmentation = segment(request, cancellation, progress);
    const QTemporaryDir folder;
    result.labelRasterPath = labelRasterPath(request, folder, result.labelRasterTemporary);
    writeLabels(result.segmentation, result.labelRasterPath, progress);

    RasterPolygonizeRequest polygonize =
        polygonizeRequest(request, result.labelRasterPath, result.segmentation.instanceCount);
    polygonize.outputPath = request.outputPath;
    polygonize.driverName = request.driverName;
    polygonize.overwrite = request.overwrite;
    if (result.segmentation.instanceCount == 0)
        noInstances(); // the label raster stays written
    result.polygonize = RasterPolygonizeAlgorithm::run(polygonize, cancellation, polygonizeProgress(progress));
    report(progress, 100, QStringLiteral("Instance footprints created."));
    return result;
}

AiInstanceVectorizationAlgorithm::MemoryResult
AiInstanceVectorizationAlgorithm::runToMemory(const AiInstanceVectorizationRequest& request,
                                              const OperationCancellationToken& cancellation,
                                              std::function<void(const AnalysisProgress&)> progress)
{
    checkConnectivity(request);

    MemoryResult result;
    result.segmentation = segment(request, cancellation, progress);
    if (result.segmentation.instanceCount == 0)
        noInstances(); // before any label raster is written
    const QTemporaryDir folder;
    result.labelRasterPath = labelRasterPath(request, folder, result.labelRasterTemporary);
    writeLabels(result.segmentation, result.labelRasterPath, progress);

    RasterPolygonizeAlgorithm::MemoryResult polygons = RasterPolygonizeAlgorithm::runToMemory(
        polygonizeRequest(request, result.labelRasterPath, result.segmentation.instanceCount), cancellation,
        polygonizeProgress(progress));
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
    report(progress, 100, QStringLiteral("Instance footprints created in memory."));
    return result;
}

} // namespace Vantrel::Analysis
