#pragma once

// Distances of the runtime globe camera in metres, as the window reports
// them. Heights over the ground exist only where the elevation is known.

#include <optional>

namespace Vantrel3D::GlobeRuntime {

struct CameraMetrics {
    double distanceMetres = 0.0;
    double eyeDistanceMetres = 0.0;
    double eyeAltitudeMetres = 0.0; // above the sphere
    std::optional<double> groundHeightMetres;
    std::optional<double> heightAboveGroundMetres;
    std::optional<double> heightAboveDisplayedGroundMetres;
};

} // namespace Vantrel3D::GlobeRuntime
