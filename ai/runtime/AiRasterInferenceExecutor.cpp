#include "ai/runtime/AiRasterInferenceExecutor.h"

#include "ai/runtime/AiCheckedSize.h"
#include "ai/runtime/AiOutputDecoder.h"
#include "ai/runtime/AiRasterInferenceSupport.h"
#include "ai/runtime/AiRasterSource.h"
#include "ai/runtime/AiSession.h"
#include "ai/runtime/AiTileBlender.h"
#include "ai/runtime/AiTilePlanner.h"

#include <QElapsedTimer>

#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Vantrel::AI {

namespace {

using Support = AiRasterInferenceSupport;
const char* const kTooLarge = "AI raster is too large for inference.";

// Raises the peak to the figure, then lets the budget decide. An early look at part of a
// later figure leaves the peak alone, so that it stays the figure of the three check points.
void checkResources(const AiRasterInferenceRequest& request, AiRasterInferenceResult& result, std::int64_t bytes,
                    bool raisesPeak = true)
{
    if (raisesPeak)
        result.peakMemoryBytes = std::max(result.peakMemoryBytes, bytes);
    Vantrel::Core::Operations::OperationResourceUsage usage;
    usage.memoryBytes = bytes;
    request.operationContext.enforceResourceUsage(usage, QStringLiteral("Vantrel.AI.RasterInference"),
                                                  request.rasterPath);
}

void report(const AiRasterInferenceProgressCallback& progress, std::int64_t done, std::int64_t total,
            const QString& message)
{
    if (!progress)
        return;
    AiRasterInferenceProgress p;
    p.completedTiles = static_cast<std::int32_t>(done);
    p.totalTiles = static_cast<std::int32_t>(total);
    p.percent = Support::percent(done, total);
    p.message = message;
    progress(p);
}

const QString kCancelled = QStringLiteral("AI raster inference cancelled.");

} // namespace

AiRasterInferenceResult AiRasterInferenceExecutor::run(const AiRasterInferenceRequest& request,
                                                       AiRasterInferenceProgressCallback progress)
{
    if (request.modelPath.trimmed().isEmpty())
        throw std::invalid_argument("AI model path is required.");
    if (request.rasterPath.trimmed().isEmpty())
        throw std::invalid_argument("AI raster path is required.");
    const AiRasterSource source(request.rasterPath);
    const std::int32_t W = source.width();
    const std::int32_t H = source.height();
    const QList<int> bands = source.selectBands(request.bands);

    AiRasterInferenceResult result;
    result.width = W;
    result.height = H;
    result.workerThreadId = Support::currentThreadHash();
    result.geoTransform = source.geoTransform();
    result.projectionWkt = source.projectionWkt();
    Support::fillProvenance(result.provenance, request, bands, result.projectionWkt, request.outputMode);

    QElapsedTimer latency;
    latency.start();
    if (Support::isCancelled(request)) {
        result.cancellationLatencyMilliseconds = latency.elapsed();
        result.cancelled = true;
        report(progress, 0, 0, kCancelled);
        Support::finishProvenance(result);
        return result;
    }

    const AiSession session(request.modelPath, request.sessionOptions);
    result.provider = session.provider();
    const QList<AiTensorSpec> declared = session.inputs();
    if (declared.isEmpty())
        throw std::runtime_error("The ONNX model has no input tensors.");
    const QString inputName = request.inputName.isEmpty() ? declared.first().name : request.inputName;
    // Every figure is checked against the budget before its buffer exists; the weight plane's
    // figure also goes before the plan, whose window list grows with the raster.
    const std::int64_t pixels = AiCheckedSize::product({W, H}, kTooLarge);
    const std::int64_t planeBytes = AiCheckedSize::product({4, pixels}, kTooLarge);
    checkResources(request, result, planeBytes);
    const QList<AiTileWindow> windows = AiTilePlanner::plan(W, H, request.tiling);
    const auto total = static_cast<std::int64_t>(windows.size());
    std::vector<float> weight(static_cast<size_t>(pixels), 0.0f);
    QElapsedTimer elapsed;
    elapsed.start();

    const bool decoderActive = !request.outputDecoder.id.trimmed().isEmpty();
    const QString outputName = decoderActive && !request.outputDecoder.tensor.trimmed().isEmpty()
                                   ? request.outputDecoder.tensor
                                   : request.outputName;
    const std::int64_t inputBytes = AiRasterSource::tileTensorBytes(request.tiling, bands.size());
    if (!windows.isEmpty())
        checkResources(request, result, AiCheckedSize::sum(result.peakMemoryBytes, inputBytes, kTooLarge), false);

    const auto cancelDuringTiles = [&](std::int64_t done) {
        result.cancellationLatencyMilliseconds = latency.elapsed();
        result.cancelled = true;
        result.processedTiles = static_cast<std::int32_t>(done);
        result.elapsedMilliseconds = elapsed.elapsed();
        report(progress, done, total, kCancelled);
        Support::finishProvenance(result);
        return result;
    };

    const std::int32_t tileW = request.tiling.width;
    const std::int32_t tileH = request.tiling.height;
    std::int64_t channels = -1;
    std::vector<float> accumulator;
    for (std::int64_t i = 0; i < total; ++i) {
        if (Support::isCancelled(request))
            return cancelDuringTiles(i);
        latency.restart();
        const AiTileWindow& window = windows[i];
        const AiTensor input = source.readTile(window, request.tiling, bands, request.normalization, inputName);
        const AiInferenceResult inference = session.run({input});
        AiTensor output = Support::selectOutput(inference.outputs, outputName);
        if (decoderActive)
            output = AiOutputDecoder::decode(output, request.outputDecoder);
        // A 0-channel output has nothing to blend.
        if (output.dataType != AiTensorDataType::Float32 || output.shape.size() != 4 || output.shape[0] != 1
            || output.shape[1] < 1)
            throw std::runtime_error("Raster inference currently requires a Float32 NCHW output tensor.");
        if (output.shape[2] != tileH || output.shape[3] != tileW)
            throw std::runtime_error("ONNX output tile dimensions do not match the configured inference tile size.");
        const std::int64_t k = output.shape[1];
        if (channels < 0) {
            const std::int64_t accumulatorBytes = AiCheckedSize::product({k, planeBytes}, kTooLarge);
            std::int64_t figure = AiCheckedSize::sum(output.data.size(), input.data.size(), kTooLarge);
            figure = AiCheckedSize::sum(figure, result.peakMemoryBytes, kTooLarge);
            checkResources(request, result, AiCheckedSize::sum(figure, accumulatorBytes, kTooLarge));
            channels = k;
            accumulator.assign(static_cast<size_t>(k * pixels), 0.0f);
        } else if (k != channels) {
            throw std::runtime_error("ONNX output channel count changed between inference tiles.");
        }

        const auto* values = reinterpret_cast<const float*>(output.data.constData());
        const std::int64_t tilePlane = static_cast<std::int64_t>(tileW) * tileH;
        const bool left = window.x == 0;
        const bool right = window.x + window.width == W;
        const bool top = window.y == 0;
        const bool bottom = window.y + window.height == H;
        for (std::int32_t r = 0; r < window.height; ++r) {
            if (Support::isCancelled(request))
                return cancelDuringTiles(i);
            latency.restart();
            const std::int64_t rowStart = static_cast<std::int64_t>(window.y + r) * W + window.x;
            for (std::int32_t c = 0; c < window.width; ++c) {
                const float w = AiTileBlender::featherWeight(c, r, window.width, window.height, request.tiling.overlapX,
                                                             request.tiling.overlapY, left, right, top, bottom);
                const std::int64_t p = rowStart + c;
                weight[static_cast<size_t>(p)] += w;
                const std::int64_t t = static_cast<std::int64_t>(r) * tileW + c;
                for (std::int64_t ch = 0; ch < channels; ++ch)
                    accumulator[static_cast<size_t>(ch * pixels + p)] += w * values[ch * tilePlane + t];
            }
        }
        report(progress, i + 1, total, QStringLiteral("Processed AI tile %1 of %2.").arg(i + 1).arg(total));
    }

    const std::int64_t k = std::max<std::int64_t>(channels, 0);
    for (std::int64_t p = 0; p < pixels; ++p) {
        const float w = weight[static_cast<size_t>(p)];
        if (w > 0.0f) {
            for (std::int64_t ch = 0; ch < k; ++ch)
                accumulator[static_cast<size_t>(ch * pixels + p)] /= w;
        }
    }
    weight = {};
    result.processedTiles = static_cast<std::int32_t>(total);
    result.elapsedMilliseconds = elapsed.elapsed();

    if (request.outputMode != 0) {
        checkResources(request, result, AiCheckedSize::sum(result.peakMemoryBytes, planeBytes, kTooLarge));
        result.bandCount = 1;
        result.dataType = AiTensorDataType::Int32;
        result.data = QByteArray(static_cast<qsizetype>(planeBytes), '\0');
        auto* mask = reinterpret_cast<std::int32_t*>(result.data.data());
        const bool thresholded = decoderActive && k == 1;
        for (std::int64_t p = 0; p < pixels && k > 0; ++p) {
            if (thresholded) {
                mask[p] = static_cast<double>(accumulator[static_cast<size_t>(p)]) >= request.outputDecoder.threshold ? 1 : 0;
                continue;
            }
            std::int32_t best = 0;
            float bestValue = accumulator[static_cast<size_t>(p)];
            for (std::int64_t ch = 1; ch < k; ++ch) {
                const float v = accumulator[static_cast<size_t>(ch * pixels + p)];
                if (v > bestValue) {
                    bestValue = v;
                    best = static_cast<std::int32_t>(ch);
                }
            }
            mask[p] = best;
        }
    } else {
        const std::int64_t bytes = AiCheckedSize::product({k, planeBytes}, kTooLarge);
        checkResources(request, result, AiCheckedSize::sum(result.peakMemoryBytes, bytes, kTooLarge));
        result.bandCount = static_cast<std::int32_t>(k);
        result.dataType = AiTensorDataType::Float32;
        result.data = QByteArray(reinterpret_cast<const char*>(accumulator.data()), static_cast<qsizetype>(bytes));
    }
    Support::finishProvenance(result);
    return result;
}

AiRasterInferenceResult AiRasterInferenceExecutor::runIsolated(const AiRasterInferenceRequest& request,
                                                               AiRasterInferenceProgressCallback progress)
{
    std::packaged_task<AiRasterInferenceResult()> task(
        [copy = request, callback = std::move(progress)]() mutable {
            AiRasterInferenceResult result = run(copy, std::move(callback));
            result.isolatedWorker = true;
            return result;
        });
    std::future<AiRasterInferenceResult> future = task.get_future();
    std::thread worker(std::move(task));
    worker.join();
    return future.get();
}

} // namespace Vantrel::AI
