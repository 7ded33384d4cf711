#include "formats/gdal/raster/GdalBandValueRange.h"

#include "formats/gdal/raster/GdalRasterReadCheck.h"

#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Vantrel::Formats::Common::Gdal {

namespace {

constexpr std::int64_t kWindowValues = 1 << 20;

} // namespace

GdalBandValueRange GdalBandValueRange::scan(GDALRasterBand& band, const std::function<bool()>& cancelled,
                                            bool skipUnread)
{
    GdalBandValueRange range;
    const int width = band.GetXSize();
    const int height = band.GetYSize();
    int blockWidth = 0;
    int blockHeight = 0;
    band.GetBlockSize(&blockWidth, &blockHeight);
    // Windows follow the band's blocks so each block is decoded once; a
    // block larger than the window bound is read in slices.
    const int windowWidth = int(std::clamp<std::int64_t>(blockWidth, 1, std::min<std::int64_t>(width, kWindowValues)));
    const int windowHeight =
        int(std::clamp<std::int64_t>(std::min<std::int64_t>(blockHeight, kWindowValues / windowWidth), 1, height));

    int hasNoData = FALSE;
    const double noData = band.GetNoDataValue(&hasNoData);
    // No-data compares in the band's own type, as GDAL stores it.
    const bool singlePrecision = band.GetRasterDataType() == GDT_Float32;
    const double storedNoData = singlePrecision ? double(float(noData)) : noData;

    std::vector<double> values(std::size_t(windowWidth) * std::size_t(windowHeight));
    bool found = false;
    bool read = false;
    // Rows of one long strip decode only forward: past one that fails (a
    // cut) none reads, and each try would decode all rows before it again.
    const bool forwardOnly = RasterReadCheck::isForwardOnly(band);
    bool pastCut = false;
    for (int y = 0; y < height && !pastCut; y += windowHeight) {
        for (int x = 0; x < width; x += windowWidth) {
            if (cancelled && cancelled()) {
                range.status = Status::Cancelled;
                return range;
            }
            const int w = std::min(windowWidth, width - x);
            const int h = std::min(windowHeight, height - y);
            if (band.RasterIO(GF_Read, x, y, w, h, values.data(), w, h, GDT_Float64, 0, 0, nullptr) != CE_None) {
                ++range.unreadWindows;
                if (!skipUnread) {
                    range.status = Status::ReadFailed;
                    return range;
                }
                pastCut = forwardOnly;
                continue;
            }
            read = true;
            for (std::size_t i = 0, n = std::size_t(w) * std::size_t(h); i < n; ++i) {
                const double value = values[i];
                if (std::isnan(value) || (hasNoData && value == storedNoData))
                    continue;
                if (!found) {
                    range.minimum = range.maximum = value;
                    found = true;
                } else {
                    range.minimum = std::min(range.minimum, value);
                    range.maximum = std::max(range.maximum, value);
                }
            }
        }
    }
    range.status = found                                  ? Status::Found
                   : read || range.unreadWindows == 0 ? Status::NoValues
                                                      : Status::ReadFailed;
    return range;
}

} // namespace Vantrel::Formats::Common::Gdal
