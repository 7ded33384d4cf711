#include "analysis/ai/AiRasterObjectDetectionLayerAlgorithm.h"

#include "ai/vision/AiRasterObjectDetectionExecutor.h"
#include "analysis/ai/AiDetectionLayerMaterializer.h"
#include "core/foundation/serialization/PlainFileSource.h"

#include <QDir>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <cpl_error.h>
#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Vantrel::Analysis {

using AI::AiDetection;
using AI::AiRasterObjectDetectionExecutor;
using AI::AiRasterObjectDetectionProgress;
using AI::AiRasterObjectDetectionRequest;
using AI::AiRasterObjectDetectionResult;

namespace {

// The AI runtime's text for an input tensor with a dimension below 1: such a window is skipped.
const QString SkippedWindowText = QStringLiteral("Runtime tensor dimensions must be positive");

double boxArea(const AiDetection& d)
{
    return std::max(0.0, d.maximumX - d.minimumX) * std::max(0.0, d.maximumY - d.minimumY);
}

double intersectionOverUnion(const AiDetection& a, const AiDetection& b)
{
    const double w = std::max(0.0, std::min(a.maximumX, b.maximumX) - std::max(a.minimumX, b.minimumX));
    const double h = std::max(0.0, std::min(a.maximumY, b.maximumY) - std::max(a.minimumY, b.minimumY));
    const double intersection = w * h;
    const double united = boxArea(a) + boxArea(b) - intersection;
    return united > 0 ? intersection / united : 0.0;
}

// A NaN score ranks below every number: the sort needs a strict weak order.
double scoreRank(double score)
{
    return std::isnan(score) ? -std::numeric_limits<double>::infinity() : score;
}

void report(const AiRasterObjectDetectionLayerAlgorithm::ProgressFunction& progress, std::int32_t percent,
            const QString& message)
{
    if (!progress)
        return;
    AiRasterObjectDetectionProgress p;
    p.percent = percent;
    p.message = message;
    progress(p);
}

// Geotransform and projection of the image as GDAL sees them (a PNG's come from its .aux.xml);
// an image GDAL cannot open keeps the pixel-grid default.
void readGeoreferencing(const QString& path, AiRasterObjectDetectionResult& result)
{
    result.geoTransform = {0, 1, 0, 0, 0, -1};
    GDALAllRegister();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH dataset = Vantrel::Core::Serialization::PlainFileSource::isSafeDatasetPath(path)
        ? GDALOpenEx(path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr)
        : nullptr;
    CPLPopErrorHandler();
    if (!dataset)
        return;
    double transform[6] = {};
    if (GDALGetGeoTransform(dataset, transform) == CE_None)
        result.geoTransform = QList<double>(transform, transform + 6);
    if (const char* wkt = GDALGetProjectionRef(dataset); wkt && *wkt)
        result.projectionWkt = QString::fromUtf8(wkt);
    GDALClose(dataset);
}

void cancel(AiRasterObjectDetectionLayerResult& result)
{
    result.cancelled = true;
    result.pixelDetections.clear();
}

// The windowed run: fills the detection part, or marks it cancelled.
void runWindows(const AiRasterObjectDetectionLayerRequest& request,
                const AiRasterObjectDetectionLayerAlgorithm::ProgressFunction& progress,
                AiRasterObjectDetectionLayerResult& result)
{
    QImageReader reader(request.rasterPath);
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error("The input image could not be decoded.");

    const std::int64_t width = image.width();
    const std::int64_t height = image.height();
    const std::int64_t windowSize = request.windowSize;
    const std::int64_t columns =
        AiRasterObjectDetectionLayerAlgorithm::windowCount(width, request.windowSize, request.overlap);
    const std::int64_t rows =
        AiRasterObjectDetectionLayerAlgorithm::windowCount(height, request.windowSize, request.overlap);
    const std::int64_t stride = windowSize - request.overlap;
    const std::int64_t total = columns * rows;

    // Removed with every window file when the run leaves, by any path.
    const QTemporaryDir folder;
    if (!folder.isValid())
        throw std::runtime_error("A temporary tile directory could not be created.");

    QList<AiDetection> collected;
    std::int64_t processed = 0;
    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t c = 0; c < columns; ++c) {
            // The operation context counts as much as the query: both stop the run the same way.
            if (AiRasterObjectDetectionExecutor::isRasterRunCancelled(request)) {
                cancel(result);
                return;
            }
            const std::int64_t x0 = std::max<std::int64_t>(0, std::min(width - windowSize, c * stride));
            const std::int64_t y0 = std::max<std::int64_t>(0, std::min(height - windowSize, r * stride));
            const int w = static_cast<int>(std::min(width - x0, windowSize));
            const int h = static_cast<int>(std::min(height - y0, windowSize));
            const QString file =
                QDir(folder.path()).filePath(QStringLiteral("tile_%1_%2.png").arg(r).arg(c));
            if (!image.copy(static_cast<int>(x0), static_cast<int>(y0), w, h).save(file, "PNG"))
                throw std::runtime_error("A temporary inference tile could not be written.");

            try {
                AiRasterObjectDetectionRequest window = request;
                window.rasterPath = file;
                const AiRasterObjectDetectionResult found = AiRasterObjectDetectionExecutor::run(window, {});
                // A window cancelled inside the executor must not leave a partial layer behind.
                if (found.cancelled) {
                    cancel(result);
                    return;
                }
                result.provider = found.provider;
                result.elapsedMilliseconds += found.elapsedMilliseconds;
                for (AiDetection detection : found.pixelDetections) {
                    detection.minimumX += static_cast<double>(x0);
                    detection.maximumX += static_cast<double>(x0);
                    detection.minimumY += static_cast<double>(y0);
                    detection.maximumY += static_cast<double>(y0);
                    collected.append(std::move(detection));
                }
            } catch (const std::exception& error) {
                if (!QString::fromUtf8(error.what()).contains(SkippedWindowText, Qt::CaseInsensitive))
                    throw;
            }

            ++processed;
            if (progress)
                report(progress, static_cast<std::int32_t>(10 + processed * 75 / total),
                       QStringLiteral("Tile %1 / %2").arg(processed).arg(total));
        }
    }

    result.rasterWidth = static_cast<std::int32_t>(width);
    result.rasterHeight = static_cast<std::int32_t>(height);
    result.pixelDetections =
        AiRasterObjectDetectionLayerAlgorithm::mergeDetections(std::move(collected), request.nmsThreshold);
    readGeoreferencing(request.rasterPath, result);
}

} // namespace

std::int64_t AiRasterObjectDetectionLayerAlgorithm::windowCount(std::int64_t extent, std::int32_t windowSize,
                                                                std::int32_t overlap)
{
    if (overlap < 0 || overlap >= windowSize)
        throw std::runtime_error("Object-detection overlap must be smaller than windowSize.");
    const double stride = static_cast<double>(windowSize) - static_cast<double>(overlap);
    const double steps = std::ceil(static_cast<double>(extent - windowSize) / stride);
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(steps) + 1);
}

QList<AiDetection> AiRasterObjectDetectionLayerAlgorithm::mergeDetections(QList<AiDetection> detections,
                                                                          double nmsThreshold)
{
    std::sort(detections.begin(), detections.end(), [](const AiDetection& a, const AiDetection& b) {
        return scoreRank(a.score) > scoreRank(b.score);
    });
    QList<AiDetection> kept;
    QHash<std::int32_t, std::vector<qsizetype>> keptByClass; // positions in `kept`
    for (AiDetection& candidate : detections) {
        std::vector<qsizetype>& sameClass = keptByClass[candidate.classIndex];
        const bool suppressed = std::any_of(sameClass.begin(), sameClass.end(), [&](qsizetype index) {
            return intersectionOverUnion(kept[index], candidate) > nmsThreshold;
        });
        if (suppressed)
            continue;
        sameClass.push_back(kept.size());
        kept.append(std::move(candidate));
    }
    return kept;
}

AiRasterObjectDetectionLayerResult AiRasterObjectDetectionLayerAlgorithm::run(
    const AiRasterObjectDetectionLayerRequest& request, ProgressFunction progress)
{
    AiRasterObjectDetectionLayerResult result;
    if (request.windowSize <= 0)
        static_cast<AiRasterObjectDetectionResult&>(result) =
            AiRasterObjectDetectionExecutor::run(request, progress);
    else
        runWindows(request, progress, result);
    if (result.cancelled)
        return result;

    AiDetectionLayerRequest layerRequest;
    layerRequest.detections = result.pixelDetections;
    layerRequest.geoTransform = result.geoTransform;
    layerRequest.coordinateSystem = result.projectionWkt;
    layerRequest.layerName = request.layerName;
    layerRequest.buildSpatialIndex = request.buildSpatialIndex;
    AiDetectionLayerResult layer = AiDetectionLayerMaterializer::materialize(layerRequest);
    result.layer = std::move(layer.layer);
    result.featureCount = layer.featureCount;
    result.skippedCount = layer.skippedCount;
    result.warnings = std::move(layer.warnings);
    return result;
}

} // namespace Vantrel::Analysis
