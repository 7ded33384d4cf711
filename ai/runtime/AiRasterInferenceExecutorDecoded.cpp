// AiRasterInferenceExecutor::runDecodedOutputs: several decoded heads per tile, averaged.
#include "ai/runtime/AiRasterInferenceExecutor.h"

#include "ai/runtime/AiCheckedSize.h"
#include "ai/runtime/AiOutputDecoder.h"
#include "ai/runtime/AiRasterInferenceSupport.h"
#include "ai/runtime/AiRasterSource.h"
#include "ai/runtime/AiSession.h"
#include "ai/runtime/AiTilePlanner.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QUuid>
#include <QSet>

#include <stdexcept>
#include <vector>

namespace Vantrel::AI {

namespace {

using Support = AiRasterInferenceSupport;

struct HeadPlanes
{
    std::int64_t channels = 0;
    std::vector<float> planes;
};

} // namespace

QList<AiDecodedRasterOutput> AiRasterInferenceExecutor::runDecodedOutputs(const AiRasterInferenceRequest& request,
                                                                         const QList<AiOutputDecoderSpec>& decoders,
                                                                         AiRasterInferenceProgressCallback progress)
{
    if (request.modelPath.trimmed().isEmpty())
        throw std::invalid_argument("AI model path is required.");
    if (request.rasterPath.trimmed().isEmpty())
        throw std::invalid_argument("AI raster path is required.");
    if (decoders.isEmpty())
        throw std::invalid_argument("At least one AI output decoder is required.");
    QSet<QString> ids;
    for (const AiOutputDecoderSpec& spec : decoders) {
        if (spec.id.trimmed().isEmpty())
            throw std::invalid_argument("Every AI output decoder must have an id.");
        if (ids.contains(spec.id))
            throw std::invalid_argument("AI output decoder ids must be unique.");
        ids.insert(spec.id);
    }

    const AiRasterSource source(request.rasterPath);
    const std::int32_t W = source.width();
    const std::int32_t H = source.height();
    const QList<int> bands = source.selectBands(request.bands);
    const AiSession session(request.modelPath, request.sessionOptions);
    const QList<AiTensorSpec> declared = session.inputs();
    if (declared.isEmpty())
        throw std::runtime_error("The ONNX model has no input tensors.");
    const QString inputName = request.inputName.isEmpty() ? declared.first().name : request.inputName;
    const QList<AiTileWindow> windows = AiTilePlanner::plan(W, H, request.tiling);
    const auto total = static_cast<std::int64_t>(windows.size());

    const char* const tooLarge = "AI raster is too large for inference.";
    const std::int64_t pixels = AiCheckedSize::product({W, H}, tooLarge);
    AiCheckedSize::product({4, pixels}, tooLarge);
    std::vector<float> count(static_cast<size_t>(pixels), 0.0f);
    std::vector<HeadPlanes> heads(static_cast<size_t>(decoders.size()));
    QElapsedTimer elapsed;
    elapsed.start();
    const std::int32_t tileW = request.tiling.width;
    const std::int32_t tileH = request.tiling.height;
    const std::int64_t tilePlane = static_cast<std::int64_t>(tileW) * tileH;

    std::int64_t done = 0;
    for (; done < total; ++done) {
        if (Support::isCancelled(request))
            break;
        const AiTileWindow& window = windows[done];
        const AiTensor input = source.readTile(window, request.tiling, bands, request.normalization, inputName);
        const AiInferenceResult inference = session.run({input});
        for (qsizetype s = 0; s < decoders.size(); ++s) {
            const AiOutputDecoderSpec& spec = decoders[s];
            const AiTensor decoded =
                AiOutputDecoder::decode(Support::selectOutput(inference.outputs, spec.tensor), spec);
            if (decoded.dataType != AiTensorDataType::Float32 || decoded.shape.size() != 4 || decoded.shape[0] != 1
                || decoded.shape[1] < 1)
                throw std::runtime_error("Decoded raster output must be a Float32 NCHW tensor.");
            if (decoded.shape[2] != tileH || decoded.shape[3] != tileW)
                throw std::runtime_error("Decoded raster output dimensions do not match the inference tile size.");
            HeadPlanes& head = heads[static_cast<size_t>(s)];
            const std::int64_t k = decoded.shape[1];
            if (head.channels == 0) {
                head.channels = k;
                head.planes.assign(static_cast<size_t>(AiCheckedSize::product({k, pixels}, tooLarge)), 0.0f);
            } else if (k != head.channels) {
                throw std::runtime_error("Decoded output channel count changed between inference tiles.");
            }
            const auto* values = reinterpret_cast<const float*>(decoded.data.constData());
            for (std::int32_t r = 0; r < window.height; ++r) {
                const std::int64_t rowStart = static_cast<std::int64_t>(window.y + r) * W + window.x;
                for (std::int32_t c = 0; c < window.width; ++c) {
                    const std::int64_t t = static_cast<std::int64_t>(r) * tileW + c;
                    for (std::int64_t ch = 0; ch < k; ++ch)
                        head.planes[static_cast<size_t>(ch * pixels + rowStart + c)] += values[ch * tilePlane + t];
                }
            }
        }
        for (std::int32_t r = 0; r < window.height; ++r) {
            const std::int64_t rowStart = static_cast<std::int64_t>(window.y + r) * W + window.x;
            for (std::int32_t c = 0; c < window.width; ++c)
                count[static_cast<size_t>(rowStart + c)] += 1.0f;
        }
        if (progress) {
            AiRasterInferenceProgress p;
            p.completedTiles = static_cast<std::int32_t>(done + 1);
            p.totalTiles = static_cast<std::int32_t>(total);
            p.percent = Support::percent(done + 1, total);
            p.message = QStringLiteral("Processed AI tile %1 of %2 for %3 outputs.")
                            .arg(done + 1)
                            .arg(total)
                            .arg(decoders.size());
            progress(p);
        }
    }

    const QList<double> geoTransform = source.geoTransform();
    const QString projection = source.projectionWkt();
    QList<AiDecodedRasterOutput> outputs;
    for (qsizetype s = 0; s < decoders.size(); ++s) {
        HeadPlanes& head = heads[static_cast<size_t>(s)];
        for (std::int64_t p = 0; p < pixels; ++p) {
            const float n = count[static_cast<size_t>(p)];
            if (n > 0.0f) {
                for (std::int64_t ch = 0; ch < head.channels; ++ch)
                    head.planes[static_cast<size_t>(ch * pixels + p)] /= n;
            }
        }
        AiDecodedRasterOutput out;
        out.decoderId = decoders[s].id;
        AiRasterInferenceResult& r = out.result;
        r.width = W;
        r.height = H;
        r.bandCount = static_cast<std::int32_t>(head.channels);
        r.dataType = AiTensorDataType::Float32;
        r.data = QByteArray(reinterpret_cast<const char*>(head.planes.data()),
                            static_cast<qsizetype>(head.planes.size() * sizeof(float)));
        head.planes = {};
        r.geoTransform = geoTransform;
        r.projectionWkt = projection;
        r.processedTiles = static_cast<std::int32_t>(done);
        r.elapsedMilliseconds = elapsed.elapsed();
        r.provider = session.provider();
        r.cancelled = done != total;
        // The model is hashed once; each output still gets its own identity and time.
        if (s == 0) {
            Support::fillProvenance(r.provenance, request, bands, projection, 0);
        } else {
            r.provenance = outputs.first().result.provenance;
            r.provenance.executionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
            r.provenance.recordedAtUtc = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        }
        Support::finishProvenance(r);
        r.provenance.peakMemoryBytes = r.data.size();
        outputs.append(out);
    }
    if (done != total && progress) {
        AiRasterInferenceProgress p;
        p.completedTiles = static_cast<std::int32_t>(done);
        p.totalTiles = static_cast<std::int32_t>(total);
        p.percent = Support::percent(done, total);
        p.message = QStringLiteral("AI raster inference cancelled.");
        progress(p);
    }
    return outputs;
}

} // namespace Vantrel::AI
