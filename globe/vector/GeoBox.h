#pragma once

namespace Vantrel3D::GlobeRuntime {

// A longitude/latitude box in degrees. West and east are not wrapped: a box
// across the antimeridian has east above 180 (or west below -180).
struct GeoBox {
    double west = 0.0;
    double south = 0.0;
    double east = 0.0;
    double north = 0.0;
};

} // namespace Vantrel3D::GlobeRuntime
