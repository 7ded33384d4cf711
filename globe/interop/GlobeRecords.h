#pragma once

// The option and camera records of the globe C functions: header checks,
// validation, conversion to and from the window's camera, and JSON forms.

#include "globe/tiles/SurfaceCamera.h"
#include "globe/tiles/Vec3.h"
#include "globe/interop/VantrelGlobe.h"

#include "vantrel.globe_export.h"

#include <QJsonObject>

namespace Vantrel3D::GlobeRuntime::Interop {

inline constexpr double kSphereRadiusMetres = 6378137.0;
inline constexpr double kRadiansPerDegree = 0.017453292519943295;

struct GeodeticPoint {
    double longitude = 0.0;
    double latitude = 0.0;
    double heightMetres = 0.0;
};

// Throw GlobeInteropFailure (-1) "Invalid struct size or ABI version." for a
// null record, a structSize below the record's or an abiVersion other than 1.
VANTREL_GLOBE_EXPORT void checkOptionsHeader(const VantrelGlobeOptions* options);
VANTREL_GLOBE_EXPORT void checkCameraHeader(const VantrelGlobeCamera* camera);

VANTREL_GLOBE_EXPORT VantrelGlobeOptions defaultOptions();
VANTREL_GLOBE_EXPORT VantrelGlobeCamera defaultCamera();

// Header, flags, basemap, then terrain values; throws GlobeInteropFailure.
VANTREL_GLOBE_EXPORT void validateOptions(const VantrelGlobeOptions* options);
VANTREL_GLOBE_EXPORT void validateTerrain(std::int32_t maxZoom, double exaggeration, std::int32_t lerc);
VANTREL_GLOBE_EXPORT void validateBasemap(std::int32_t basemap);

// The largest camera latitude in degrees, either sign: where the window's
// polar limit keeps camera targets (about 85.0035).
VANTREL_GLOBE_EXPORT double maximumCameraLatitude();

VANTREL_GLOBE_EXPORT SurfaceCamera toSurfaceCamera(const VantrelGlobeCamera* camera);
VANTREL_GLOBE_EXPORT VantrelGlobeCamera fromSurfaceCamera(const SurfaceCamera& camera);
VANTREL_GLOBE_EXPORT GeodeticPoint toGeodetic(Vec3& position, double heightMetres);

// Copy the fields after structSize into a checked caller record; the
// caller's structSize and any bytes beyond the known fields stay untouched.
VANTREL_GLOBE_EXPORT void writeOptions(const VantrelGlobeOptions& values, VantrelGlobeOptions* target);
VANTREL_GLOBE_EXPORT void writeCamera(const VantrelGlobeCamera& values, VantrelGlobeCamera* target);

VANTREL_GLOBE_EXPORT QJsonObject cameraJson(const SurfaceCamera& camera);
VANTREL_GLOBE_EXPORT QJsonObject optionsJson(const VantrelGlobeOptions& options);

} // namespace Vantrel3D::GlobeRuntime::Interop
