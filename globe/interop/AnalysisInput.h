#pragma once

// Reading analysis and measurement requests, and the spherical helpers both
// share. Refusals are std::invalid_argument with the host's message.

#include "globe/tiles/Vec3.h"
#include "viewer3d/geometry/Geodetic.h"

#include "vantrel.globe_export.h"

#include <QJsonObject>
#include <QString>

#include <vector>

namespace Vantrel3D::GlobeRuntime {

// "points" as unit-sphere directions: 1..256 objects with numeric
// "longitude" (|λ| <= 180) and "latitude" (|φ| <= 85).
VANTREL_GLOBE_EXPORT std::vector<Vec3> readGeographicPoints(const QJsonObject& request);

// The number under `key`, or `fallback` when the key is absent; within the
// closed range [minimum, maximum].
VANTREL_GLOBE_EXPORT double analysisSetting(const QJsonObject& request, const QString& key, double fallback,
                                            double minimum, double maximum);

// Longitude and latitude in degrees of a direction (normalised first), at
// `heightMetres`.
VANTREL_GLOBE_EXPORT Vantrel3D::Geodetic geodeticOfDirection(const Vec3& direction, double heightMetres);

// The unit direction of a geodetic position; its height is dropped.
VANTREL_GLOBE_EXPORT Vec3 directionOfGeodetic(const Vantrel3D::Geodetic& position);

// Great-circle distance of two directions on the 6,378,137 m sphere.
VANTREL_GLOBE_EXPORT double greatCircleMetres(const Vec3& a, const Vec3& b);

// Great-circle angle in radians of two directions (each normalised first).
VANTREL_GLOBE_EXPORT double greatCircleAngle(const Vec3& a, const Vec3& b);

} // namespace Vantrel3D::GlobeRuntime
