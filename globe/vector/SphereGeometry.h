#pragma once

// Geometry of the globe camera on the unit sphere (radius 6,378,137 m): the
// view pose, local directions, corner rays and the conservative
// longitude/latitude boxes viewport planning needs. Pure functions; only
// `unitVector` throws.

#include "globe/vector/GeoBox.h"
#include "globe/tiles/SurfaceCamera.h"
#include "globe/tiles/Vec3.h"

#include "vantrel.globe_export.h"

#include <QJsonArray>

#include <array>
#include <optional>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

// Unit vectors of the view and the eye position, in this order.
struct SurfaceCameraPose {
    Vec3 right;
    Vec3 up;
    Vec3 forward;
    Vec3 eye;
};

// Ray directions (not normalised): (left, bottom), (right, bottom),
// (left, top), (right, top).
using CornerRays = std::array<Vec3, 4>;

// What geoBoxOutsideFrustum tests a box against: the shell between two
// sphere radii and the view's side planes (unit normals pointing inward).
struct GeoBoxFrustumContext {
    double lowRadius = 1.0;
    double highRadius = 1.0;
    std::vector<Vec3> planes;
    Vec3 eye;
    double eps = 0.0;
};

// WGS84 longitude and latitude in degrees to the unit vector; throws
// std::runtime_error for a non-finite or out-of-range point.
VANTREL_GLOBE_EXPORT Vec3 unitVector(double longitude, double latitude);

// The largest |z| of a direction that limitPolarDirection lets through: about
// 5 degrees from the poles. Whatever bounds camera targets derives from it.
inline constexpr double kPolarDirectionLimit = 0.9962;

// Normalises the direction and keeps its |z| at most kPolarDirectionLimit.
VANTREL_GLOBE_EXPORT void limitPolarDirection(Vec3& direction);

VANTREL_GLOBE_EXPORT Vec3 normalized(const Vec3& v);
VANTREL_GLOBE_EXPORT Vec3 localEast(const Vec3& position);
VANTREL_GLOBE_EXPORT Vec3 localNorth(const Vec3& position);

VANTREL_GLOBE_EXPORT SurfaceCameraPose surfaceCameraPose(const SurfaceCamera& camera);
VANTREL_GLOBE_EXPORT CornerRays cornerRays(const SurfaceCameraPose& pose, double aspect);

// The box of every direction within `angle` radians of `centre`.
VANTREL_GLOBE_EXPORT std::optional<GeoBox> sphericalCapBounds(const Vec3& centre, double angle);

// A conservative box of where the rays from the eye meet the sphere of
// `radius`; nothing when a ray looks above the horizon or misses.
VANTREL_GLOBE_EXPORT std::optional<GeoBox> frustumFootprintBounds(
    const Vec3& eye, const CornerRays& rays, double radius);

// The footprint of the camera's view on the sphere raised by `heightMetres`,
// as (west, south, east, north); empty when unavailable.
VANTREL_GLOBE_EXPORT QJsonArray viewFootprintBounds(const SurfaceCamera& camera, double aspect, double heightMetres);

// True when a side plane separates the box's shell section from the view.
VANTREL_GLOBE_EXPORT bool geoBoxOutsideFrustum(const GeoBoxFrustumContext& context, const GeoBox& box);

// The part of the shell between the two radii that lies above the horizon
// and inside the view, refined by a bounded subdivision.
VANTREL_GLOBE_EXPORT std::optional<GeoBox> horizonFrustumBounds(
    const Vec3& eye, const CornerRays& rays, double lowRadius, double highRadius);

// The box grown to the finest power-of-two tile grid that covers it with at
// most `maxTiles` (1-64) tiles per axis.
VANTREL_GLOBE_EXPORT std::optional<GeoBox> snapBoundsToTileGrid(const GeoBox& box, int maxTiles);
VANTREL_GLOBE_EXPORT QJsonArray snappedOverviewBounds(const QJsonArray& bounds);

} // namespace Vantrel3D::GlobeRuntime
