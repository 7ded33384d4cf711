#pragma once

namespace Vantrel3D {

// A WGS84 position: degrees (east and north positive) and metres above the
// ellipsoid. Ranges are checked where a position enters a conversion.
struct Geodetic {
    double longitude = 0.0;
    double latitude = 0.0;
    double height = 0.0;
};

} // namespace Vantrel3D
