#pragma once

#include <functional>

namespace Vantrel::Formats::Common::Gdal {

// How a caller that loads in the background opens an elevation band.
struct GdalElevationOpenOptions {
    // Polled between the blocks of the value-range scan; true stops the open.
    std::function<bool()> cancelled;
    // The exact value range reads every pixel of the band: a caller that
    // never reads `minimum` and `maximum` leaves it out.
    bool valueRange = true;
};

} // namespace Vantrel::Formats::Common::Gdal
