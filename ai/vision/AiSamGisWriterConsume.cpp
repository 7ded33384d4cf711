#include "ai/vision/AiSamGisWriter.h"

#include "ai/vision/SamGisWriterImpl.h"

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace Vantrel::AI {

namespace {

constexpr qint64 kSamGisTileBytesPerPixel = 24;
constexpr qint64 kSamGisBytesPerObservation = 256;
constexpr qint64 kSamGisTrackerBytesPerPixel = 28;
constexpr qint64 kSamGisMaximumMaskSide = 32768;
constexpr qint64 kSamGisMaximumMaskCells = 67108864;
constexpr qint64 kSamGisPixelCheckInterval = 65536;
constexpr int kSamGisRowCheckInterval = 32;

[[noreturn]] void samGisConsumeFail(const char* message)
{
    throw std::invalid_argument(message);
}

bool samGisSameValue(double value, double expected)
{
    return std::isfinite(value) && std::abs(value - expected) <= 1e-12 * std::max(std::abs(expected), 1.0);
}

bool samGisSameCrs(OGRSpatialReferenceH source, const QString& sourceWkt, const QString& tileWkt)
{
    if (tileWkt == sourceWkt)
        return true;
    OGRSpatialReferenceH tile = OSRNewSpatialReference(nullptr);
    if (!tile)
        return false;
    const QByteArray wkt = tileWkt.toUtf8();
    const char* text = wkt.constData();
    // A tile's unreadable CRS is reported by the caller, not on GDAL's error channel.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const bool same = OSRImportFromWkt(tile, const_cast<char**>(&text)) == OGRERR_NONE && OSRIsSame(source, tile);
    CPLPopErrorHandler();
    OSRDestroySpatialReference(tile);
    return same;
}

using SamGisCounts = std::unordered_map<std::int32_t, qint64>;

} // namespace

void AiSamGisWriter::consume(const AiSamTileResult& tile)
{
    Impl& s = *m_impl;
    try {
        s.consumeTile(tile);
    } catch (...) {
        s.failed = true;
        throw;
    }
}

void AiSamGisWriter::consume(const AiSamTrackerResult& tracker)
{
    Impl& s = *m_impl;
    try {
        if (s.failed || s.finished)
            samGisConsumeFail("SAM3 GIS writer is no longer writable.");
        const qint64 width = tracker.width;
        const qint64 height = tracker.height;
        if (width < 1 || height < 1 || width * height > s.options.executionOptions.workingBufferBytes / kSamGisTrackerBytesPerPixel
            || tracker.bandCount != 1 || tracker.dataType != AiTensorDataType::Int32
            || tracker.data.size() != 4 * width * height || tracker.selectedMask < 0
            || tracker.selectedMask >= tracker.maskQualities.size())
            samGisConsumeFail("Invalid tracker GIS mask.");
        const double quality = tracker.maskQualities.at(tracker.selectedMask);
        if (!std::isfinite(quality))
            samGisConsumeFail("Nonfinite tracker GIS quality.");

        AiSamTileResult converted;
        converted.window = tracker.window;
        AiSamTextResult& r = converted.result;
        r.width = tracker.width;
        r.height = tracker.height;
        r.maskWidth = tracker.width;
        r.maskHeight = tracker.height;
        r.geoTransform = tracker.geoTransform;
        r.projectionWkt = tracker.projectionWkt;
        r.validityMask = tracker.validityMask;
        r.validPixels = std::count(tracker.validityMask.begin(), tracker.validityMask.end(), '\1');
        r.window = tracker.window;
        r.skipped = false;
        AiSamTextInstance instance;
        instance.queryIndex = tracker.selectedMask;
        instance.score = std::clamp(quality, 0.0, 1.0);
        const qint64 pixels = width * height;
        instance.mask = QByteArray(pixels, '\0');
        const auto* values = reinterpret_cast<const std::int32_t*>(tracker.data.constData());
        for (qint64 i = 0; i < pixels; ++i) {
            if (i % kSamGisPixelCheckInterval == 0)
                s.budget.check();
            if (values[i] != 0 && values[i] != 1)
                samGisConsumeFail("Tracker GIS selection must be binary.");
            instance.mask[i] = static_cast<char>(values[i]);
        }
        r.instances.append(instance);
        s.options.provenance.insert(QStringLiteral("score_kind"), QStringLiteral("tracker_iou_quality_clamped"));
        s.consumeTile(converted);
    } catch (...) {
        s.failed = true;
        throw;
    }
}

void AiSamGisWriter::Impl::consumeTile(const AiSamTileResult& tile)
{
    if (failed || finished)
        samGisConsumeFail("SAM3 GIS writer is no longer writable.");
    budget.check();

    const AiTileWindow& t = tile.window;
    const AiSamTextResult& result = tile.result;
    if (t.width < 1 || t.height < 1 || t.x < window.x || t.y < window.y
        || qint64(t.x) + t.width > qint64(window.x) + window.width
        || qint64(t.y) + t.height > qint64(window.y) + window.height)
        samGisConsumeFail("SAM3 GIS tile is outside the output area.");
    const qint64 w = t.width;
    const qint64 h = t.height;
    const qint64 N = w * h;
    const qint64 B = options.executionOptions.workingBufferBytes;
    const qint64 instanceCount = result.instances.size();
    if (N > B / kSamGisTileBytesPerPixel
        || qint64(table.size()) + instanceCount > (B - kSamGisTileBytesPerPixel * N) / kSamGisBytesPerObservation)
        samGisConsumeFail("SAM3 GIS tile exceeds the export buffer budget.");
    const qint64 M = result.maskWidth;
    const qint64 K = result.maskHeight;
    if (result.width != w || result.height != h || result.window.x != t.x || result.window.y != t.y
        || result.window.width != t.width || result.window.height != t.height || result.validityMask.size() != N
        || M < 1 || M > kSamGisMaximumMaskSide || K < 1 || K > kSamGisMaximumMaskSide
        || M * K > kSamGisMaximumMaskCells)
        samGisConsumeFail("Invalid SAM3 GIS tile layout.");
    if (result.geoTransform.size() != 6)
        samGisConsumeFail("SAM3 GIS tile lacks georeferencing.");
    const std::array<double, 6>& g = sourceTransform;
    const double expected[6] = {g[0] + t.x * g[1] + t.y * g[2], g[1], g[2], g[3] + t.x * g[4] + t.y * g[5], g[4], g[5]};
    for (int i = 0; i < 6; ++i) {
        if (!samGisSameValue(result.geoTransform.at(i), expected[i]))
            samGisConsumeFail("SAM3 GIS tile transform differs from the source.");
    }
    if (!samGisSameCrs(sourceSrs, sourceWkt, result.projectionWkt))
        samGisConsumeFail("SAM3 GIS tile CRS differs from the source.");
    const bool skipped = result.skipped;
    if (skipped && instanceCount > 0)
        samGisConsumeFail("Skipped SAM3 tile contains instances.");
    if (instanceCount > options.maximumObservations - instancesConsumed)
        samGisConsumeFail("SAM3 GIS observation limit exceeded.");
    for (const AiSamTextInstance& instance : result.instances) {
        if (!std::isfinite(instance.score) || instance.score < 0.0 || instance.score > 1.0
            || instance.mask.size() != M * K)
            samGisConsumeFail("Invalid SAM3 GIS instance.");
    }

    // The tile's footprint in the staging rasters.
    const int ox = t.x - window.x;
    const int oy = t.y - window.y;
    std::vector<std::int32_t> label(static_cast<std::size_t>(N));
    std::vector<double> score(static_cast<std::size_t>(N));
    std::vector<std::uint8_t> cover(static_cast<std::size_t>(N));
    samGisWindowIo(labels, false, ox, oy, t.width, t.height, label.data(), GDT_Int32);
    samGisWindowIo(scores, false, ox, oy, t.width, t.height, score.data(), GDT_Float64);
    samGisWindowIo(coverage, false, ox, oy, t.width, t.height, cover.data(), GDT_Byte);

    const char* validity = result.validityMask.constData();
    SamGisCounts processedBefore;
    qint64 valid = 0;
    for (qint64 i = 0; i < N; ++i) {
        if (i % kSamGisPixelCheckInterval == 0)
            budget.check();
        const char v = validity[i];
        if (v != 0 && v != 1)
            samGisConsumeFail("Nonbinary SAM3 source validity.");
        const std::uint8_t c = cover[std::size_t(i)];
        if (c != 0 && (c == 2) != (v == 0))
            samGisConsumeFail("Overlapping SAM3 tiles disagree on source validity.");
        valid += v;
        std::int32_t& L = label[std::size_t(i)];
        if (c == 1 && L >= 1)
            processedBefore[root(L)] += 1;
        if (c == 0)
            L = v == 1 ? 0 : -1;
    }
    if (valid != result.validPixels)
        samGisConsumeFail("SAM3 tile valid-pixel count differs.");

    for (const AiSamTextInstance& instance : result.instances) {
        budget.check();
        const char* mask = instance.mask.constData();
        qint64 minColumn = M;
        qint64 maxColumn = -1;
        qint64 minRow = K;
        qint64 maxRow = -1;
        for (qint64 row = 0; row < K; ++row) {
            for (qint64 column = 0; column < M; ++column) {
                const char cell = mask[row * M + column];
                if (cell != 0 && cell != 1)
                    samGisConsumeFail("Nonbinary SAM3 instance mask.");
                if (cell == 1) {
                    minColumn = std::min(minColumn, column);
                    maxColumn = std::max(maxColumn, column);
                    minRow = std::min(minRow, row);
                    maxRow = std::max(maxRow, row);
                }
            }
        }
        if (maxColumn < 0)
            continue;
        // Every pixel whose nearest cell can lie in the box, with a margin of one.
        const qint64 x0 = std::max<qint64>(minColumn * w / M - 1, 0);
        const qint64 x1 = std::min<qint64>(((maxColumn + 1) * w + M - 1) / M + 1, w);
        const qint64 y0 = std::max<qint64>(minRow * h / K - 1, 0);
        const qint64 y1 = std::min<qint64>(((maxRow + 1) * h + K - 1) / K + 1, h);
        const auto belongs = [&](qint64 px, qint64 py) {
            const qint64 column = std::min(((2 * px + 1) * M) / (2 * w), M - 1);
            const qint64 row = std::min(((2 * py + 1) * K) / (2 * h), K - 1);
            return validity[py * w + px] == 1 && mask[row * M + column] == 1;
        };

        qint64 S = 0;
        qint64 Sc = 0;
        SamGisCounts shared;
        for (qint64 py = y0; py < y1; ++py) {
            if (py % kSamGisRowCheckInterval == 0)
                budget.check();
            for (qint64 px = x0; px < x1; ++px) {
                if (!belongs(px, py))
                    continue;
                ++S;
                const std::size_t i = std::size_t(py * w + px);
                if (cover[i] == 1) {
                    ++Sc;
                    if (label[i] > 0)
                        shared[root(label[i])] += 1;
                }
            }
        }
        if (S < options.minimumRegionPixels)
            continue;

        const auto n = static_cast<std::int32_t>(table.size());
        table.push_back(SamObservation{n, 0, 1, instance.score});
        // Earlier instances of this tile may have united sets since the first pass.
        SamGisCounts before;
        for (const auto& [key, count] : processedBefore)
            before[root(key)] += count;

        std::vector<std::int32_t> keys;
        keys.reserve(shared.size());
        for (const auto& entry : shared)
            keys.push_back(entry.first);
        std::sort(keys.begin(), keys.end());
        for (const std::int32_t k : keys) {
            const std::int32_t r = root(k);
            const auto found = shared.find(r);
            const qint64 I = found == shared.end() ? 0 : found->second;
            if (I < options.minimumMergePixels)
                continue;
            const auto prior = before.find(r);
            const qint64 inOverlap = prior == before.end() ? 0 : prior->second;
            const qint64 tileDenominator = std::max(table[std::size_t(r)].pixelCount, I) - I + S;
            const qint64 overlapDenominator = inOverlap - I + Sc;
            const double inf = std::numeric_limits<double>::infinity();
            const double iouTile = tileDenominator == 0 ? inf : double(I) / double(tileDenominator);
            const double iouOverlap = overlapDenominator == 0 ? inf : double(I) / double(overlapDenominator);
            // Written so that NaN never merges.
            if (!(iouOverlap >= options.mergeIou || iouTile >= options.mergeIou))
                continue;
            const std::int32_t a = root(n);
            const std::int32_t b = root(r);
            if (a == b)
                continue;
            SamObservation& lo = table[std::size_t(std::min(a, b))];
            SamObservation& hi = table[std::size_t(std::max(a, b))];
            hi.parent = std::min(a, b);
            lo.pixelCount += hi.pixelCount;
            lo.observations += hi.observations;
            if (hi.scoreMax > lo.scoreMax)
                lo.scoreMax = hi.scoreMax;
            ++mergedObservations;
        }

        for (qint64 py = y0; py < y1; ++py) {
            if (py % kSamGisRowCheckInterval == 0)
                budget.check();
            for (qint64 px = x0; px < x1; ++px) {
                if (!belongs(px, py))
                    continue;
                const std::size_t i = std::size_t(py * w + px);
                std::int32_t& L = label[i];
                // Higher score first; on a tie the observation already there keeps the pixel.
                if (L > 0 && !(instance.score > score[i]))
                    continue;
                if (L > 0)
                    table[std::size_t(root(L))].pixelCount -= 1;
                L = n;
                score[i] = instance.score;
                table[std::size_t(root(n))].pixelCount += 1;
            }
        }
    }

    for (qint64 i = 0; i < N; ++i) {
        if (i % kSamGisPixelCheckInterval == 0)
            budget.check();
        const std::size_t p = std::size_t(i);
        if (validity[i] == 0) {
            cover[p] = 2;
            label[p] = -1;
        } else if (skipped) {
            if (cover[p] == 0) {
                cover[p] = 3;
                label[p] = -1;
            }
        } else {
            cover[p] = 1;
            if (label[p] < 0)
                label[p] = 0;
        }
    }
    budget.check();
    samGisWindowIo(labels, true, ox, oy, t.width, t.height, label.data(), GDT_Int32);
    samGisWindowIo(scores, true, ox, oy, t.width, t.height, score.data(), GDT_Float64);
    samGisWindowIo(coverage, true, ox, oy, t.width, t.height, cover.data(), GDT_Byte);
    ++tilesConsumed;
    if (skipped)
        ++skippedTilesConsumed;
    instancesConsumed += instanceCount;
    checkStagingDisk();
}

} // namespace Vantrel::AI
