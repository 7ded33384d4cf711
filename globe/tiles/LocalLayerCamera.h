#pragma once

// The camera that frames a local layer's geographic bounds: it looks at the
// middle of the bounds from a distance proportional to their larger span.

#include "globe/tiles/SurfaceCamera.h"

namespace Vantrel3D::GlobeRuntime {

// Bounds in degrees (minimum not above maximum); `spanFactor` scales the
// larger of the latitude span and the longitude span shortened by the cosine
// of the middle latitude, both in radians. The distance is clamped to
// 0.0008 .. 9 sphere radii.
SurfaceCamera localLayerCamera(double west, double east, double south, double north, double spanFactor,
                               double pitch);

} // namespace Vantrel3D::GlobeRuntime
