#pragma once

#include "viewer3d/geometry/Vec3d.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>

// Vector arithmetic of the distance code. Every value is checked the moment
// it is formed, so an overflow is reported where it happens instead of
// surfacing later as a wrong distance or a NaN comparison.
namespace Vantrel3D::Guarded {

// Exponent field all ones: infinite or NaN. Looks at the bits so that it
// holds whatever floating-point flags the code is built with.
inline bool finite(double value)
{
    return ((std::bit_cast<std::uint64_t>(value) >> 52) & 0x7ffu) != 0x7ffu;
}

inline bool finite(const Vec3d& v)
{
    return finite(v.x) && finite(v.y) && finite(v.z);
}

[[noreturn]] inline void throwNonFiniteCoordinate()
{
    throw std::invalid_argument("Non-finite distance coordinate");
}

inline void requireFinitePoint(const Vec3d& v)
{
    if (!finite(v)) {
        throwNonFiniteCoordinate();
    }
}

inline Vec3d coordinate(const Vec3d& v)
{
    requireFinitePoint(v);
    return v;
}

inline Vec3d sub(const Vec3d& a, const Vec3d& b)
{
    return coordinate({a.x - b.x, a.y - b.y, a.z - b.z});
}

inline Vec3d add(const Vec3d& a, const Vec3d& b)
{
    return coordinate({a.x + b.x, a.y + b.y, a.z + b.z});
}

inline Vec3d scale(const Vec3d& v, double factor)
{
    return coordinate({v.x * factor, v.y * factor, v.z * factor});
}

inline Vec3d cross(const Vec3d& a, const Vec3d& b)
{
    return coordinate({a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x});
}

inline double dot(const Vec3d& a, const Vec3d& b)
{
    const double value = (a.y * b.y + a.x * b.x) + a.z * b.z;
    if (!finite(value)) {
        throw std::overflow_error("Distance arithmetic exceeds numeric range");
    }
    return value;
}

inline double length(const Vec3d& v)
{
    const double value = std::hypot(v.x, v.y, v.z);
    if (!finite(value)) {
        throw std::overflow_error("Distance exceeds numeric range");
    }
    return value;
}

inline double distance(const Vec3d& a, const Vec3d& b)
{
    return length(sub(a, b));
}

// Distance from a point to the closed box [lo, hi]; 0 inside or on it.
inline double boxDistance(const Vec3d& point, const Vec3d& lo, const Vec3d& hi)
{
    const Vec3d clamped{
        std::clamp(point.x, lo.x, hi.x), std::clamp(point.y, lo.y, hi.y), std::clamp(point.z, lo.z, hi.z)};
    return distance(point, clamped);
}

} // namespace Vantrel3D::Guarded
