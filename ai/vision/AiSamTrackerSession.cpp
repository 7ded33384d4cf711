#include "ai/vision/AiSamTrackerSession.h"

#include "ai/runtime/AiSamModelPackage.h"
#include "ai/runtime/AiSession.h"
#include "ai/vision/AiSamGisWriter.h"
#include "ai/vision/AiSamSession.h"
#include "ai/vision/SamEmbeddingCache.h"
#include "ai/vision/SamPreparedRaster.h"
#include "ai/vision/SamRasterBudget.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QFileInfo>
#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>
#include <QUuid>

#include <gdal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

namespace Vantrel::AI {

namespace {

constexpr qint64 kSamTrackerMaximumRasterPixels = 67108864;
constexpr qint64 kSamTrackerGraphReserveBytes = 67108864;
constexpr std::int64_t kSamTrackerEncoderArena = 6442450944;
constexpr std::int64_t kSamTrackerDecoderArena = 1073741824;
constexpr int kSamTrackerMaximumTokens = 64;
constexpr int kSamTrackerCandidates = 3;
constexpr int kSamTrackerLast = kSamMaskSide - 1;
constexpr qint64 kSamTrackerMaskCells = qint64(kSamMaskSide) * kSamMaskSide;

[[noreturn]] void samTrackerFail(const char* message)
{
    throw std::invalid_argument(message);
}

// The contract: names in order; "point_labels" is Int64, every other tensor Float32.
void checkSamTrackerContract(const QList<AiTensorSpec>& specs, const QStringList& names)
{
    if (specs.size() != names.size())
        samTrackerFail("Tracker tensor count mismatch.");
    for (qsizetype i = 0; i < specs.size(); ++i) {
        const AiTensorDataType type = names.at(i) == QLatin1String("point_labels") ? AiTensorDataType::Int64
                                                                                    : AiTensorDataType::Float32;
        if (specs.at(i).name != names.at(i) || specs.at(i).dataType != type)
            samTrackerFail("Tracker tensor name/type mismatch.");
    }
}

const QList<QList<std::int64_t>>& samTrackerEmbeddingShapes()
{
    static const QList<QList<std::int64_t>> shapes{
        {1, 32, 288, 288}, {1, 64, 144, 144}, {1, 256, 72, 72}};
    return shapes;
}

const float* samTrackerFloats(const AiTensor& tensor)
{
    return reinterpret_cast<const float*>(tensor.data.constData());
}

// A whole tensor of the data type it declares; a short buffer would be read past its end.
bool samTrackerWhole(const AiTensor& tensor)
{
    return tensor.data.size() == tensor.expectedByteSize();
}

struct SamTrackerMutexRelease
{
    QMutex* mutex;
    ~SamTrackerMutexRelease() { mutex->unlock(); }
};

// Prompt coordinates into window pixels: source coordinates through the inverse of the
// window's geotransform (pixel centres for points, pixel edges for boxes), pixel coordinates
// by the window's offset.
class SamTrackerPromptFrame
{
public:
    SamTrackerPromptFrame(const SamPreparedRaster& raster, bool sourceCrs)
        : m_window(raster.window)
    {
        if (!sourceCrs)
            return;
        if (raster.geoTransform.size() != 6 || raster.projectionWkt.isEmpty())
            samTrackerFail("Source-CRS prompts require georeferencing.");
        double forward[6];
        std::copy(raster.geoTransform.begin(), raster.geoTransform.end(), forward);
        m_inverse.emplace();
        if (!GDALInvGeoTransform(forward, m_inverse->data()))
            samTrackerFail("Raster transform is singular.");
    }

    void convert(double x, double y, bool point, double& px, double& py) const
    {
        if (!std::isfinite(x) || !std::isfinite(y))
            samTrackerFail("Prompt coordinates must be finite.");
        if (!m_inverse) {
            px = x - m_window.x;
            py = y - m_window.y;
            return;
        }
        GDALApplyGeoTransform(const_cast<double*>(m_inverse->data()), x, y, &px, &py);
        if (point) {
            px -= 0.5;
            py -= 0.5;
        }
    }

private:
    AiTileWindow m_window;
    std::optional<std::array<double, 6>> m_inverse;
};

} // namespace

QByteArray samTrackerResampleMask(const float* logits, int width, int height, const QByteArray& validity,
                                  const std::function<void()>& check)
{
    if (width < 1 || height < 1 || validity.size() != qint64(width) * height)
        samTrackerFail("Tracker validity does not match its window.");
    QByteArray out(qint64(width) * height * qint64(sizeof(std::int32_t)), '\0');
    auto* mask = reinterpret_cast<std::int32_t*>(out.data());
    const char* valid = validity.constData();
    const double sx = double(kSamMaskSide) / width;
    const double sy = double(kSamMaskSide) / height;
    for (int y = 0; y < height; ++y) {
        if (check && y % 64 == 0)
            check();
        const double gy = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(kSamTrackerLast));
        const int y0 = static_cast<int>(gy);
        const int y1 = std::min(y0 + 1, kSamTrackerLast);
        const double ty = gy - y0;
        const float* row0 = logits + qint64(y0) * kSamMaskSide;
        const float* row1 = logits + qint64(y1) * kSamMaskSide;
        for (int x = 0; x < width; ++x) {
            const qint64 i = qint64(y) * width + x;
            if (valid[i] == 0)
                continue;
            const double gx = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(kSamTrackerLast));
            const int x0 = static_cast<int>(gx);
            const int x1 = std::min(x0 + 1, kSamTrackerLast);
            const double tx = gx - x0;
            const double value = (1.0 - ty) * ((1.0 - tx) * row0[x0] + tx * row0[x1])
                + ty * ((1.0 - tx) * row1[x0] + tx * row1[x1]);
            mask[i] = static_cast<float>(value) > 0.0f ? 1 : 0;
        }
    }
    return out;
}

struct AiSamTrackerSession::Impl
{
    AiSamModelPackage package;
    std::optional<AiSession> encoder;
    std::optional<AiSession> decoder;
    QMutex cacheMutex;
    SamEmbeddingCache cache;
    qint64 rasterPixelLimit = 0;
    QByteArray packageSha256;
};

AiSamTrackerSession::AiSamTrackerSession(const QString& manifestPath, const AiSessionOptions& options,
                                         qint64 cacheLimit, qint64 rasterPixelLimit)
{
    if (cacheLimit < 0 || rasterPixelLimit < 1 || rasterPixelLimit > kSamTrackerMaximumRasterPixels)
        samTrackerFail("Invalid tracker cache or raster limit.");
    auto impl = std::make_unique<Impl>();
    impl->package = AiSamModelPackage::load(manifestPath);
    const QJsonObject manifest = impl->package.manifest();
    if (manifest.value(QLatin1String("profile")) != QJsonValue(QStringLiteral("tracker-rgb-1008"))
        || manifest.value(QLatin1String("status")) != QJsonValue(QStringLiteral("validated_tracker_profile")))
        samTrackerFail("Tracker package must pass parity validation first.");
    impl->encoder.emplace(impl->package.graphPath(QStringLiteral("tracker_encoder.onnx")),
                          samForcedSessionOptions(options, kSamTrackerEncoderArena));
    impl->decoder.emplace(impl->package.graphPath(QStringLiteral("tracker_decoder.onnx")),
                          samForcedSessionOptions(options, kSamTrackerDecoderArena));

    const QStringList embedding{QStringLiteral("high0"), QStringLiteral("high1"), QStringLiteral("embedding")};
    checkSamTrackerContract(impl->encoder->inputs(), {QStringLiteral("pixel_values")});
    checkSamTrackerContract(impl->encoder->outputs(), embedding);
    checkSamTrackerContract(impl->decoder->inputs(),
                            embedding + QStringList{QStringLiteral("point_coords"), QStringLiteral("point_labels")});
    checkSamTrackerContract(impl->decoder->outputs(),
                            {QStringLiteral("pred_masks"), QStringLiteral("iou_scores"),
                             QStringLiteral("object_score_logits")});
    if (impl->encoder->inputs().at(0).shape != QList<std::int64_t>{1, 3, kSamModelSide, kSamModelSide})
        samTrackerFail("Tracker encoder RGB layout mismatch.");

    impl->cache.limit = cacheLimit;
    impl->rasterPixelLimit = rasterPixelLimit;
    impl->packageSha256 = impl->package.manifestSha256();
    m_impl = std::move(impl);
}

AiSamTrackerSession::AiSamTrackerSession(AiSamTrackerSession&& other) noexcept = default;
AiSamTrackerSession& AiSamTrackerSession::operator=(AiSamTrackerSession&& other) noexcept = default;
AiSamTrackerSession::~AiSamTrackerSession() = default;

void AiSamTrackerSession::clearEmbeddingCache()
{
    QMutexLocker lock(&m_impl->cacheMutex);
    m_impl->cache.clear();
}

qint64 AiSamTrackerSession::embeddingCacheBytes() const
{
    QMutexLocker lock(&m_impl->cacheMutex);
    return m_impl->cache.bytes;
}

std::int32_t AiSamTrackerSession::embeddingCacheEntries() const
{
    QMutexLocker lock(&m_impl->cacheMutex);
    return static_cast<std::int32_t>(m_impl->cache.entries.size());
}

AiSamTrackerResult AiSamTrackerSession::segment(const AiSamTrackerRequest& request)
{
    Impl& s = *m_impl;
    const SamRaster::Budget budget(request.executionOptions, request.cancellationRequested);
    if (request.rasterPath.trimmed().isEmpty())
        samTrackerFail("Tracker raster path is required.");
    const qint64 points = request.points.size();
    const qint64 boxes = request.box ? 1 : 0;
    if (points == 0 && boxes == 0)
        samTrackerFail("At least one foreground point or box is required.");
    if (points + 2 * boxes > kSamTrackerMaximumTokens)
        samTrackerFail("Tracker accepts at most 64 prompt tokens.");
    if (boxes == 0
        && std::none_of(request.points.begin(), request.points.end(),
                        [](const AiPromptPoint& p) { return p.label == 1; }))
        samTrackerFail("Negative-only tracker prompts are ambiguous.");

    // Timed attempts, so that a waiting caller can still be cancelled or run out of time.
    budget.check();
    while (!s.cacheMutex.tryLock(10))
        budget.check();
    const SamTrackerMutexRelease release{&s.cacheMutex};

    budget.check();
    const SamPreparedRaster raster = prepareSamRaster(request.rasterPath, s.rasterPixelLimit, request.rasterOptions,
                                                      &budget, s.cache.bytes, kSamTrackerGraphReserveBytes);
    budget.check();
    const int W = raster.width;
    const int H = raster.height;
    if (raster.validPixelCount == 0
        || double(raster.validPixelCount) / (double(W) * double(H)) < request.rasterOptions.minimumValidFraction)
        samTrackerFail("Tracker window has insufficient valid pixels.");

    // Prompt tokens: points in list order, then the box's two corners.
    const SamTrackerPromptFrame frame(raster, request.sourceCrsCoordinates);
    std::vector<float> coords;
    std::vector<std::int64_t> labels;
    const auto append = [&](double px, double py, std::int64_t label) {
        coords.push_back(static_cast<float>(px * kSamModelSide / W));
        coords.push_back(static_cast<float>(py * kSamModelSide / H));
        labels.push_back(label);
    };
    for (const AiPromptPoint& point : request.points) {
        double px = 0;
        double py = 0;
        frame.convert(point.x, point.y, true, px, py);
        // Written so that NaN fails as well.
        if (!(px >= 0 && py >= 0 && px < W && py < H))
            samTrackerFail("Point is outside the raster.");
        const bool positive = point.label == 1;
        if (positive) {
            const int column = std::min(W - 1, static_cast<int>(px + 0.5));
            const int row = std::min(H - 1, static_cast<int>(py + 0.5));
            if (raster.validity.at(qint64(row) * W + column) == 0)
                samTrackerFail("Foreground point is on an invalid pixel.");
        }
        append(px, py, positive ? 1 : 0);
    }
    if (request.box) {
        const AiPromptBox& box = *request.box;
        double minX = 0;
        double minY = 0;
        double maxX = 0;
        double maxY = 0;
        bool first = true;
        for (const double cx : {box.minimumX, box.maximumX}) {
            for (const double cy : {box.minimumY, box.maximumY}) {
                double px = 0;
                double py = 0;
                frame.convert(cx, cy, false, px, py);
                minX = first ? px : std::min(minX, px);
                maxX = first ? px : std::max(maxX, px);
                minY = first ? py : std::min(minY, py);
                maxY = first ? py : std::max(maxY, py);
                first = false;
            }
        }
        if (!(minX >= 0 && minY >= 0 && maxX <= W && maxY <= H && maxX > minX && maxY > minY))
            samTrackerFail("Box is empty or outside the raster.");
        append(minX, minY, 2);
        append(maxX, maxY, 3);
    }

    AiSamTrackerResult result;
    result.window = raster.window;
    result.validityMask = raster.validity;
    result.hostBufferBytes = raster.workingBytes;
    QCryptographicHash key(QCryptographicHash::Sha256);
    key.addData(s.packageSha256);
    key.addData(QByteArray::number(W) + ':' + QByteArray::number(H) + ':');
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
        const AiInferenceResult encoded = s.encoder->run({pixelValues}, budget.runControl());
        budget.check();
        if (encoded.outputs.size() != 3)
            samTrackerFail("Tracker encoder output mismatch.");
        for (qsizetype i = 0; i < 3; ++i) {
            const AiTensor& output = encoded.outputs.at(i);
            if (output.dataType != AiTensorDataType::Float32 || output.shape != samTrackerEmbeddingShapes().at(i)
                || !samTrackerWhole(output))
                samTrackerFail("Invalid tracker embedding shape.");
        }
        embedding = encoded.outputs;
        s.cache.offer(result.embeddingCacheKey, embedding);
    }

    const std::int64_t tokens = static_cast<std::int64_t>(labels.size());
    AiTensor pointCoords;
    pointCoords.name = QStringLiteral("point_coords");
    pointCoords.shape = {1, 1, tokens, 2};
    pointCoords.data = QByteArray(reinterpret_cast<const char*>(coords.data()),
                                  qsizetype(coords.size() * sizeof(float)));
    AiTensor pointLabels;
    pointLabels.name = QStringLiteral("point_labels");
    pointLabels.dataType = AiTensorDataType::Int64;
    pointLabels.shape = {1, 1, tokens};
    pointLabels.data = QByteArray(reinterpret_cast<const char*>(labels.data()),
                                  qsizetype(labels.size() * sizeof(std::int64_t)));
    QList<AiTensor> decoderInputs = embedding;
    decoderInputs << pointCoords << pointLabels;
    budget.check();
    const AiInferenceResult decoded = s.decoder->run(decoderInputs, budget.runControl());
    budget.check();

    const QList<AiTensor>& outputs = decoded.outputs;
    if (outputs.size() != 3
        || outputs.at(0).shape != QList<std::int64_t>{1, 1, kSamTrackerCandidates, kSamMaskSide, kSamMaskSide}
        || outputs.at(1).elementCount() != kSamTrackerCandidates || outputs.at(2).elementCount() != 1)
        samTrackerFail("Invalid tracker decoder output dimensions.");
    for (const AiTensor& output : outputs) {
        if (output.dataType != AiTensorDataType::Float32)
            samTrackerFail("Invalid tracker decoder data type.");
        if (!samTrackerWhole(output))
            samTrackerFail("Invalid tracker decoder output dimensions.");
    }

    const float* qualities = samTrackerFloats(outputs.at(1));
    result.selectedMask = 0;
    for (int i = 0; i < kSamTrackerCandidates; ++i) {
        if (!std::isfinite(qualities[i]))
            samTrackerFail("Nonfinite tracker mask quality.");
        result.maskQualities.append(qualities[i]);
        // Only a strictly higher quality replaces the choice, so ties keep the lower index.
        if (qualities[i] > qualities[result.selectedMask])
            result.selectedMask = i;
    }
    const float objectScore = samTrackerFloats(outputs.at(2))[0];
    if (!std::isfinite(objectScore))
        samTrackerFail("Nonfinite tracker object score.");
    result.objectScore = objectScore;
    const float* logits = samTrackerFloats(outputs.at(0)) + result.selectedMask * kSamTrackerMaskCells;
    for (qint64 i = 0; i < kSamTrackerMaskCells; ++i) {
        if (!std::isfinite(logits[i]))
            samTrackerFail("Nonfinite tracker mask logits.");
    }

    result.data = samTrackerResampleMask(logits, W, H, raster.validity, [&budget] { budget.check(); });
    result.width = W;
    result.height = H;
    result.bandCount = 1;
    result.dataType = AiTensorDataType::Int32;
    result.geoTransform = raster.geoTransform;
    result.projectionWkt = raster.projectionWkt;
    result.processedTiles = 1;
    result.provider = decoded.provider;
    result.elapsedMilliseconds = budget.elapsedMilliseconds();

    AiInferenceExecutionProvenance& provenance = result.provenance;
    provenance.executionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    provenance.recordedAtUtc = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const QJsonObject manifest = s.package.manifest();
    provenance.modelId = manifest.value(QLatin1String("id")).toString();
    provenance.modelVersion = manifest.value(QLatin1String("revision")).toString();
    provenance.modelSha256 = QString::fromLatin1(s.packageSha256);
    provenance.sourcePath = QFileInfo(request.rasterPath).absoluteFilePath();
    provenance.crs = raster.projectionWkt;
    provenance.provider = decoded.provider;
    provenance.outputMode = 1;
    provenance.outputWidth = W;
    provenance.outputHeight = H;
    provenance.outputBandCount = 1;
    provenance.outputDataType = AiTensorDataType::Int32;
    provenance.elapsedMilliseconds = result.elapsedMilliseconds;
    return result;
}

AiSamGisResult AiSamTrackerSession::segmentToGis(const AiSamTrackerRequest& request, const AiSamGisOptions& options)
{
    QElapsedTimer timer;
    timer.start();
    if (options.executionOptions.deadlineMilliseconds < 0)
        samTrackerFail("Invalid tracker GIS deadline.");
    const SamRaster::Budget budget = SamRaster::Budget::forExport(
        request.executionOptions, request.cancellationRequested, options.executionOptions.deadlineMilliseconds,
        options.cancellationRequested);

    AiSamGisOptions writerOptions = options;
    if (writerOptions.prompt.isEmpty())
        writerOptions.prompt = QStringLiteral("interactive-selection");
    const std::optional<AiTileWindow>& window = request.rasterOptions.window;
    if (options.outputWindow) {
        const AiTileWindow& o = *options.outputWindow;
        if (!window || window->x != o.x || window->y != o.y || window->width != o.width
            || window->height != o.height)
            samTrackerFail("Tracker GIS windows must agree.");
    }
    writerOptions.outputWindow = window;
    // The writer's own deadline is off: the export budget checks for it.
    writerOptions.executionOptions.deadlineMilliseconds = 0;
    const std::function<bool()> check = budget.runControl().cancellationRequested;
    writerOptions.cancellationRequested = check;

    const QJsonObject manifest = m_impl->package.manifest();
    QJsonObject& provenance = writerOptions.provenance;
    provenance.insert(QStringLiteral("model"),
                      QJsonObject{{QStringLiteral("id"), manifest.value(QStringLiteral("id"))},
                                  {QStringLiteral("revision"), manifest.value(QStringLiteral("revision"))},
                                  {QStringLiteral("package_sha256"), QString::fromLatin1(m_impl->packageSha256)}});
    QJsonArray points;
    for (const AiPromptPoint& point : request.points)
        points.append(QJsonObject{{QStringLiteral("x"), point.x},
                                  {QStringLiteral("y"), point.y},
                                  {QStringLiteral("positive"), point.label == 1}});
    QJsonObject prompt{{QStringLiteral("points"), points},
                       {QStringLiteral("source_crs_coordinates"), request.sourceCrsCoordinates}};
    if (request.box)
        prompt.insert(QStringLiteral("box"), QJsonArray{request.box->minimumX, request.box->minimumY,
                                                        request.box->maximumX, request.box->maximumY});
    provenance.insert(QStringLiteral("prompt"), prompt);

    AiSamGisResult result;
    {
        AiSamGisWriter writer(request.rasterPath, writerOptions);
        AiSamTrackerRequest selection = request;
        selection.executionOptions.deadlineMilliseconds = 0;
        selection.cancellationRequested = check;
        const AiSamTrackerResult tracked = segment(selection);
        budget.check();
        writer.consume(tracked);

        GDALAllRegister();
        GDALDatasetH dataset = GDALOpenEx(request.rasterPath.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                          nullptr, nullptr, nullptr);
        if (!dataset)
            samTrackerFail("Cannot open SAM3 raster.");
        AiSamTiledSummary summary;
        summary.width = GDALGetRasterXSize(dataset);
        summary.height = GDALGetRasterYSize(dataset);
        try {
            resolveSamWindow(dataset, request.rasterOptions);
        } catch (...) {
            GDALClose(dataset);
            throw;
        }
        GDALClose(dataset);
        summary.plannedTiles = 1;
        summary.processedTiles = 1;
        summary.observations = 1;
        summary.completed = true;
        result = writer.finish(summary);
    }
    result.elapsedMilliseconds = timer.elapsed();
    return result;
}

} // namespace Vantrel::AI
