#include "viewer3d/tiles/TileVolumeGeometry.h"

#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/geometry/Wgs84.h"
#include "viewer3d/tiles/TilesetJsonChecks.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <stdexcept>

namespace Vantrel3D {

using namespace TilesetJson;

namespace {

constexpr double pi = std::numbers::pi;

void fail(const char* message)
{
    throw std::runtime_error(message);
}

Vec3d applyLinear(const TileMatrix& m, double x, double y, double z)
{
    return {m[0] * x + m[4] * y + m[8] * z, m[1] * x + m[5] * y + m[9] * z, m[2] * x + m[6] * y + m[10] * z};
}

Vec3d applyPoint(const TileMatrix& m, double x, double y, double z)
{
    const Vec3d v = applyLinear(m, x, y, z);
    return {v.x + m[12], v.y + m[13], v.z + m[14]};
}

double length(const Vec3d& v)
{
    return std::hypot(v.x, v.y, v.z);
}

bool finite(const Vec3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

std::pair<double, double> minMax(std::initializer_list<double> values)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return {*low, *high};
}

} // namespace

double transformScale(const TileMatrix& m)
{
    double column = 0.0;
    double row = 0.0;
    for (int i = 0; i < 3; ++i) {
        column = std::max(column, std::abs(m[i * 4]) + std::abs(m[i * 4 + 1]) + std::abs(m[i * 4 + 2]));
        row = std::max(row, std::abs(m[i]) + std::abs(m[4 + i]) + std::abs(m[8 + i]));
    }
    return std::sqrt(column) * std::sqrt(row);
}

std::pair<double, double> sinRange(double low, double high)
{
    double minimum = std::min(std::sin(low), std::sin(high));
    double maximum = std::max(std::sin(low), std::sin(high));
    for (int k = -5; k <= 7; ++k) {
        const double point = k * pi + pi / 2;
        if (point >= low && point <= high) {
            const double value = (k % 2 == 0) ? 1.0 : -1.0;
            minimum = std::min(minimum, value);
            maximum = std::max(maximum, value);
        }
    }
    return {minimum, maximum};
}

TileWorldBound regionBoundingSphere(const std::vector<double>& values)
{
    const double west = values.at(0);
    const double south = values.at(1);
    double east = values.at(2);
    const double north = values.at(3);
    const double h0 = values.at(4);
    const double h1 = values.at(5);
    if (west > east)
        east += 2 * pi;
    const auto [sinLatLow, sinLatHigh] = sinRange(south, north);
    const auto [cosLatLow, cosLatHigh] = sinRange(south + pi / 2, north + pi / 2);
    const auto [sinLonLow, sinLonHigh] = sinRange(west, east);
    const auto [cosLonLow, cosLonHigh] = sinRange(west + pi / 2, east + pi / 2);

    const double squareLow = sinLatLow * sinLatLow;
    const double squareHigh = sinLatHigh * sinLatHigh;
    const double smallest = (sinLatLow <= 0.0 && sinLatHigh >= 0.0) ? 0.0 : std::min(squareLow, squareHigh);
    const double largest = std::max(squareLow, squareHigh);
    constexpr double a = Wgs84::semiMajorAxis;
    constexpr double e2 = Wgs84::eccentricitySquared;
    const double nSmall = a / std::sqrt(1.0 - e2 * smallest);
    const double nLarge = a / std::sqrt(1.0 - e2 * largest);

    const auto [rLow, rHigh] = minMax({cosLatLow * (h0 + nSmall), cosLatHigh * (h0 + nSmall),
                                       cosLatLow * (h1 + nLarge), cosLatHigh * (h1 + nLarge)});
    const auto [xLow, xHigh] = minMax({rLow * cosLonLow, rLow * cosLonHigh, rHigh * cosLonLow, rHigh * cosLonHigh});
    const auto [yLow, yHigh] = minMax({rLow * sinLonLow, rLow * sinLonHigh, rHigh * sinLonLow, rHigh * sinLonHigh});
    const auto [fLow, fHigh] = minMax({nSmall * (1.0 - e2), nLarge * (1.0 - e2)});
    const auto [zLow, zHigh] = minMax({(fLow + h0) * sinLatLow, (fLow + h0) * sinLatHigh, (fHigh + h1) * sinLatLow,
                                       (fHigh + h1) * sinLatHigh});
    TileWorldBound bound;
    bound.centre = {(xLow + xHigh) / 2, (yLow + yHigh) / 2, (zLow + zHigh) / 2};
    bound.radius = std::hypot(xHigh - xLow, yHigh - yLow, zHigh - zLow) / 2;
    return bound;
}

TileWorldBound tileWorldBound(const TileBoundingVolume& volume, const TileMatrix& world, double scale)
{
    for (const double value : volume.values) {
        if (!std::isfinite(value))
            fail("Non-finite volume");
    }
    TileWorldBound bound;
    if (volume.kind == TileVolumeRegion) {
        if (!validTileRegion(volume.values))
            fail("Invalid region");
        bound = regionBoundingSphere(volume.values);
    } else {
        const std::size_t expected = volume.kind == TileVolumeBox ? 12 : 4;
        if (volume.values.size() != expected)
            fail("Invalid volume size");
        const std::vector<double>& v = volume.values;
        bound.centre = applyPoint(world, v[0], v[1], v[2]);
        if (volume.kind == TileVolumeBox) {
            double largest = 0.0;
            for (int signs = 0; signs < 8; ++signs) {
                const double s0 = (signs & 1) ? 1.0 : -1.0;
                const double s1 = (signs & 2) ? 1.0 : -1.0;
                const double s2 = (signs & 4) ? 1.0 : -1.0;
                const Vec3d corner = applyLinear(world, s0 * v[3] + s1 * v[6] + s2 * v[9],
                                                 s0 * v[4] + s1 * v[7] + s2 * v[10], s0 * v[5] + s1 * v[8] + s2 * v[11]);
                largest = std::max(largest, length(corner));
            }
            bound.radius = largest;
        } else {
            if (v[3] < 0.0)
                fail("Negative radius");
            bound.radius = v[3] * scale;
        }
    }
    if (!finite(bound.centre) || !std::isfinite(bound.radius))
        fail("World bound overflow");
    bound.radius += std::max(1e-7, 1e-14 * (bound.radius + length(bound.centre)));
    if (!std::isfinite(bound.radius))
        fail("Padded bound overflow");
    return bound;
}

TileMatrix invertRequestTransform(const TileMatrix& b)
{
    double s = 0.0;
    for (int column = 0; column < 3; ++column)
        s = std::max(s, std::hypot(b[column * 4], b[column * 4 + 1], b[column * 4 + 2]));
    if (!std::isfinite(s) || !(s > 0.0))
        fail("Degenerate request volume transform");
    // m(row, column) of the scaled 3x3 part.
    auto m = [&](int row, int column) { return b[column * 4 + row] / s; };
    const double c00 = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
    const double c01 = m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2);
    const double c02 = m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0);
    const double det = m(0, 0) * c00 + m(0, 1) * c01 + m(0, 2) * c02;
    if (!std::isfinite(det) || !(std::abs(det) > 1e-12))
        fail("Singular or ill-conditioned request volume transform");
    // Adjugate (transpose of the cofactor matrix), entries adj(row, column).
    double adj[3][3];
    adj[0][0] = c00;
    adj[1][0] = c01;
    adj[2][0] = c02;
    adj[0][1] = m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2);
    adj[1][1] = m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0);
    adj[2][1] = m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1);
    adj[0][2] = m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1);
    adj[1][2] = m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2);
    adj[2][2] = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
    TileMatrix inverse{};
    const double divisor = det * s;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            inverse[column * 4 + row] = adj[row][column] / divisor;
    }
    for (int row = 0; row < 3; ++row)
        inverse[12 + row] = -(inverse[row] * b[12] + inverse[4 + row] * b[13] + inverse[8 + row] * b[14]);
    inverse[15] = 1.0;
    for (const double value : inverse) {
        if (!std::isfinite(value))
            fail("Request volume inverse overflow");
    }
    return inverse;
}

TileRequestVolume prepareRequestVolume(const TileBoundingVolume& volume, const TileMatrix& world, double scale)
{
    (void)tileWorldBound(volume, world, scale);
    TileRequestVolume request;
    request.kind = volume.kind;
    request.values = volume.values;
    if (volume.kind == TileVolumeRegion)
        return request;
    TileMatrix frame = world;
    if (volume.kind == TileVolumeBox) {
        const std::vector<double>& v = volume.values;
        for (int axis = 0; axis < 3; ++axis) {
            const Vec3d a = applyLinear(world, v[3 + axis * 3], v[4 + axis * 3], v[5 + axis * 3]);
            frame[axis * 4] = a.x;
            frame[axis * 4 + 1] = a.y;
            frame[axis * 4 + 2] = a.z;
        }
        const Vec3d centre = applyPoint(world, v[0], v[1], v[2]);
        frame[12] = centre.x;
        frame[13] = centre.y;
        frame[14] = centre.z;
    }
    request.inverse = invertRequestTransform(frame);
    return request;
}

bool requestVolumeContains(const TileRequestVolume& volume, const Vec3d& p)
{
    if (volume.kind == TileVolumeRegion) {
        if (volume.values.size() != 6 || !(length(p) > 1.0))
            return false;
        Geodetic geodetic;
        try {
            geodetic = SceneReference::ecefToGeodetic(p);
        } catch (const std::exception&) {
            return false;
        }
        const double longitude = geodetic.longitude * Wgs84::degreesToRadians;
        const double latitude = geodetic.latitude * Wgs84::degreesToRadians;
        const std::vector<double>& v = volume.values;
        constexpr double eps = 1e-12;
        const double west = v[0];
        const double east = v[0] > v[2] ? v[2] + 2 * pi : v[2];
        const bool atPole = std::abs(std::abs(latitude) - pi / 2) < eps;
        if (!atPole) {
            bool matches = false;
            for (const double candidate : {longitude, longitude + 2 * pi, longitude - 2 * pi})
                matches = matches || (candidate >= west - eps && candidate <= east + eps);
            if (!matches)
                return false;
        }
        return latitude >= v[1] - eps && latitude <= v[3] + eps && geodetic.height >= v[4] - 1e-5
            && geodetic.height <= v[5] + 1e-5;
    }
    const Vec3d q = applyPoint(volume.inverse, p.x, p.y, p.z);
    if (volume.kind == TileVolumeBox)
        return std::abs(q.x) <= 1.000000001 && std::abs(q.y) <= 1.000000001 && std::abs(q.z) <= 1.000000001;
    if (volume.values.size() != 4)
        return false;
    const double radius = volume.values[3];
    const double distance = std::hypot(q.x - volume.values[0], q.y - volume.values[1], q.z - volume.values[2]);
    return distance <= radius + std::max(radius * 1e-12, 1e-7);
}

} // namespace Vantrel3D
