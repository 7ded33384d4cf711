#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/DistanceResult.h"
#include "viewer3d/geometry/HorizontalDistance.h"
#include "viewer3d/geometry/MeasurementPoint.h"
#include "viewer3d/geometry/SceneReference.h"

namespace Vantrel3D {

// Distance between two measurement points: horizontally by the WGS84
// geodesic or as a grid distance in the UTM zone of the scene origin.
VANTREL_VIEWER3D_EXPORT DistanceResult measureDistance(const SceneReference& scene, const MeasurementPoint& a,
    const MeasurementPoint& b, HorizontalDistance mode);

} // namespace Vantrel3D
