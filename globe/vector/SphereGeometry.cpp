#include "globe/vector/SphereGeometry.h"

#include "globe/vector/Vec3Math.h"
#include "globe/vector/VectorCellKeys.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr double degreesPerRadian = 57.29577951308232;
constexpr double radiansPerDegree = 0.017453292519943295;
constexpr double sphereRadiusMetres = 6378137.0;
constexpr double minimumEyeRadius = 1.0000003135711886; // the sphere plus 2 m
constexpr double halfFieldTangent = 0.414213562373095;   // tan(22.5 degrees)
constexpr double pi = std::numbers::pi;


double latitudeOf(const Vec3& p) { return std::atan2(p.z, std::hypot(p.x, p.y)); }
double longitudeOf(const Vec3& p) { return std::atan2(p.y, p.x); }

// Smallest and largest value of cos or sin over [a, b] radians: the ends and
// every multiple of pi/2 between them.
struct Range {
    double low;
    double high;
};

std::pair<Range, Range> cosSinRanges(double a, double b)
{
    Range c{std::min(std::cos(a), std::cos(b)), std::max(std::cos(a), std::cos(b))};
    Range s{std::min(std::sin(a), std::sin(b)), std::max(std::sin(a), std::sin(b))};
    const double quarter = pi / 2.0;
    const auto first = static_cast<long long>(std::ceil(a / quarter));
    const auto last = static_cast<long long>(std::floor(b / quarter));
    for (long long k = first; k <= last && k - first < 8; ++k) {
        static constexpr double cosines[4] = {1.0, 0.0, -1.0, 0.0};
        static constexpr double sines[4] = {0.0, 1.0, 0.0, -1.0};
        const auto index = static_cast<std::size_t>(((k % 4) + 4) % 4);
        c = {std::min(c.low, cosines[index]), std::max(c.high, cosines[index])};
        s = {std::min(s.low, sines[index]), std::max(s.high, sines[index])};
    }
    return {c, s};
}

Range productRange(const Range& a, const Range& b, double r0, double r1)
{
    Range result{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (double u : {a.low, a.high}) {
        for (double v : {b.low, b.high}) {
            for (double r : {r0, r1}) {
                result.low = std::min(result.low, u * v * r);
                result.high = std::max(result.high, u * v * r);
            }
        }
    }
    return result;
}

double wrappedWest(double west)
{
    double w = std::fmod(west + 180.0, 360.0);
    if (w < 0.0) {
        w += 360.0;
    }
    return w - 180.0;
}

} // namespace

Vec3 unitVector(double longitude, double latitude)
{
    if (!std::isfinite(longitude) || !std::isfinite(latitude) || std::abs(latitude) > 90.0
        || std::abs(longitude) > 180.00001) {
        throw std::runtime_error("WGS84 coordinate transformation returned an invalid result.");
    }
    const double lambda = longitude * radiansPerDegree;
    const double phi = latitude * radiansPerDegree;
    // cos and sin may set errno, so the compiler neither merges two calls of
    // one nor pairs them: one sincos per angle, for every point of every
    // import. glibc's sincos gives the bits of its sin and cos.
    double sinPhi = 0.0;
    double cosPhi = 0.0;
    double sinLambda = 0.0;
    double cosLambda = 0.0;
    ::sincos(phi, &sinPhi, &cosPhi);
    ::sincos(lambda, &sinLambda, &cosLambda);
    return {cosPhi * cosLambda, cosPhi * sinLambda, sinPhi};
}

void limitPolarDirection(Vec3& direction)
{
    const double squared = dot(direction, direction);
    if (squared > 1e-18) {
        direction = scale(direction, 1.0 / std::sqrt(squared));
    }
    if (direction.z > kPolarDirectionLimit || direction.z < -kPolarDirectionLimit) {
        const double z = std::copysign(kPolarDirectionLimit, direction.z);
        const double h = std::sqrt(std::max(0.0, 1.0 - z * z));
        const double r = std::hypot(direction.x, direction.y);
        if (r > 1e-12) {
            direction = {direction.x * h / r, direction.y * h / r, z};
        } else {
            direction = {h, 0.0, z};
        }
    }
}

Vec3 normalized(const Vec3& v)
{
    const double l = norm(v);
    return l > 0.0 ? scale(v, 1.0 / l) : Vec3{};
}

Vec3 localEast(const Vec3& position)
{
    const Vec3 n = normalized(position);
    const Vec3 east{-n.y, n.x, 0.0};
    const double l = norm(east);
    return l > 1e-9 ? scale(east, 1.0 / l) : Vec3{1.0, 0.0, 0.0};
}

Vec3 localNorth(const Vec3& position)
{
    return cross(normalized(position), localEast(position));
}

SurfaceCameraPose surfaceCameraPose(const SurfaceCamera& camera)
{
    const Vec3 up = normalized(camera.target);
    const Vec3 east = localEast(camera.target);
    const Vec3 north = cross(up, east);
    const Vec3 horizontal = add(scale(north, std::cos(camera.heading)), scale(east, std::sin(camera.heading)));

    SurfaceCameraPose pose;
    pose.forward = sub(scale(horizontal, std::sin(camera.pitch)), scale(up, std::cos(camera.pitch)));
    const double forwardLength = norm(pose.forward);
    if (forwardLength > 1e-12) {
        pose.forward = scale(pose.forward, 1.0 / forwardLength);
    }
    pose.right = cross(horizontal, up);
    const double rightLength = norm(pose.right);
    pose.right = rightLength > 1e-9 ? scale(pose.right, 1.0 / rightLength) : east;
    pose.up = cross(pose.right, pose.forward);
    const double upLength = norm(pose.up);
    pose.up = upLength > 1e-9 ? scale(pose.up, 1.0 / upLength) : north;

    pose.eye = sub(scale(camera.target, 1.0 + camera.targetHeight / sphereRadiusMetres),
        scale(pose.forward, camera.distance));
    const double r = norm(pose.eye);
    if (r > 1e-12 && r < minimumEyeRadius) {
        pose.eye = scale(pose.eye, minimumEyeRadius / r);
    }
    if (camera.clearance > 0.0) {
        pose.eye = scale(normalized(pose.eye), norm(pose.eye) + camera.clearance);
    }
    return pose;
}

CornerRays cornerRays(const SurfaceCameraPose& pose, double aspect)
{
    CornerRays rays;
    std::size_t i = 0;
    for (double sy : {-1.0, 1.0}) {
        for (double sx : {-1.0, 1.0}) {
            rays[i++] = add(add(scale(pose.up, sy * halfFieldTangent), scale(pose.right, aspect * sx * halfFieldTangent)),
                pose.forward);
        }
    }
    return rays;
}

std::optional<GeoBox> sphericalCapBounds(const Vec3& centre, double angle)
{
    const double l = norm(centre);
    if (!std::isfinite(l) || l <= 0.0 || !std::isfinite(angle) || angle < 0.0) {
        return std::nullopt;
    }
    const double a = std::min(angle, pi) + 1e-10;
    const double lat = latitudeOf(centre);
    const double lon = longitudeOf(centre);
    const double south = lat - a;
    const double north = lat + a;
    if (south <= -pi / 2.0 || north >= pi / 2.0) {
        return GeoBox{-180.0, std::max(south, -pi / 2.0) * degreesPerRadian, 180.0,
            std::min(north, pi / 2.0) * degreesPerRadian};
    }
    const double half = std::asin(std::clamp(std::sin(a) / std::cos(lat), 0.0, 1.0)) * degreesPerRadian + 1e-8;
    const double lonDegrees = lon * degreesPerRadian;
    return GeoBox{lonDegrees - half, south * degreesPerRadian, lonDegrees + half, north * degreesPerRadian};
}

std::optional<GeoBox> frustumFootprintBounds(const Vec3& eye, const CornerRays& rays, double radius)
{
    const double e = norm(eye);
    if (!std::isfinite(e) || !std::isfinite(radius) || radius <= 0.0 || radius >= e) {
        return std::nullopt;
    }
    const Vec3 nadirUp = scale(eye, 1.0 / e);
    double m = 1.0;
    for (const Vec3& ray : rays) {
        const double l = norm(ray);
        if (!std::isfinite(l) || l == 0.0) {
            return std::nullopt;
        }
        m = std::min(m, -dot(scale(ray, 1.0 / l), nadirUp));
    }
    if (m <= 0.0) {
        return std::nullopt; // a ray looks above the horizontal
    }
    const double s = std::sqrt(std::max(0.0, 1.0 - m * m));
    const double rho = radius / e;
    const double q = rho * rho - s * s;
    if (q <= 0.0) {
        return std::nullopt; // the widest ray misses the sphere
    }
    const double d = (1.0 - rho) * (1.0 + rho) / (std::sqrt(q) + m);
    const std::optional<GeoBox> cap = sphericalCapBounds(eye, std::atan2(d * s, 1.0 - d * m));

    // The rays cut by the plane across the nadir at the widest ray's depth,
    // with the nadir itself: five unit directions.
    std::array<Vec3, 5> points;
    Vec3 sum;
    for (std::size_t i = 0; i < 4; ++i) {
        const double k = d * e * m / -dot(nadirUp, rays[i]);
        points[i] = normalized(add(eye, scale(rays[i], k)));
        sum = add(sum, points[i]);
    }
    points[4] = nadirUp;
    sum = add(sum, nadirUp);
    const double sumLength = norm(sum);
    if (!std::isfinite(sumLength) || sumLength <= 0.0) {
        return cap;
    }
    const Vec3 centre = scale(sum, 1.0 / sumLength);
    double maxAngle = 0.0;
    for (const Vec3& p : points) {
        maxAngle = std::max(maxAngle, std::atan2(norm(cross(centre, p)), dot(centre, p)));
    }
    if (maxAngle >= pi / 2.0 || !cap) {
        return cap;
    }
    const std::optional<GeoBox> cap2 = sphericalCapBounds(centre, maxAngle);
    if (!cap2) {
        return cap;
    }

    GeoBox box = *cap;
    if (cap->east - cap->west < 360.0 && cap2->east - cap2->west < 360.0) {
        const double shift = 360.0 * std::round((cap->west + cap->east - cap2->west - cap2->east) / 720.0);
        box.west = std::max(cap2->west + shift, cap->west);
        box.east = std::min(cap2->east + shift, cap->east);
    }
    box.south = std::max(cap->south, cap2->south);
    box.north = std::min(cap->north, cap2->north);

    if (-89.999999 < box.south && box.north < 89.999999) {
        const double mid = (box.west + box.east) / 2.0;
        double latMin = 90.0;
        double latMax = -90.0;
        double lonMin = 1e100;
        double lonMax = -1e100;
        for (const Vec3& p : points) {
            const double lat = latitudeOf(p) * degreesPerRadian;
            latMin = std::min(latMin, lat);
            latMax = std::max(latMax, lat);
            const double lon = std::remainder(longitudeOf(p) * degreesPerRadian - mid, 360.0) + mid;
            lonMin = std::min(lonMin, lon);
            lonMax = std::max(lonMax, lon);
        }
        // Latitude extremes inside the great-circle arcs between the points.
        for (std::size_t j = 0; j < points.size(); ++j) {
            for (std::size_t k = j + 1; k < points.size(); ++k) {
                const Vec3 n = cross(points[j], points[k]);
                const double nn = dot(n, n);
                if (nn < 1e-28) {
                    continue;
                }
                // Highest point of the circle: the pole axis without its part
                // along the unit normal.
                const Vec3 u = scale(n, 1.0 / std::sqrt(nn));
                Vec3 v{-u.x * u.z, -u.y * u.z, 1.0 - u.z * u.z};
                const double vl = norm(v);
                if (vl >= 1e-14) {
                    v = scale(v, 1.0 / vl);
                }
                for (const Vec3& w : {v, scale(v, -1.0)}) {
                    if (dot(cross(points[j], w), n) >= -1e-20 && dot(cross(w, points[k]), n) >= -1e-20) {
                        const double lat = latitudeOf(w) * degreesPerRadian;
                        latMin = std::min(latMin, lat);
                        latMax = std::max(latMax, lat);
                    }
                }
            }
        }
        box.south = std::max(latMin - 1e-8, box.south);
        box.north = std::min(latMax + 1e-8, box.north);
        if (lonMax - lonMin < 180.0) {
            box.west = std::max(lonMin - 1e-8, box.west);
            box.east = std::min(lonMax + 1e-8, box.east);
        }
    }
    return box;
}

QJsonArray viewFootprintBounds(const SurfaceCamera& camera, double aspect, double heightMetres)
{
    if (!std::isfinite(aspect) || aspect <= 0.0 || !std::isfinite(heightMetres)) {
        return {};
    }
    const SurfaceCameraPose pose = surfaceCameraPose(camera);
    const auto box = frustumFootprintBounds(pose.eye, cornerRays(pose, aspect), 1.0 + heightMetres / sphereRadiusMetres);
    if (!box) {
        return {};
    }
    return QJsonArray{box->west, box->south, box->east, box->north};
}

bool geoBoxOutsideFrustum(const GeoBoxFrustumContext& context, const GeoBox& box)
{
    if (context.planes.empty()) {
        return false;
    }
    const auto [cosLat, sinLat] = cosSinRanges(box.south * radiansPerDegree, box.north * radiansPerDegree);
    const auto [cosLon, sinLon] = cosSinRanges(box.west * radiansPerDegree, box.east * radiansPerDegree);
    const Range x = productRange(cosLat, cosLon, context.lowRadius, context.highRadius);
    const Range y = productRange(cosLat, sinLon, context.lowRadius, context.highRadius);
    const Range z = productRange(sinLat, Range{1.0, 1.0}, context.lowRadius, context.highRadius);
    for (const Vec3& n : context.planes) {
        const Vec3 corner{n.x >= 0.0 ? x.high : x.low, n.y >= 0.0 ? y.high : y.low, n.z >= 0.0 ? z.high : z.low};
        if (dot(n, corner) - dot(n, context.eye) < -context.eps) {
            return true;
        }
    }
    return false;
}

std::optional<GeoBox> horizonFrustumBounds(const Vec3& eye, const CornerRays& rays, double lowRadius, double highRadius)
{
    const double e = norm(eye);
    if (!std::isfinite(e) || !std::isfinite(lowRadius) || !std::isfinite(highRadius) || lowRadius <= 0.0
        || lowRadius > highRadius || lowRadius >= e) {
        return std::nullopt;
    }
    const double horizon =
        std::acos(std::clamp(lowRadius / e, 0.0, 1.0)) + std::acos(std::clamp(lowRadius / highRadius, 0.0, 1.0));
    const std::optional<GeoBox> cap = sphericalCapBounds(eye, horizon);
    if (!cap) {
        return std::nullopt;
    }
    std::array<Vec3, 4> unitRays;
    Vec3 sum;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        const double l = norm(rays[i]);
        if (!std::isfinite(l) || l == 0.0) {
            return cap;
        }
        unitRays[i] = scale(rays[i], 1.0 / l);
        sum = add(sum, unitRays[i]);
    }
    GeoBoxFrustumContext context{lowRadius, highRadius, {}, eye, 1e-12 * std::max({1.0, e, highRadius})};
    for (std::size_t i = 0; i < unitRays.size(); ++i) {
        for (std::size_t j = i + 1; j < unitRays.size(); ++j) {
            Vec3 n = cross(unitRays[i], unitRays[j]);
            const double l = norm(n);
            if (l < 1e-12) {
                continue;
            }
            n = scale(n, (dot(n, sum) >= 0.0 ? 1.0 : -1.0) / l);
            const bool bounding = std::all_of(unitRays.begin(), unitRays.end(),
                [&n](const Vec3& r) { return dot(n, r) >= -1e-12; });
            if (bounding) {
                context.planes.push_back(n);
            }
        }
    }
    if (context.planes.size() != 4) {
        return cap;
    }

    struct Pending {
        GeoBox box;
        int depth;
    };
    std::vector<Pending> stack{{*cap, 0}};
    std::size_t visited = 0;
    std::optional<GeoBox> result;
    while (!stack.empty()) {
        const Pending current = stack.back();
        stack.pop_back();
        ++visited;
        if (geoBoxOutsideFrustum(context, current.box)) {
            continue;
        }
        if (current.depth < 6 && stack.size() + 4 + visited <= 8192) {
            const GeoBox& b = current.box;
            const double midLon = (b.west + b.east) / 2.0;
            const double midLat = (b.south + b.north) / 2.0;
            stack.push_back({{b.west, b.south, midLon, midLat}, current.depth + 1});
            stack.push_back({{midLon, b.south, b.east, midLat}, current.depth + 1});
            stack.push_back({{b.west, midLat, midLon, b.north}, current.depth + 1});
            stack.push_back({{midLon, midLat, b.east, b.north}, current.depth + 1});
            continue;
        }
        if (!result) {
            result = current.box;
        } else {
            result->west = std::min(result->west, current.box.west);
            result->south = std::min(result->south, current.box.south);
            result->east = std::max(result->east, current.box.east);
            result->north = std::max(result->north, current.box.north);
        }
    }
    return result;
}

std::optional<GeoBox> snapBoundsToTileGrid(const GeoBox& box, int maxTiles)
{
    if (maxTiles < 1 || maxTiles > 64 || wrapLonLatBounds(box).empty()) {
        return std::nullopt;
    }
    const double w = wrappedWest(box.west);
    const double width = box.east - box.west;
    GeoBox result{-180.0, -90.0, 180.0, 90.0};
    for (int z = 0; z <= 24; ++z) {
        const double tileWidth = 360.0 / static_cast<double>(1 << z);
        const double tileHeight = 180.0 / static_cast<double>(1 << z);
        const double x0 = std::floor((w + 180.0) / tileWidth);
        const double x1 = std::ceil((w + width + 180.0) / tileWidth);
        const double y0 = std::floor((box.south + 90.0) / tileHeight);
        const double y1 = std::ceil((box.north + 90.0) / tileHeight);
        if (x1 - x0 > maxTiles || y1 - y0 > maxTiles) {
            break;
        }
        result = {x0 * tileWidth - 180.0, y0 * tileHeight - 90.0, x1 * tileWidth - 180.0, y1 * tileHeight - 90.0};
        if (result.east - result.west >= 360.0) {
            result.west = -180.0;
            result.east = 180.0;
        }
    }
    return result;
}

QJsonArray snappedOverviewBounds(const QJsonArray& bounds)
{
    if (bounds.size() != 4) {
        return {};
    }
    for (const QJsonValue& value : bounds) {
        if (!value.isDouble()) {
            return {};
        }
    }
    const auto box = snapBoundsToTileGrid(
        GeoBox{bounds[0].toDouble(), bounds[1].toDouble(), bounds[2].toDouble(), bounds[3].toDouble()}, 8);
    if (!box) {
        return {};
    }
    return QJsonArray{box->west, box->south, box->east, box->north};
}

} // namespace Vantrel3D::GlobeRuntime
