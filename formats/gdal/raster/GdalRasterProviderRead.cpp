#include "formats/gdal/raster/GdalRasterProvider.h"

#include "formats/gdal/common/GdalErrorWatch.h"
#include "formats/gdal/raster/GdalPaletteColour.h"
#include "formats/gdal/raster/GdalRasterProviderState.h"
#include "formats/gdal/raster/GdalRasterReadCheck.h"
#include "formats/gdal/raster/GdalRasterWindowRequest.h"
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
namespace ReadCheck = RasterReadCheck;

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

    // Byte bands one by one even at full resolution: a dataset read of a
    // VRT reads its source's bands together, past the window asked for.
    void readBandByBand() { m_bandByBand = true; }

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
        for (std::size_t i = 0; i < values.size(); ++i)
            Support::paletteColour(table, values[i], rgba.data() + i * 4);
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
        if (m_level < 0 && !m_bandByBand) {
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
    GDALDataset* m_dataset;
    ReadWindow m_window;
    int m_level;
    int m_outputWidth;
    int m_outputHeight;
    GDALRasterIOExtraArg m_args;
    bool m_bandByBand = false;
};

// The colour bands of `reader`'s window into rgba; alpha 255 where the
// bands carry none.
QString readColours(GDALDataset* dataset, BandReader& reader, std::span<std::uint8_t> rgba, int colourBands)
{
    if (dataset->GetRasterCount() == 1)
        return reader.readSingleBand(rgba);
    const bool byteData = dataset->GetRasterBand(1)->GetRasterDataType() == GDT_Byte;
    QString failure = colourBands >= 3 && !byteData ? reader.readStretchedBands(rgba, colourBands)
                                                    : reader.readByteBands(rgba, colourBands);
    if (failure.isEmpty() && colourBands < 4) {
        for (std::size_t i = 3; i < rgba.size(); i += 4)
            rgba[i] = 255;
    }
    return failure;
}

// Reads `window` again in pieces of about one block of the level read each,
// leaving those that fail transparent. GDAL's reason for the first that
// failed, with the library's words, in `reason`; false when none read.
bool readInPieces(GDALDataset* dataset, const ReadWindow& window, int level, const GdalRasterWindowRequest& r,
                  GDALRIOResampleAlg resampling, std::span<std::uint8_t> rgba, int colourBands,
                  const GdalErrorWatch& watch, QString& reason)
{
    GDALRasterBand* band = levelBand(dataset, 1, level);
    if (band == nullptr)
        return false;
    int blockWidth = 0;
    int blockHeight = 0;
    band->GetBlockSize(&blockWidth, &blockHeight);
    const bool fractionalX = window.right > window.left;
    const bool fractionalY = window.bottom > window.top;
    const double left = fractionalX ? window.left : window.x;
    const double top = fractionalY ? window.top : window.y;
    const double stepX = (fractionalX ? window.right - window.left : window.width) / r.outputWidth;
    const double stepY = (fractionalY ? window.bottom - window.top : window.height) / r.outputHeight;
    const int columns = int(std::clamp(std::max(blockWidth, 1) / stepX, 1.0, double(r.outputWidth)));
    const int rows = int(std::clamp(std::max(blockHeight, 1) / stepY, 1.0, double(r.outputHeight)));
    // Rows of one long strip decode only forward: past a failure every read
    // would decode the strip again up to it, and fail.
    const bool forwardOnly = RasterReadCheck::isForwardOnly(*band);
    const std::size_t rowBytes = std::size_t(r.outputWidth) * 4;
    const auto span = [](double start, double extent, int first, int size, int& from, int& count) {
        from = std::clamp(int(std::floor(start)), first, first + size - 1);
        count = std::clamp(int(std::ceil(start + extent)), from + 1, first + size) - from;
    };
    std::vector<std::uint8_t> piece;
    bool anyRead = false;
    for (int outY = 0; outY < r.outputHeight; outY += rows) {
        const int pieceRows = std::min(rows, r.outputHeight - outY);
        for (int outX = 0; outX < r.outputWidth; outX += columns) {
            const int pieceColumns = std::min(columns, r.outputWidth - outX);
            piece.assign(std::size_t(pieceColumns) * std::size_t(pieceRows) * 4, 255);
            bool read = false;
            if (reason.isEmpty() || !forwardOnly) {
                ReadWindow part = window;
                part.left = left + outX * stepX;
                part.top = top + outY * stepY;
                part.right = part.left + pieceColumns * stepX;
                part.bottom = part.top + pieceRows * stepY;
                span(part.left, pieceColumns * stepX, window.x, window.width, part.x, part.width);
                span(part.top, pieceRows * stepY, window.y, window.height, part.y, part.height);
                BandReader reader(dataset, part, level, pieceColumns, pieceRows,
                                  Support::extraArguments(resampling, part.left, part.top, pieceColumns * stepX,
                                                          pieceRows * stepY));
                reader.readBandByBand();
                read = readColours(dataset, reader, piece, colourBands).isEmpty();
                if (!read && reason.isEmpty())
                    reason = Support::withGdalReason(QStringLiteral("GDAL RasterIO failed."), watch);
            }
            if (!read)
                std::fill(piece.begin(), piece.end(), std::uint8_t(0));
            anyRead = anyRead || read;
            for (int row = 0; row < pieceRows; ++row)
                std::copy_n(piece.begin() + std::ptrdiff_t(std::size_t(row) * std::size_t(pieceColumns) * 4),
                            std::size_t(pieceColumns) * 4,
                            rgba.begin() + std::ptrdiff_t(std::size_t(outY + row) * rowBytes + std::size_t(outX) * 4));
        }
    }
    return anyRead;
}

// Output side of the preview whose level the check reads.
constexpr int kProbeSide = 256;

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
    if (dataset->GetRasterCount() < 1) {
        setError(error, QStringLiteral("GDAL raster has no bands."));
        return false;
    }
    // The bands a view draws.
    const int bandCount = dataset->GetRasterCount() == 1 ? 1 : Support::colourBandCount(dataset);
    const int level = suggestedOverviewLevel(double(std::max(m_metadata.width, m_metadata.height)) / kProbeSide);
    std::vector<GDALRasterBand*> bands;
    QString stripDamage;
    for (int k = 1; k <= bandCount; ++k) {
        GDALRasterBand* band = levelBand(dataset, k, level);
        if (band == nullptr)
            band = dataset->GetRasterBand(k);
        if (band == nullptr) {
            setError(error, QStringLiteral("GDAL raster band is missing."));
            return false;
        }
        // Nothing of a raster whose first pixels do not read can be shown.
        QString failure;
        QString damage;
        if (ReadCheck::checksLargeFirstBlock(*dataset, *band, failure, damage)) {
            if (!failure.isEmpty()) {
                setError(error, failure);
                return false;
            }
            if (stripDamage.isEmpty())
                stripDamage = damage;
        } else if (!ReadCheck::readsFirstBlock(*band)) {
            setError(error, Support::withGdalReason(QStringLiteral("GDAL RasterIO failed."), watch));
            return false;
        }
        bands.push_back(band);
    }
    // What does not read is found without decoding where the layout tells
    // (a GeoTIFF's blocks against its length), else by bounded reads.
    QString damage = stripDamage.isEmpty() ? ReadCheck::tiffDamage(*dataset, bandCount) : stripDamage;
    const bool tiffFullResolution = level < 0 && dataset->GetDriver() != nullptr
                                    && EQUAL(dataset->GetDriver()->GetDescription(), "GTiff");
    for (std::size_t i = 0; damage.isEmpty() && !tiffFullResolution && i < bands.size(); ++i)
        damage = ReadCheck::probeDamage(*bands[i]);
    if (!damage.isEmpty())
        noteDamage(damage);
    return true;
}

QString GdalRasterProvider::readDamage() const
{
    std::lock_guard<std::mutex> lock(m_state->damageMutex);
    return m_state->damage;
}

void GdalRasterProvider::noteDamage(const QString& damage) const
{
    if (damage.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(m_state->damageMutex);
    if (m_state->damage.isEmpty())
        m_state->damage = damage;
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
    const GDALRIOResampleAlg resampling = resamplingFor(ratio);
    BandReader reader(state.dataset, window, level, r.outputWidth, r.outputHeight,
                      Support::extraArguments(resampling, window.left, window.top, fractionalWidth,
                                              fractionalHeight));
    const int colourBands = bandCount == 1 ? 1 : Support::colourBandCount(state.dataset);
    QString failure = readColours(state.dataset, reader, rgba, colourBands);
    if (failure == QStringLiteral("GDAL RasterIO failed.")) {
        // A damaged file (cut part way) shows the blocks that read; what does
        // not stays transparent and is said once, as the provider's damage.
        QString damage;
        const bool someRead =
            readInPieces(state.dataset, window, level, r, resampling, rgba, colourBands, watch, damage);
        // A window of which nothing read is said as well, at the first draw
        // that meets it.
        if (damage.isEmpty() && !someRead)
            damage = Support::withGdalReason(failure, watch);
        if (someRead)
            failure.clear();
        noteDamage(damage);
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
