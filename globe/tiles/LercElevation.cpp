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

    // Unusable samples get mask 0 and value 0 once, so that the row loops
    // below run without branches (and vectorise).
    for (std::size_t k = 0; k < sampleCount; ++k) {
        const bool usable = lercSampleUsable(mask[k], values[k]);
        mask[k] = usable ? 1 : 0;
        values[k] = usable ? values[k] : 0.0;
    }

    // One row of heights and usable-sample counts before encoding.
    double height[kTilePixels];
    double count[kTilePixels];
    for (int j = 0; j < kTilePixels; ++j) {
        const double* top = values.get() + std::size_t(j) * columns;
        const std::uint8_t* topMask = mask.get() + std::size_t(j) * columns;
        if (columns == 256) {
            // One sample per pixel: the bilinear weights are 1, 0, 0, 0.
            for (int i = 0; i < kTilePixels; ++i) {
                height[i] = top[i];
                count[i] = topMask[i];
            }
        } else {
            // Samples on the pixel corners: the centre sits half a sample in, so
            // each usable corner weighs 0.25. Scaling every weight by 4 changes
            // neither the rounded sum of the usable samples (taken in the same
            // order; the zeros of unusable ones add nothing) nor the quotient.
            const double* bottom = top + columns;
            const std::uint8_t* bottomMask = topMask + columns;
            for (int i = 0; i < kTilePixels; ++i) {
                height[i] = ((top[i] + top[i + 1]) + bottom[i]) + bottom[i + 1];
                count[i] = double(topMask[i] + topMask[i + 1] + bottomMask[i] + bottomMask[i + 1]);
            }
            for (int i = 0; i < kTilePixels; ++i)
                height[i] /= count[i] > 0.0 ? count[i] : 1.0;
        }
        std::uint32_t* line = reinterpret_cast<std::uint32_t*>(image.scanLine(j));
        for (int i = 0; i < kTilePixels; ++i) {
            const bool covered = count[i] > 0.0;
            line[i] = terrariumPixelWord(covered ? terrariumCode(height[i]) : kTerrariumZeroCode, covered ? 255 : 0);
        }
    }
    return image;
}

} // namespace Vantrel3D::GlobeRuntime
