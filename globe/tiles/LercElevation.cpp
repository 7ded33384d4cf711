#include "globe/tiles/LercElevation.h"

#include "globe/tiles/DecodedTile.h"
#include "globe/tiles/Terrarium.h"

#include <Lerc_c_api.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr qsizetype kMaxLercBlobBytes = 8 * 1024 * 1024;

// Heights outside the Terrarium range and non-finite values are treated as
// gaps rather than clamped into a cliff.
// Comparisons with NaN and the infinities fail the range test too; the
// non-short-circuit & keeps the test free of branches.
inline bool lercSampleUsable(std::uint8_t maskByte, double value)
{
    return (maskByte != 0) & (value >= -32768.0) & (value < 32768.0);
}

} // namespace

QImage decodeLercElevation(const QByteArray& blob, QString& error)
{
    error.clear();
    if (blob.isEmpty() || blob.size() > kMaxLercBlobBytes) {
        error = QStringLiteral("Invalid LERC tile size");
        return {};
    }
    const auto* data = reinterpret_cast<const unsigned char*>(blob.constData());
    const auto size = static_cast<unsigned int>(blob.size());

    unsigned int info[11] = {};
    double ranges[3] = {};
    const lerc_status infoStatus = lerc_getBlobInfo(data, size, info, ranges, 11, 3);
    const unsigned int valuesPerPixel = info[2];
    const unsigned int columns = info[3];
    const unsigned int rows = info[4];
    const unsigned int bands = info[5];
    if (infoStatus != 0 || valuesPerPixel != 1 || bands != 1 || (columns != 256 && columns != 257) || rows != columns) {
        error = QStringLiteral("Expected a single-band 256/257 pixel LERC elevation tile");
        return {};
    }

    // The shape is known to be at most 257 x 257 here, so the allocation is bounded.
    const std::size_t sampleCount = std::size_t(columns) * rows;
    std::unique_ptr<double[]> values(new double[sampleCount]);
    std::unique_ptr<std::uint8_t[]> mask(new std::uint8_t[sampleCount]);
    std::fill_n(mask.get(), sampleCount, std::uint8_t(1));
    if (lerc_decodeToDouble(data, size, 1, mask.get(), 1, int(columns), int(rows), 1, values.get()) != 0) {
        error = QStringLiteral("LERC decompression failed");
        return {};
    }

    QImage image(kTilePixels, kTilePixels, QImage::Format_RGBA8888);
    if (image.isNull()) {
        error = QStringLiteral("LERC decompression failed");
        return {};
    }

    // Each grid row is read once into a small buffer where unusable samples
    // are 0 with usable-count 0, so that the row loops below run without
    // branches (and vectorise) on data that stays in the first-level cache.
    double rowValues[2][257];
    double rowUsable[2][257];
    const auto readRow = [&](int r, double* rowValue, double* usable) {
        const double* value = values.get() + std::size_t(r) * columns;
        const std::uint8_t* valid = mask.get() + std::size_t(r) * columns;
        for (unsigned int c = 0; c < columns; ++c) {
            const bool ok = lercSampleUsable(valid[c], value[c]);
            rowValue[c] = ok ? value[c] : 0.0;
            usable[c] = ok ? 1.0 : 0.0;
        }
    };

    double height[kTilePixels];
    double count[kTilePixels];
    if (columns == 257)
        readRow(0, rowValues[0], rowUsable[0]);
    for (int j = 0; j < kTilePixels; ++j) {
        if (columns == 256) {
            // One sample per pixel: the bilinear weights are 1, 0, 0, 0.
            readRow(j, height, count);
        } else {
            // Samples on the pixel corners: the centre sits half a sample in, so
            // each usable corner weighs 0.25. Scaling every weight by 4 changes
            // neither the rounded sum of the usable samples (taken in the same
            // order; the zeros of unusable ones add nothing) nor the quotient.
            const double* top = rowValues[j & 1];
            const double* topUsable = rowUsable[j & 1];
            double* bottom = rowValues[(j + 1) & 1];
            double* bottomUsable = rowUsable[(j + 1) & 1];
            readRow(j + 1, bottom, bottomUsable);
            for (int i = 0; i < kTilePixels; ++i) {
                height[i] = ((top[i] + top[i + 1]) + bottom[i]) + bottom[i + 1];
                count[i] = ((topUsable[i] + topUsable[i + 1]) + bottomUsable[i]) + bottomUsable[i + 1];
            }
            for (int i = 0; i < kTilePixels; ++i)
                height[i] /= count[i] > 0.0 ? count[i] : 1.0;
        }
        // Codes first and the covered test after: each loop vectorises alone.
        std::uint32_t codes[kTilePixels];
        for (int i = 0; i < kTilePixels; ++i)
            codes[i] = terrariumCode(height[i]);
        std::uint32_t* line = reinterpret_cast<std::uint32_t*>(image.scanLine(j));
        for (int i = 0; i < kTilePixels; ++i) {
            const bool covered = count[i] > 0.0;
            line[i] = terrariumPixelWord(covered ? codes[i] : kTerrariumZeroCode, covered ? 255 : 0);
        }
    }
    return image;
}

} // namespace Vantrel3D::GlobeRuntime
