#include "ai/vision/AiPromptSegmentationEngine.h"

#include "core/foundation/serialization/PlainFileSource.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>

namespace Vantrel::AI {

namespace {

using EmbeddingPointer = std::shared_ptr<const AiPromptSegmentationEngine::Embedding>;

constexpr int kPromptCacheCapacity = 8;
constexpr int kPromptMaximumBands = 4;
// Mask positions are 32-bit.
constexpr std::int64_t kPromptMaximumPixels = std::int64_t{1} << 31;

// Created at load, destroyed at unload; the mutex guards the hash only.
std::mutex promptCacheMutex;
QHash<QString, EmbeddingPointer> promptCache;

struct PromptDatasetCloser
{
    void operator()(void* dataset) const
    {
        if (dataset)
            GDALClose(dataset);
    }
};

// GDAL fills every value before anyone reads them, so the storage is not zeroed first.
QList<float> uninitialisedFloats(qsizetype count)
{
    auto allocation = QTypedArrayData<float>::allocate(count);
    if (!allocation.first)
        throw std::bad_alloc();
    return QList<float>(QArrayDataPointer<float>(allocation, count));
}

// Reads one band as floats a strip of blocks at a time, so that the minimum and maximum are taken
// while the strip is still in cache, then scales it to [0, 1] (constant bands become 0).
void readScaledBand(GDALRasterBandH band, std::int32_t width, std::int32_t height, float* data)
{
    int blockWidth = 0;
    int blockHeight = 0;
    GDALGetBlockSize(band, &blockWidth, &blockHeight);
    // About a million pixels per strip, in whole block rows.
    const std::int32_t block = std::max(blockHeight, 1);
    const std::int32_t strip = std::max<std::int32_t>(block, ((1 << 20) / width) / block * block);
    float minimum = std::numeric_limits<float>::infinity();
    float maximum = -std::numeric_limits<float>::infinity();
    for (std::int32_t row = 0; row < height; row += strip) {
        const std::int32_t rows = std::min(strip, height - row);
        float* first = data + static_cast<qsizetype>(row) * width;
        if (GDALRasterIO(band, GF_Read, 0, row, width, rows, first, width, rows, GDT_Float32, 0, 0) != CE_None)
            throw std::runtime_error("Prompt segmentation raster band could not be encoded.");
        const qsizetype count = static_cast<qsizetype>(rows) * width;
        for (qsizetype i = 0; i < count; ++i) {
            minimum = std::min(minimum, first[i]);
            maximum = std::max(maximum, first[i]);
        }
    }
    const qsizetype pixels = static_cast<qsizetype>(width) * height;
    const float range = maximum - minimum;
    if (range > 1e-12f) {
        for (qsizetype i = 0; i < pixels; ++i)
            data[i] = (data[i] - minimum) / range;
    } else {
        std::fill(data, data + pixels, 0.0f);
    }
}

void validatePromptRequest(const AiPromptSegmentationRequest& request)
{
    if (request.rasterPath.trimmed().isEmpty())
        throw std::invalid_argument("Prompt raster path is required.");
    if (request.points.isEmpty() && request.boxes.isEmpty() && request.textPrompt.trimmed().isEmpty())
        throw std::invalid_argument("At least one click, box, or text prompt is required.");
    if (request.clickRadius < 1)
        throw std::invalid_argument("Click radius must be positive.");
    // A NaN has no pixel to clamp to.
    for (const AiPromptPoint& point : request.points) {
        if (std::isnan(point.x) || std::isnan(point.y))
            throw std::invalid_argument("Prompt coordinates must not be NaN.");
    }
    for (const AiPromptBox& box : request.boxes) {
        if (std::isnan(box.minimumX) || std::isnan(box.minimumY) || std::isnan(box.maximumX)
            || std::isnan(box.maximumY))
            throw std::invalid_argument("Prompt coordinates must not be NaN.");
    }
}

EmbeddingPointer lookupEmbedding(const QString& key)
{
    const std::lock_guard<std::mutex> lock(promptCacheMutex);
    return promptCache.value(key);
}

void storeEmbedding(const QString& key, const EmbeddingPointer& embedding)
{
    QHash<QString, EmbeddingPointer> dropped; // freed after the lock is released
    const std::lock_guard<std::mutex> lock(promptCacheMutex);
    if (promptCache.size() >= kPromptCacheCapacity)
        dropped.swap(promptCache);
    promptCache.insert(key, embedding);
}

// floor or ceil of a box edge, clamped to [0, last] in double before it becomes an index.
std::int32_t boxBound(double value, std::int32_t last)
{
    return static_cast<std::int32_t>(std::clamp(value, 0.0, static_cast<double>(last)));
}

// Each painter keeps `count`, the number of mask pixels equal to 1, so no pass counts them later.
void paintBoxes(const QList<AiPromptBox>& boxes, std::int32_t width, std::int32_t height, std::int32_t* mask,
                qsizetype& count)
{
    for (const AiPromptBox& box : boxes) {
        const std::int32_t left = boxBound(std::floor(std::min(box.minimumX, box.maximumX)), width - 1);
        const std::int32_t right = boxBound(std::ceil(std::max(box.minimumX, box.maximumX)), width - 1);
        const std::int32_t top = boxBound(std::floor(std::min(box.minimumY, box.maximumY)), height - 1);
        const std::int32_t bottom = boxBound(std::ceil(std::max(box.minimumY, box.maximumY)), height - 1);
        for (std::int32_t row = top; row <= bottom; ++row) {
            std::int32_t* line = mask + static_cast<qsizetype>(row) * width;
            for (std::int32_t column = left; column <= right; ++column) {
                count += 1 - line[column];
                line[column] = 1;
            }
        }
    }
}

enum class PromptTextRule { None, Water, Brightness, Vegetation };

PromptTextRule textRule(const QString& text)
{
    const QString lowered = text.trimmed().toLower();
    const auto has = [&lowered](const char* word) { return lowered.contains(QLatin1String(word)); };
    if (has("water") || has("su"))
        return PromptTextRule::Water;
    if (has("cloud") || has("bulut") || has("bright"))
        return PromptTextRule::Brightness;
    if (has("vegetation") || has("bitki"))
        return PromptTextRule::Vegetation;
    return PromptTextRule::None;
}

bool textRuleApplies(PromptTextRule rule, qsizetype bandCount)
{
    switch (rule) {
    case PromptTextRule::Water:
    case PromptTextRule::Vegetation:
        return bandCount >= 4;
    case PromptTextRule::Brightness:
        return bandCount >= 3;
    case PromptTextRule::None:
        break;
    }
    return false;
}

// Writes every mask value: 1 where the rule's value is above the threshold, else 0. The rule and
// the boxes only ever set pixels, so the boxes may be painted afterwards.
qsizetype writeTextMask(PromptTextRule rule, const AiPromptSegmentationEngine::Embedding& embedding, double threshold,
                        std::int32_t* mask)
{
    qsizetype count = 0;
    const qsizetype pixels = static_cast<qsizetype>(embedding.width) * embedding.height;
    if (rule == PromptTextRule::Brightness) {
        const float* r = embedding.bands.at(0).constData();
        const float* g = embedding.bands.at(1).constData();
        const float* b = embedding.bands.at(2).constData();
        for (qsizetype i = 0; i < pixels; ++i) {
            const float sum = r[i] + g[i] + b[i];
            mask[i] = sum / 3.0 > threshold ? 1 : 0;
            count += mask[i];
        }
        return count;
    }
    // water: band 2 - band 4; vegetation: band 4 - band 1.
    const bool water = rule == PromptTextRule::Water;
    const float* a = (water ? embedding.bands.at(1) : embedding.bands.at(3)).constData();
    const float* b = (water ? embedding.bands.at(3) : embedding.bands.at(0)).constData();
    for (qsizetype i = 0; i < pixels; ++i) {
        const float value = a[i] - b[i];
        mask[i] = value > threshold ? 1 : 0;
        count += mask[i];
    }
    return count;
}

// Host coordinates may be anything finite or infinite; a centre this far out touches no pixel of
// a raster below 2^31 pixels for any 32-bit radius, and keeps every bound and square in 64 bits.
std::int64_t clickCentre(double value)
{
    constexpr double reach = 8589934592.0; // 2^33
    return static_cast<std::int64_t>(std::clamp(std::round(value), -reach, reach));
}

void paintClicks(const QList<AiPromptPoint>& points, std::int32_t radius, std::int32_t width, std::int32_t height,
                 std::int32_t* mask, qsizetype& count)
{
    const std::int64_t r = radius;
    const std::int64_t r2 = r * r;
    for (const AiPromptPoint& point : points) {
        const std::int32_t value = point.label == 1 ? 1 : 0;
        const std::int64_t cx = clickCentre(point.x);
        const std::int64_t cy = clickCentre(point.y);
        const std::int64_t firstRow = std::max<std::int64_t>(cy - r, 0);
        const std::int64_t lastRow = std::min<std::int64_t>(cy + r, height - 1);
        const std::int64_t firstColumn = std::max<std::int64_t>(cx - r, 0);
        const std::int64_t lastColumn = std::min<std::int64_t>(cx + r, width - 1);
        for (std::int64_t row = firstRow; row <= lastRow; ++row) {
            const std::int64_t dy = row - cy;
            std::int32_t* line = mask + row * width;
            for (std::int64_t column = firstColumn; column <= lastColumn; ++column) {
                const std::int64_t dx = column - cx;
                if (dx * dx + dy * dy <= r2) {
                    count += value - line[column];
                    line[column] = value;
                }
            }
        }
    }
}

void fillMaskProvenance(AiPromptSegmentationResult& result, const AiPromptSegmentationRequest& request,
                        const QString& sourcePath)
{
    AiInferenceExecutionProvenance& p = result.provenance;
    p.executionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    p.recordedAtUtc = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    p.modelId = request.modelId;
    p.modelVersion = request.modelVersion;
    p.modelSha256 = request.modelSha256;
    p.sourcePath = sourcePath;
    p.crs = result.projectionWkt;
    p.provider = AiExecutionProvider::CPU;
    p.outputMode = 1;
    p.outputWidth = result.width;
    p.outputHeight = result.height;
    p.outputBandCount = 1;
    p.outputDataType = AiTensorDataType::Int32;
    p.elapsedMilliseconds = result.elapsedMilliseconds;
}

} // namespace

QString AiPromptSegmentationEngine::embeddingCacheKey(const AiPromptSegmentationRequest& request)
{
    const QFileInfo info(request.rasterPath);
    const QString text = QStringLiteral("%1|%2|%3|%4|%5")
                             .arg(info.absoluteFilePath(), QString::number(info.size()),
                                  QString::number(info.lastModified().toMSecsSinceEpoch()), request.modelSha256,
                                  request.modelId);
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::shared_ptr<const AiPromptSegmentationEngine::Embedding>
AiPromptSegmentationEngine::buildEmbedding(const QString& rasterPath)
{
    static std::once_flag registered;
    std::call_once(registered, [] { GDALAllRegister(); });
    std::unique_ptr<void, PromptDatasetCloser> dataset;
    // A FIFO or device would block the open.
    if (Core::Serialization::PlainFileSource::isSafeDatasetPath(rasterPath))
        dataset.reset(
            GDALOpenEx(rasterPath.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!dataset)
        throw std::runtime_error("Prompt segmentation raster could not be opened.");

    auto embedding = std::make_shared<Embedding>();
    embedding->width = GDALGetRasterXSize(dataset.get());
    embedding->height = GDALGetRasterYSize(dataset.get());
    const int bandCount = std::min(GDALGetRasterCount(dataset.get()), kPromptMaximumBands);
    if (embedding->width < 1 || embedding->height < 1 || bandCount < 1)
        throw std::runtime_error("Prompt segmentation raster has no readable pixels.");
    if (static_cast<std::int64_t>(embedding->width) * embedding->height >= kPromptMaximumPixels)
        throw std::invalid_argument("Prompt segmentation raster is too large (2^31 pixels or more).");

    const qsizetype pixels = static_cast<qsizetype>(embedding->width) * embedding->height;
    embedding->bands.reserve(bandCount);
    for (int b = 1; b <= bandCount; ++b) {
        QList<float> values = uninitialisedFloats(pixels);
        readScaledBand(GDALGetRasterBand(dataset.get(), b), embedding->width, embedding->height, values.data());
        embedding->bands.append(std::move(values));
    }

    double transform[6] = {};
    if (GDALGetGeoTransform(dataset.get(), transform) == CE_None)
        embedding->geoTransform = QList<double>(std::begin(transform), std::end(transform));
    const char* projection = GDALGetProjectionRef(dataset.get());
    embedding->projectionWkt = projection ? QString::fromUtf8(projection) : QString();
    return embedding;
}

AiPromptSegmentationResult AiPromptSegmentationEngine::segment(const AiPromptSegmentationRequest& request)
{
    validatePromptRequest(request);
    QElapsedTimer timer;
    timer.start();

    AiPromptSegmentationResult result;
    result.embeddingCacheKey = embeddingCacheKey(request);
    EmbeddingPointer embedding = lookupEmbedding(result.embeddingCacheKey);
    result.embeddingCacheHit = static_cast<bool>(embedding);
    if (!embedding) {
        // Built unlocked: two callers missing one key both read, the later insertion wins.
        embedding = buildEmbedding(request.rasterPath);
        storeEmbedding(result.embeddingCacheKey, embedding);
    }

    const std::int32_t width = embedding->width;
    const std::int32_t height = embedding->height;
    const qsizetype pixels = static_cast<qsizetype>(width) * height;
    QByteArray maskBytes(pixels * static_cast<qsizetype>(sizeof(std::int32_t)), Qt::Uninitialized);
    auto* mask = reinterpret_cast<std::int32_t*>(maskBytes.data());

    const bool hasText = !request.textPrompt.trimmed().isEmpty();
    const PromptTextRule rule = hasText ? textRule(request.textPrompt) : PromptTextRule::None;
    const bool ruleApplies = hasText && textRuleApplies(rule, embedding->bands.size());
    // Boxes and the text rule only add pixels, so the rule may write the whole mask first.
    qsizetype count = 0;
    if (ruleApplies)
        count = writeTextMask(rule, *embedding, request.threshold, mask);
    else
        std::fill(mask, mask + pixels, 0);
    if (!request.boxes.isEmpty()) {
        result.appliedPrompts.append(QStringLiteral("box"));
        paintBoxes(request.boxes, width, height, mask, count);
    }
    if (hasText) {
        result.appliedPrompts.append(QStringLiteral("text"));
        if (!ruleApplies)
            result.warnings.append(QStringLiteral("Text prompt is unsupported for the available raster bands."));
    }
    if (!request.points.isEmpty()) {
        result.appliedPrompts.append(QStringLiteral("click"));
        paintClicks(request.points, request.clickRadius, width, height, mask, count);
    }

    if (request.cancellationRequested && request.cancellationRequested())
        throw std::runtime_error("Prompt segmentation was cancelled.");

    if (count > 0) {
        const double fraction = static_cast<double>(count) / static_cast<double>(pixels);
        result.confidence = std::clamp(0.65 + std::min(fraction, 0.25) + 0.02 * result.appliedPrompts.size(), 0.0, 0.95);
    }

    result.width = width;
    result.height = height;
    result.bandCount = 1;
    result.dataType = AiTensorDataType::Int32;
    result.data = std::move(maskBytes);
    result.geoTransform = embedding->geoTransform;
    result.projectionWkt = embedding->projectionWkt;
    result.processedTiles = 1;
    result.provider = AiExecutionProvider::CPU;
    result.elapsedMilliseconds = timer.elapsed();
    fillMaskProvenance(result, request, QFileInfo(request.rasterPath).absoluteFilePath());
    return result;
}

void AiPromptSegmentationEngine::clearEmbeddingCache()
{
    QHash<QString, EmbeddingPointer> dropped; // freed after the lock is released
    const std::lock_guard<std::mutex> lock(promptCacheMutex);
    dropped.swap(promptCache);
}

int AiPromptSegmentationEngine::embeddingCacheSize()
{
    const std::lock_guard<std::mutex> lock(promptCacheMutex);
    return static_cast<int>(promptCache.size());
}

} // namespace Vantrel::AI
