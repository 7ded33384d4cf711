#pragma once

// Polygons on the unit sphere for the polygon tests, built from longitudes
// and latitudes in degrees and offsets in metres.

#include "globe/tiles/Vec3.h"
#include "globe/vector/VectorPolygon.h"

#include <QList>

#include <cmath>
#include <numbers>
#include <vector>

namespace VectorPolygonFixtures {

using Vantrel3D::GlobeRuntime::Vec3;
using Vantrel3D::GlobeRuntime::VectorPolygon;

constexpr double earthRadius = 6378137.0;

inline double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

inline Vec3 pointAt(double lonDegrees, double latDegrees, double radius = 1.0)
{
    const double lon = radians(lonDegrees);
    const double lat = radians(latDegrees);
    return {radius * std::cos(lat) * std::cos(lon), radius * std::cos(lat) * std::sin(lon), radius * std::sin(lat)};
}

// The point `east` and `north` metres from (lon, lat), on a local
// equirectangular grid.
inline Vec3 offsetPoint(double lonDegrees, double latDegrees, double east, double north, double radius = 1.0)
{
    const double lat = radians(latDegrees);
    const double dLon = east / (earthRadius * std::cos(lat)) * 180.0 / std::numbers::pi;
    const double dLat = north / earthRadius * 180.0 / std::numbers::pi;
    return pointAt(lonDegrees + dLon, latDegrees + dLat, radius);
}

// Closed counter-clockwise square of side `side` metres centred on (lon, lat).
inline QList<Vec3> squareRing(double lonDegrees, double latDegrees, double side, double radius = 1.0)
{
    const double h = side / 2.0;
    const Vec3 first = offsetPoint(lonDegrees, latDegrees, -h, -h, radius);
    return {first, offsetPoint(lonDegrees, latDegrees, h, -h, radius), offsetPoint(lonDegrees, latDegrees, h, h, radius),
        offsetPoint(lonDegrees, latDegrees, -h, h, radius), first};
}

// Closed ring of `count` distinct points on a circle of `radiusMetres`
// (count + 1 points with the closing one); counter-clockwise unless
// `clockwise`.
inline QList<Vec3> circleRing(double lonDegrees, double latDegrees, double radiusMetres, int count,
    bool clockwise = false)
{
    QList<Vec3> ring;
    ring.reserve(count + 1);
    for (int i = 0; i < count; ++i) {
        double angle = 2.0 * std::numbers::pi * i / count;
        if (clockwise) {
            angle = -angle;
        }
        ring.append(offsetPoint(lonDegrees, latDegrees, radiusMetres * std::cos(angle),
            radiusMetres * std::sin(angle)));
    }
    ring.append(ring.constFirst());
    return ring;
}

inline VectorPolygon polygonOf(const QString& key, std::vector<QList<Vec3>> rings)
{
    return VectorPolygon(key, std::move(rings));
}

} // namespace VectorPolygonFixtures
