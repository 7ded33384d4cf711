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
    // A band that reads only in part (a cut file) opens with the range of
    // the blocks that read, and readDamage() says what did not; without it
    // such a band fails the open. One of which nothing reads fails alike.
    bool partialRange = false;
};

} // namespace Vantrel::Formats::Common::Gdal
