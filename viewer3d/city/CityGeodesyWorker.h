#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Vec3d.h"

#include <QJsonObject>

#include <functional>
#include <vector>

namespace Vantrel3D {

// "geodesy-runtime.json" beside the application: the interpreter, worker
// script, package folder and geoid model folder of the offline height
// converter. Read on every call, never cached; std::runtime_error when
// missing or invalid.
VANTREL_VIEWER3D_EXPORT QJsonObject readGeodesyRuntime();

// ETRS89 / UTM 32N + DHHN92 points (x, y, normal height; easting is y when
// swapAxes) to (longitude, latitude, ellipsoidal height) on ETRS89 through
// one run of the offline worker. Blocks for at most 3 s start plus 35 s run;
// the worker, its children and the workspace never outlive the call.
VANTREL_VIEWER3D_EXPORT std::vector<Vec3d> cityGmlUtm32Height(
    const std::vector<Vec3d>& points, bool swapAxes, const std::function<void()>& cancel);

} // namespace Vantrel3D
