#include "formats/gdal/raster/GdalRasterProvider.h"

#include "formats/gdal/common/GdalErrorWatch.h"
#include "formats/gdal/raster/GdalRasterProviderState.h"
#include "formats/gdal/raster/GdalRasterSupport.h"
#include "formats/gdal/raster/GdalReadOnlyScope.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

namespace Vantrel::Formats::Common::Gdal {

namespace Support = RasterSupport;

namespace {

// Where a read takes its pixels: an integer window and a fractional window,
// both in the pixels of the level read (full resolution or an overview).
struct ReadWindow {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};

GDALRIOResampleAlg resamplingFor(double ratio)
{
    if (ratio > 1.5)
        return GRIORA_Average;
    if (ratio >= 0.75)
        return GRIORA_Bilinear;
    return GRIORA_NearestNeighbour;
}

GDALRasterBand* levelBand(GDALDataset* dataset, int bandNumber, int level)
{
    GDALRasterBand* band = dataset->GetRasterBand(bandNumber);
    if (band == nullptr || level < 0)
        return band;
    return level < band->GetOverviewCount() ? band->GetOverview(level) : nullptr;
}

class BandReader {
public:
    BandReader(GDALDataset* dataset, const ReadWindow& window, int level, int outputWidth, int outputHeight,
               GDALRasterIOExtraArg args)
        : m_dataset(dataset), m_window(window), m_level(level), m_outputWidth(outputWidth),
          m_outputHeight(outputHeight), m_args(args)
    {
    }

    std::int64_t pixels() const { return std::int64_t(m_outputWidth) * m_outputHeight; }

    bool readBand(GDALRasterBand* band, void* buffer, GDALDataType type, GSpacing pixelSpacing,
                  GSpacing lineSpacing)
    {
        return band->RasterIO(GF_Read, m_window.x, m_window.y, m_window.width, m_window.height, buffer,
                              m_outputWidth, m_outputHeight, type, pixelSpacing, lineSpacing, &m_args)
               == CE_None;
    }

    // One band as bytes, grey or through band 1's colour table.
    QString readSingleBand(std::span<std::uint8_t> rgba)
    {
        GDALRasterBand* band = levelBand(m_dataset, 1, m_level);
        if (band == nullptr)
            return QStringLiteral("GDAL raster band is missing.");
        // Overview pixels index the same palette as the full-resolution band.
        const GDALColorTable* table = m_dataset->GetRasterBand(1)->GetColorTable();
        if (table != nullptr)
            return readPalettedBand(band, *table, rgba);
        std::vector<std::uint8_t> values = Support::filledBuffer(pixels(), 0);
        if (values.empty())
            return QStringLiteral("Could not allocate GDAL raster tile image.");
        if (!readBand(band, values.data(), GDT_Byte, 1, m_outputWidth))
            return QStringLiteral("GDAL RasterIO failed.");
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::uint8_t* pixel = rgba.data() + i * 4;
            pixel[0] = pixel[1] = pixel[2] = values[i];
            pixel[3] = 255;
        }
        return {};
    }

    // Indices read whole (a UInt16 palette has 65,536 entries, and bytes
    // would clamp every index above 255 onto entry 255); one the table does
    // not hold is drawn grey.
    QString readPalettedBand(GDALRasterBand* band, const GDALColorTable& table, std::span<std::uint8_t> rgba)
    {
        std::vector<std::int32_t> values;
        try {
            values.resize(static_cast<std::size_t>(pixels()));
        } catch (const std::bad_alloc&) {
            return QStringLiteral("Could not allocate GDAL raster tile image.");
        }
        if (!readBand(band, values.data(), GDT_Int32, 0, 0))
            return QStringLiteral("GDAL RasterIO failed.");
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::int32_t v = values[i];
            std::uint8_t* pixel = rgba.data() + i * 4;
            const GDALColorEntry* entry = table.GetColorEntry(v);
            if (entry != nullptr) {
                pixel[0] = clampComponent(entry->c1);
                pixel[1] = clampComponent(entry->c2);
                pixel[2] = clampComponent(entry->c3);
                pixel[3] = clampComponent(entry->c4);
            } else {
                pixel[0] = pixel[1] = pixel[2] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
                pixel[3] = 255;
            }
        }
        return {};
    }

    // Non-8-bit colour bands: floats stretched per band.
    QString readStretchedBands(std::span<std::uint8_t> rgba, int colourBands)
    {
        std::vector<float> values;
        try {
            values.resize(static_cast<std::size_t>(pixels()));
        } catch (const std::bad_alloc&) {
            return QStringLiteral("Could not allocate GDAL raster tile image.");
        }
        for (int k = 1; k <= colourBands; ++k) {
            GDALRasterBand* band = levelBand(m_dataset, k, m_level);
            if (band == nullptr)
                return QStringLiteral("GDAL raster band is missing.");
            if (!readBand(band, values.data(), GDT_Float32, 0, 0))
                return QStringLiteral("GDAL RasterIO failed.");
            const Support::StretchRange range = Support::stretchRange(m_dataset->GetRasterBand(k));
            for (std::size_t i = 0; i < values.size(); ++i)
                rgba[i * 4 + static_cast<std::size_t>(k - 1)] = Support::stretchedByte(values[i], k, range);
        }
        return {};
    }

    QString readByteBands(std::span<std::uint8_t> rgba, int colourBands)
    {
        const GSpacing line = GSpacing(4) * m_outputWidth;
        if (m_level < 0) {
            const bool ok = m_dataset->RasterIO(GF_Read, m_window.x, m_window.y, m_window.width, m_window.height,
                                                rgba.data(), m_outputWidth, m_outputHeight, GDT_Byte, colourBands,
                                                nullptr, 4, line, 1, &m_args)
                            == CE_None;
            return ok ? QString() : QStringLiteral("GDAL RasterIO failed.");
        }
        for (int k = 1; k <= colourBands; ++k) {
            GDALRasterBand* band = levelBand(m_dataset, k, m_level);
            if (band == nullptr)
                return QStringLiteral("GDAL raster overview band is missing.");
            if (!readBand(band, rgba.data() + (k - 1), GDT_Byte, 4, line))
                return QStringLiteral("GDAL RasterIO failed.");
        }
        return {};
    }

    // Multiplies alpha by band 1's mask; a failed mask read changes nothing.
    void applyMask(std::span<std::uint8_t> rgba, int colourBands)
    {
        GDALRasterBand* band = levelBand(m_dataset, 1, m_level);
        if (band == nullptr)
            return;
        const int flags = band->GetMaskFlags();
        if ((flags & GMF_ALL_VALID) != 0)
            return;
        // The alpha band is already channel 4: multiplying by it again would
        // square every partial alpha.
        if ((flags & GMF_ALPHA) != 0 && colourBands == 4)
            return;
        GDALRasterBand* mask = band->GetMaskBand();
        if (mask == nullptr)
            return;
        std::vector<std::uint8_t> values = Support::filledBuffer(pixels(), 255);
        if (values.empty() || !readBand(mask, values.data(), GDT_Byte, 1, m_outputWidth))
            return;
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::uint8_t& alpha = rgba[i * 4 + 3];
            alpha = static_cast<std::uint8_t>(unsigned(values[i]) * unsigned(alpha) / 255u);
        }
    }

private:
    static std::uint8_t clampComponent(short value)
    {
        return static_cast<std::uint8_t>(std::clamp<int>(value, 0, 255));
    }

    GDALDataset* m_dataset;
    ReadWindow m_window;
    int m_level;
    int m_outputWidth;
    int m_outputHeight;
    GDALRasterIOExtraArg m_args;
};

// Output side of the preview a load reads to check a raster.
constexpr int kProbeSide = 256;
// A level up to this size is checked whole (every block decoded once);
// a larger one by its corner and centre blocks.
constexpr std::int64_t kWholeProbePixels = std::int64_t(4096) * 4096;
constexpr int kProbeBlockSide = 512;

bool probeBand(GDALRasterBand& band)
{
    const int width = band.GetXSize();
    const int height = band.GetYSize();
    if (width < 1 || height < 1)
        return false;
    if (std::int64_t(width) * height <= kWholeProbePixels) {
        const int outputWidth = std::min(width, kProbeSide);
        const int outputHeight = std::min(height, kProbeSide);
        std::vector<float> values(std::size_t(outputWidth) * std::size_t(outputHeight));
        // Averaging reads every source block, as a full view of it would.
        GDALRasterIOExtraArg args = Support::extraArguments(
            outputWidth < width || outputHeight < height ? GRIORA_Average : GRIORA_NearestNeighbour, 0.0, 0.0, 0.0,
            0.0);
        return band.RasterIO(GF_Read, 0, 0, width, height, values.data(), outputWidth, outputHeight, GDT_Float32, 0,
                             0, &args)
               == CE_None;
    }
    int blockWidth = 0;
    int blockHeight = 0;
    band.GetBlockSize(&blockWidth, &blockHeight);
    const int w = std::clamp(blockWidth, 1, std::min(width, kProbeBlockSide));
    const int h = std::clamp(blockHeight, 1, std::min(height, kProbeBlockSide));
    std::vector<float> values(std::size_t(w) * std::size_t(h));
    // A cut file loses its end first: the last block is among these.
    const int corners[5][2] = {
        {0, 0}, {width - w, 0}, {0, height - h}, {(width - w) / 2, (height - h) / 2}, {width - w, height - h}};
    for (const auto& corner : corners) {
        if (band.RasterIO(GF_Read, corner[0], corner[1], w, h, values.data(), w, h, GDT_Float32, 0, 0, nullptr)
            != CE_None)
            return false;
    }
    return true;
}

} // namespace

bool GdalRasterProvider::checkReadable(QString* error) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    const GdalErrorWatch watch(m_metadata.path);
    const GdalReadOnlyScope readOnly;
    GDALDataset* dataset = m_state->dataset;
    if (dataset == nullptr) {
        setError(error, QStringLiteral("GDAL dataset is not open."));
        return false;
    }
    const int bandCount = std::min(dataset->GetRasterCount(), 4);
    if (bandCount < 1) {
        setError(error, QStringLiteral("GDAL raster has no bands."));
        return false;
    }
    const int level = suggestedOverviewLevel(double(std::max(m_metadata.width, m_metadata.height)) / kProbeSide);
    for (int k = 1; k <= bandCount; ++k) {
        GDALRasterBand* band = levelBand(dataset, k, level);
        if (band == nullptr)
            band = dataset->GetRasterBand(k);
        if (band == nullptr) {
            setError(error, QStringLiteral("GDAL raster band is missing."));
            return false;
        }
        if (!probeBand(*band)) {
            setError(error, Support::withGdalReason(QStringLiteral("GDAL RasterIO failed."), watch));
            return false;
        }
    }
    return true;
}

QImage GdalRasterProvider::readWindow(const GdalRasterWindowRequest& request, QString* error, bool* cacheHit,
                                      int* overviewLevel) const
{
    if (cacheHit != nullptr)
        *cacheHit = false;
    if (overviewLevel != nullptr)
        *overviewLevel = -1;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // A cut or damaged file fails in the error handler: its reason goes with
    // the failure instead of onto the console.
    const GdalErrorWatch watch(m_metadata.path);
    // The stretch computes statistics, which must not be written back.
    const GdalReadOnlyScope readOnly;
    State& state = *m_state;
    if (state.dataset == nullptr) {
        setError(error, QStringLiteral("GDAL dataset is not open."));
        return {};
    }
    const int rasterWidth = m_metadata.width;
    const int rasterHeight = m_metadata.height;
    const GdalRasterWindowRequest r = normalizeRequest(request, rasterWidth, rasterHeight);
    if (r.width < 1 || r.height < 1 || r.outputWidth < 1 || r.outputHeight < 1) {
        setError(error, QStringLiteral("Invalid GDAL raster window request."));
        return {};
    }

    const int level = resolvedOverviewLevel(r);
    ReadWindow window{r.x, r.y, r.width, r.height, r.x0, r.y0, r.x1, r.y1};
    if (level >= 0) {
        GDALRasterBand* overview = state.dataset->GetRasterBand(1)->GetOverview(level);
        const int overviewWidth = overview->GetXSize();
        const int overviewHeight = overview->GetYSize();
        const double sx = static_cast<double>(overviewWidth) / rasterWidth;
        const double sy = static_cast<double>(overviewHeight) / rasterHeight;
        const bool fractionalX = r.x1 > r.x0;
        const bool fractionalY = r.y1 > r.y0;
        window.left = (fractionalX ? r.x0 : r.x) * sx;
        window.right = (fractionalX ? r.x1 : static_cast<double>(r.x) + r.width) * sx;
        window.top = (fractionalY ? r.y0 : r.y) * sy;
        window.bottom = (fractionalY ? r.y1 : static_cast<double>(r.y) + r.height) * sy;
        window.x = std::max(0, static_cast<int>(std::floor(window.left)));
        window.y = std::max(0, static_cast<int>(std::floor(window.top)));
        window.width = std::min(static_cast<int>(std::ceil(window.right)), overviewWidth) - window.x;
        window.height = std::min(static_cast<int>(std::ceil(window.bottom)), overviewHeight) - window.y;
        if (window.width < 1 || window.height < 1) {
            setError(error, QStringLiteral("Invalid GDAL raster overview window request."));
            return {};
        }
    }
    if (overviewLevel != nullptr)
        *overviewLevel = level;

    const QString key = Support::cacheKey(r, level);
    if (state.enabled) {
        const QImage* cached = state.cache.isEmpty() ? nullptr : state.cache.object(key);
        if (cached != nullptr) {
            ++state.hits;
            if (cacheHit != nullptr)
                *cacheHit = true;
            return *cached;
        }
        ++state.misses;
    }

    // The bands are read as r, g, b, a bytes into the image itself, then
    // premultiplied in place: no second buffer the size of the output.
    QImage image = Support::filledImage(r.outputWidth, r.outputHeight, 255);
    std::span<std::uint8_t> rgba;
    if (!image.isNull())
        rgba = std::span<std::uint8_t>(image.bits(), std::size_t(r.outputWidth) * std::size_t(r.outputHeight) * 4);
    if (rgba.empty()) {
        setError(error, QStringLiteral("Could not allocate GDAL raster tile image."));
        return {};
    }
    const int bandCount = state.dataset->GetRasterCount();
    if (bandCount < 1) {
        setError(error, QStringLiteral("GDAL raster has no bands."));
        return {};
    }

    const double fractionalWidth = window.right - window.left;
    const double fractionalHeight = window.bottom - window.top;
    const double ratio = std::max((fractionalWidth > 0.0 ? fractionalWidth : r.width) / r.outputWidth,
                                  (fractionalHeight > 0.0 ? fractionalHeight : r.height) / r.outputHeight);
    BandReader reader(state.dataset, window, level, r.outputWidth, r.outputHeight,
                      Support::extraArguments(resamplingFor(ratio), window.left, window.top, fractionalWidth,
                                              fractionalHeight));
    int colourBands = 1;
    QString failure;
    if (bandCount == 1) {
        failure = reader.readSingleBand(rgba);
    } else {
        colourBands = Support::colourBandCount(state.dataset);
        const bool byteData = state.dataset->GetRasterBand(1)->GetRasterDataType() == GDT_Byte;
        failure = colourBands >= 3 && !byteData ? reader.readStretchedBands(rgba, colourBands)
                                                : reader.readByteBands(rgba, colourBands);
        if (failure.isEmpty() && colourBands < 4) {
            for (std::size_t i = 3; i < rgba.size(); i += 4)
                rgba[i] = 255;
        }
    }
    if (!failure.isEmpty()) {
        setError(error, Support::withGdalReason(failure, watch));
        return {};
    }
    reader.applyMask(rgba, bandCount == 1 ? 1 : colourBands);
    Support::writePremultiplied(image, rgba.data());

    if (state.enabled) {
        // 64-bit: a large output must not wrap into a small cost.
        const std::int64_t cost = std::max<std::int64_t>(1, std::int64_t(r.outputWidth) * r.outputHeight);
        if (cost <= state.cache.maxCost() && cost <= state.maximumItemPixels) {
            const qsizetype before = state.cache.count();
            state.cache.insert(key, new QImage(image), cost);
            ++state.insertions;
            state.evictions += std::max<qsizetype>(0, before + 1 - state.cache.count());
        } else {
            ++state.rejections;
        }
    }
    return image;
}

} // namespace Vantrel::Formats::Common::Gdal
