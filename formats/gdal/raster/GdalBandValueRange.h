#pragma once

#include <functional>

class GDALRasterBand;

namespace Vantrel::Formats::Common::Gdal {

// The exact minimum and maximum of a band, read window by window so that a
// caller can stop the scan between windows. NaN and the band's no-data value
// are skipped; each window holds at most about a million values.
struct GdalBandValueRange {
    enum class Status { Found, NoValues, ReadFailed, Cancelled };

    Status status = Status::NoValues;
    double minimum = 0.0;
    double maximum = 0.0;
    // Windows that did not read when the scan went past them.
    long long unreadWindows = 0;

    // With `skipUnread`, a window GDAL cannot read is counted and passed
    // over: the range is that of the windows that read (ReadFailed only when
    // none did). Without, the first such window ends the scan.
    static GdalBandValueRange scan(GDALRasterBand& band, const std::function<bool()>& cancelled,
                                   bool skipUnread = false);
};

} // namespace Vantrel::Formats::Common::Gdal
