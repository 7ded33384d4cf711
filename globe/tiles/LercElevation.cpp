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
inline bool lercSampleUsable(std::uint8_t maskByte, double value)
{
    return maskByte != 0 && std::isfinite(value) && value >= -32768.0 && value < 32768.0;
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

    // A 257 grid holds the pixel corners: the pixel centre sits half a sample in.
    const double offset = columns == 257 ? 0.5 : 0.0;
    const int lastColumn = int(columns) - 1;
    const int lastRow = int(rows) - 1;
    for (int j = 0; j < kTilePixels; ++j) {
        const double sy = j + offset;
        const int y0 = int(sy);
        const double fy = sy - y0;
        const std::size_t row0 = std::size_t(std::min(y0, lastRow)) * columns;
        const std::size_t row1 = std::size_t(std::min(y0 + 1, lastRow)) * columns;
        std::uint8_t* line = image.scanLine(j);
        for (int i = 0; i < kTilePixels; ++i) {
            const double sx = i + offset;
            const int x0 = int(sx);
            const double fx = sx - x0;
            const std::size_t c0 = std::size_t(std::min(x0, lastColumn));
            const std::size_t c1 = std::size_t(std::min(x0 + 1, lastColumn));
            const std::size_t index[4] = {row0 + c0, row0 + c1, row1 + c0, row1 + c1};
            const double weight[4] = {(1.0 - fx) * (1.0 - fy), fx * (1.0 - fy), (1.0 - fx) * fy, fx * fy};
            double s = 0.0;
            double w = 0.0;
            for (int k = 0; k < 4; ++k) {
                const double value = values[index[k]];
                if (lercSampleUsable(mask[index[k]], value)) {
                    s += weight[k] * value;
                    w += weight[k];
                }
            }
            std::uint8_t* px = line + std::size_t(i) * 4;
            if (w > 0.0)
                writeTerrariumPixel(px, terrariumCode(s / w), 255);
            else
                writeTerrariumPixel(px, kTerrariumZeroCode, 0);
        }
    }
    return image;
}

} // namespace Vantrel3D::GlobeRuntime
