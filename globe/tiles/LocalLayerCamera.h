#pragma once

// The camera that frames a local layer's geographic bounds: it looks at the
// middle of the bounds from a distance proportional to their larger span.

#include "globe/tiles/SurfaceCamera.h"

namespace Vantrel::Formats::Common::Gdal {
struct GdalRasterPoles;
}

namespace Vantrel3D::GlobeRuntime {

// Bounds in degrees (minimum not above maximum); `spanFactor` scales the
// larger of the latitude span and the longitude span shortened by the cosine
// of the middle latitude, both in radians. The distance is clamped to
// 0.0008 .. 9 sphere radii.
SurfaceCamera localLayerCamera(double west, double east, double south, double north, double spanFactor,
                               double pitch);

// Bounds of a layer that holds a pole reach it, over every longitude.
void widenToPoles(const Vantrel::Formats::Common::Gdal::GdalRasterPoles& poles, double& west, double& east,
                  double& south, double& north);

// A camera looking at the pole a layer holds (the south one of two), framing
// the latitudes from it to the bound furthest from it.
SurfaceCamera polarLayerCamera(const Vantrel::Formats::Common::Gdal::GdalRasterPoles& poles, double south,
                               double north, double spanFactor, double pitch);

} // namespace Vantrel3D::GlobeRuntime
