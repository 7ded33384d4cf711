#include "ai/vision/AiSamTextSession.h"

#include "ai/vision/AiSamGisWriter.h"
#include "ai/vision/AiSamSession.h"
#include "ai/vision/SamPreparedRaster.h"
#include "ai/vision/SamRasterBudget.h"
#include "ai/vision/SamTokenizer.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QMutex>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Vantrel::AI {

namespace {

constexpr qint64 kSamMaximumRasterPixels = 67108864;
constexpr qint64 kSamGraphReserveBytes = 268435456;
constexpr int kSamQueries = 200;
constexpr qint64 kSamMaskCells = qint64(kSamMaskSide) * kSamMaskSide;

[[noreturn]] void samTextFail(const char* message)
{
    throw std::invalid_argument(message);
}

AiTensor samInt64Tensor(const char* name, const QList<qint64>& values)
{
    AiTensor tensor;
    tensor.name = QString::fromLatin1(name);
    tensor.dataType = AiTensorDataType::Int64;
    tensor.shape = {1, kSamSequenceLength};
    tensor.data = QByteArray(reinterpret_cast<const char*>(values.constData()), values.size() * qsizetype(sizeof(qint64)));
    return tensor;
}

const float* samFloats(const AiTensor& tensor)
{
    return reinterpret_cast<const float*>(tensor.data.constData());
}

// Releases the session mutex on every path out of segment.
struct SamMutexRelease
{
    QMutex* mutex;
    ~SamMutexRelease() { mutex->unlock(); }
};

} // namespace

double samSigmoid(float logit)
{
    if (!std::isfinite(logit))
        samTextFail("Nonfinite SAM3 score.");
    const double x = std::clamp(logit, -80.0f, 80.0f);
    return 1.0 / (1.0 + std::exp(-x));
}

void checkSamTextDecoderOutputs(const QList<AiTensor>& outputs)
{
    if (outputs.size() != 5 || outputs.at(0).shape != QList<std::int64_t>{1, kSamQueries, kSamMaskSide, kSamMaskSide}
        || outputs.at(1).shape != QList<std::int64_t>{1, kSamQueries, 4} || outputs.at(2).elementCount() != kSamQueries
        || outputs.at(3).elementCount() != 1)
        samTextFail("SAM3 text decoder shape mismatch.");
    for (const AiTensor& output : outputs) {
        if (output.dataType != AiTensorDataType::Float32)
            samTextFail("SAM3 text decoder type mismatch.");
    }
    // The runtime hands over whole tensors; a short buffer would be read past its end.
    for (const AiTensor& output : outputs.first(4)) {
        if (output.data.size() != output.expectedByteSize())
            samTextFail("SAM3 text decoder shape mismatch.");
    }
}

struct AiSamTextSession::Impl
{
    Impl(const QString& manifestPath, const AiSessionOptions& options)
        : graphs(manifestPath, options)
    {
    }

    AiSamSession graphs;
    SamTokenizer tokenizer;
    QMutex cacheMutex;
    SamEmbeddingCache cache;
    qint64 rasterPixelLimit = 0;
    QByteArray packageSha256;
};

AiSamTextSession::AiSamTextSession(const QString& manifestPath, const AiSessionOptions& options, qint64 cacheLimit,
                                   qint64 rasterPixelLimit)
{
    if (cacheLimit < 0 || rasterPixelLimit < 1 || rasterPixelLimit > kSamMaximumRasterPixels)
        samTextFail("Invalid SAM3 text cache or raster limit.");
    auto impl = std::make_unique<Impl>(manifestPath, options);
    const AiSamModelPackage package = impl->graphs.package();
    impl->tokenizer = loadSamTokenizer(package.processorDirectory() + QStringLiteral("/tokenizer.json"));
    impl->cache.limit = cacheLimit;
    impl->rasterPixelLimit = rasterPixelLimit;
    checkSamProcessorConfiguration(package.processorDirectory());
    impl->packageSha256 = package.manifestSha256();
    m_impl = std::move(impl);
}

AiSamTextSession::AiSamTextSession(AiSamTextSession&& other) noexcept = default;
AiSamTextSession& AiSamTextSession::operator=(AiSamTextSession&& other) noexcept = default;
AiSamTextSession::~AiSamTextSession() = default;

void AiSamTextSession::clearEmbeddingCache()
{
    QMutexLocker lock(&m_impl->cacheMutex);
    m_impl->cache.clear();
}

QList<qint64> AiSamTextSession::tokenize(const QString& prompt) const
{
    return tokenizeSamPrompt(m_impl->tokenizer, prompt);
}

QByteArray AiSamTextSession::packageSha256() const
{
    return m_impl->packageSha256;
}

AiSamTextResult AiSamTextSession::segment(const AiSamTextRequest& request)
{
    Impl& s = *m_impl;
    const SamRaster::Budget budget(request.executionOptions, request.cancellationRequested);
    if (!std::isfinite(request.scoreThreshold) || request.scoreThreshold <= 0.0 || request.scoreThreshold >= 1.0)
        samTextFail("SAM3 score threshold must be between zero and one.");
    if (request.maximumInstances < 1 || request.maximumInstances > kSamQueries)
        samTextFail("SAM3 instance limit must be 1..200.");
    QList<qint64> mask;
    const QList<qint64> ids = tokenizeSamPrompt(s.tokenizer, request.text, &mask);

    // Timed attempts, so that a waiting caller can still be cancelled or run out of time.
    budget.check();
    while (!s.cacheMutex.tryLock(10))
        budget.check();
    const SamMutexRelease release{&s.cacheMutex};

    budget.check();
    const SamPreparedRaster raster = prepareSamRaster(request.rasterPath, s.rasterPixelLimit, request.rasterOptions,
                                                      &budget, s.cache.bytes, kSamGraphReserveBytes);
    budget.check();
    AiSamTextResult result;
    result.width = raster.width;
    result.height = raster.height;
    result.geoTransform = raster.geoTransform;
    result.projectionWkt = raster.projectionWkt;
    result.window = raster.window;
    result.validityMask = raster.validity;
    result.validPixels = raster.validPixelCount;
    result.hostBufferBytes = raster.workingBytes;
    result.provider = s.graphs.provider();

    const double pixels = double(raster.width) * double(raster.height);
    if (raster.validPixelCount == 0
        || request.rasterOptions.minimumValidFraction > double(raster.validPixelCount) / pixels) {
        result.skipped = true;
        result.elapsedMilliseconds = budget.elapsedMilliseconds();
        return result;
    }

    const QByteArray grid = samValidityGrid(raster, budget);
    QCryptographicHash key(QCryptographicHash::Sha256);
    key.addData(s.packageSha256);
    key.addData(QByteArray::number(raster.width) + ':' + QByteArray::number(raster.height) + ':');
    key.addData(raster.rgb);
    key.addData(raster.validity);
    result.embeddingCacheKey = QString::fromLatin1(key.result().toHex());

    QList<AiTensor> embedding;
    result.embeddingCacheHit = s.cache.lookup(result.embeddingCacheKey, embedding);
    if (!result.embeddingCacheHit) {
        AiTensor pixelValues;
        pixelValues.name = QStringLiteral("pixel_values");
        pixelValues.shape = {1, 3, kSamModelSide, kSamModelSide};
        pixelValues.data = samPixelValues(raster, [&budget] { budget.check(); });
        budget.check();
        AiInferenceResult vision =
            s.graphs.runGraph(QStringLiteral("vision_encoder.onnx"), {pixelValues}, budget.runControl());
        result.visionEncoderMilliseconds = vision.elapsedMilliseconds;
        embedding = vision.outputs;
        budget.check();
        s.cache.offer(result.embeddingCacheKey, embedding);
    }

    const AiTensor attentionMask = samInt64Tensor("attention_mask", mask);
    budget.check();
    const AiTensor inputIds = samInt64Tensor("input_ids", ids);
    const AiInferenceResult text =
        s.graphs.runGraph(QStringLiteral("text_encoder.onnx"), {inputIds, attentionMask}, budget.runControl());
    result.textEncoderMilliseconds = text.elapsedMilliseconds;
    budget.check();

    QList<AiTensor> decoderInputs = embedding;
    decoderInputs += text.outputs;
    decoderInputs.append(attentionMask);
    budget.check();
    const AiInferenceResult decoded =
        s.graphs.runGraph(QStringLiteral("decoder.onnx"), decoderInputs, budget.runControl());
    result.decoderMilliseconds = decoded.elapsedMilliseconds;
    budget.check();

    checkSamTextDecoderOutputs(decoded.outputs);
    const float* masks = samFloats(decoded.outputs.at(0));
    const float* boxes = samFloats(decoded.outputs.at(1));
    const float* logits = samFloats(decoded.outputs.at(2));
    result.presenceScore = samSigmoid(samFloats(decoded.outputs.at(3))[0]);

    struct Candidate
    {
        double score;
        int query;
    };
    std::vector<Candidate> candidates;
    for (int q = 0; q < kSamQueries; ++q) {
        const double score = samSigmoid(logits[q]) * result.presenceScore;
        if (score > request.scoreThreshold)
            candidates.push_back({score, q});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    result.candidateCount = static_cast<std::int32_t>(candidates.size());
    if (candidates.size() > std::size_t(request.maximumInstances))
        candidates.resize(std::size_t(request.maximumInstances));

    const double W = raster.width;
    const double H = raster.height;
    for (const Candidate& c : candidates) {
        budget.check();
        const float* box = boxes + qint64(c.query) * 4;
        for (int k = 0; k < 4; ++k) {
            if (!std::isfinite(box[k]))
                samTextFail("Nonfinite SAM3 box.");
        }
        AiSamTextInstance instance;
        instance.queryIndex = c.query;
        instance.score = c.score;
        instance.minimumX = std::clamp(double(box[0]) * W, 0.0, W);
        instance.minimumY = std::clamp(double(box[1]) * H, 0.0, H);
        instance.maximumX = std::clamp(double(box[2]) * W, 0.0, W);
        instance.maximumY = std::clamp(double(box[3]) * H, 0.0, H);
        instance.mask = QByteArray(kSamMaskCells, '\0');
        const float* logit = masks + qint64(c.query) * kSamMaskCells;
        for (qint64 i = 0; i < kSamMaskCells; ++i) {
            if (!std::isfinite(logit[i]))
                samTextFail("Nonfinite SAM3 mask.");
            if (grid[i] != 0 && logit[i] > 0.0f)
                instance.mask[i] = 1;
        }
        result.instances.append(instance);
    }
    result.provider = decoded.provider;
    result.elapsedMilliseconds = budget.elapsedMilliseconds();
    return result;
}

AiSamGisResult AiSamTextSession::segmentToGis(const AiSamTiledRequest& request, const AiSamGisOptions& options,
                                              std::function<void(const AiRasterInferenceProgress&)> progress)
{
    QElapsedTimer timer;
    timer.start();
    if (options.executionOptions.deadlineMilliseconds < 0)
        samTextFail("Invalid SAM3 GIS deadline.");
    const SamRaster::Budget budget = SamRaster::Budget::forExport(
        request.executionOptions, request.cancellationRequested, options.executionOptions.deadlineMilliseconds,
        options.cancellationRequested);

    AiSamGisOptions writerOptions = options;
    writerOptions.prompt = request.text;
    const std::optional<AiTileWindow>& window = request.rasterOptions.window;
    if (options.outputWindow) {
        const AiTileWindow& o = *options.outputWindow;
        if (!window || window->x != o.x || window->y != o.y || window->width != o.width
            || window->height != o.height)
            samTextFail("SAM3 GIS output/inference windows must agree.");
    }
    writerOptions.outputWindow = window;
    // The writer's own deadline is off: the export budget checks for it.
    writerOptions.executionOptions.deadlineMilliseconds = 0;
    const std::function<bool()> check = budget.runControl().cancellationRequested;
    writerOptions.cancellationRequested = check;

    const QJsonObject manifest = m_impl->graphs.package().manifest();
    QJsonObject& provenance = writerOptions.provenance;
    provenance.insert(QStringLiteral("model"),
                      QJsonObject{{QStringLiteral("id"), manifest.value(QStringLiteral("id"))},
                                  {QStringLiteral("revision"), manifest.value(QStringLiteral("revision"))},
                                  {QStringLiteral("package_sha256"), QString::fromLatin1(packageSha256())}});
    provenance.insert(QStringLiteral("score_kind"), QStringLiteral("text_presence_times_query_probability"));
    const AiSamRasterOptions& raster = request.rasterOptions;
    QJsonArray bands, minimums, maximums;
    for (const int band : raster.bands)
        bands.append(band);
    for (const double value : raster.minimums)
        minimums.append(value);
    for (const double value : raster.maximums)
        maximums.append(value);
    provenance.insert(
        QStringLiteral("inference"),
        QJsonObject{{QStringLiteral("score_threshold"), request.scoreThreshold},
                    {QStringLiteral("maximum_instances_per_tile"), request.maximumInstances},
                    {QStringLiteral("bands"), bands},
                    {QStringLiteral("minimums"), minimums},
                    {QStringLiteral("maximums"), maximums},
                    {QStringLiteral("invalid_pixel_fill"), raster.invalidPixelFill},
                    {QStringLiteral("minimum_valid_fraction"), raster.minimumValidFraction},
                    {QStringLiteral("tile_width"), request.tileWidth},
                    {QStringLiteral("tile_height"), request.tileHeight},
                    {QStringLiteral("overlap_x"), request.overlapX},
                    {QStringLiteral("overlap_y"), request.overlapY},
                    {QStringLiteral("provider"), m_impl->graphs.provider() == AiExecutionProvider::CUDA
                                                     ? QStringLiteral("CUDA")
                                                     : QStringLiteral("CPU")}});

    AiSamGisResult result;
    {
        AiSamGisWriter writer(request.rasterPath, writerOptions);
        AiSamTiledRequest tiled = request;
        tiled.executionOptions.deadlineMilliseconds = 0;
        tiled.cancellationRequested = check;
        const AiSamTiledSummary summary = segmentTiled(
            tiled, [&writer](const AiSamTileResult& tile) { writer.consume(tile); }, progress);
        if (summary.completed) {
            result = writer.finish(summary);
        } else {
            result.summary = summary;
            result.cancelled = summary.cancelled;
            result.deadlineExceeded = summary.deadlineExceeded;
        }
    }
    result.elapsedMilliseconds = timer.elapsed();
    return result;
}

} // namespace Vantrel::AI
