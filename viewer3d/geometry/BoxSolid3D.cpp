#include "viewer3d/geometry/BoxSolid3D.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

[[noreturn]] void throwNonFinite()
{
    throw std::invalid_argument("Non-finite distance coordinate");
}

void requireFinite(const Vec3d& v)
{
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
        throwNonFinite();
    }
}

Vec3d extents(const Vec3d& lo, const Vec3d& hi)
{
    const Vec3d e{hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    requireFinite(e);
    return e;
}

} // namespace

void validateBoxSolid3D(const BoxSolid3D& box)
{
    requireFinite(box.min);
    requireFinite(box.max);
    if (!(box.max.x > box.min.x) || !(box.max.y > box.min.y) || !(box.max.z > box.min.z)) {
        throw std::invalid_argument("Box solid requires positive XYZ extents");
    }
    extents(box.min, box.max);
}

bool boxContainsPoint3D(const BoxSolid3D& box, Vec3d point)
{
    validateBoxSolid3D(box);
    requireFinite(point);
    return box.min.x < point.x && point.x < box.max.x && box.min.y < point.y && point.y < box.max.y
        && box.min.z < point.z && point.z < box.max.z;
}

double distanceToBoxSolid3D(Vec3d point, const BoxSolid3D& box)
{
    validateBoxSolid3D(box);
    requireFinite(point);
    const Vec3d d{point.x - std::clamp(point.x, box.min.x, box.max.x),
        point.y - std::clamp(point.y, box.min.y, box.max.y), point.z - std::clamp(point.z, box.min.z, box.max.z)};
    requireFinite(d);
    const double distance = std::hypot(d.x, d.y, d.z);
    if (!std::isfinite(distance)) {
        throw std::overflow_error("Distance exceeds numeric range");
    }
    return distance;
}

bool boxCoversPoint3D(const BoxSolid3D& box, Vec3d point)
{
    return distanceToBoxSolid3D(point, box) == 0.0;
}

BoxRelation3D relateBoxSolids3D(const BoxSolid3D& first, const BoxSolid3D& second)
{
    validateBoxSolid3D(first);
    validateBoxSolid3D(second);
    BoxRelation3D relation;
    const Vec3d lo{std::max(first.min.x, second.min.x), std::max(first.min.y, second.min.y),
        std::max(first.min.z, second.min.z)};
    const Vec3d hi{std::min(first.max.x, second.max.x), std::min(first.max.y, second.max.y),
        std::min(first.max.z, second.max.z)};
    if (hi.x < lo.x || hi.y < lo.y || hi.z < lo.z) {
        return relation;
    }
    relation.intersects = true;
    relation.touches = lo.x == hi.x || lo.y == hi.y || lo.z == hi.z;
    relation.firstCoversSecond =
        distanceToBoxSolid3D(second.min, first) == 0.0 && distanceToBoxSolid3D(second.max, first) == 0.0;
    relation.secondCoversFirst =
        distanceToBoxSolid3D(first.min, second) == 0.0 && distanceToBoxSolid3D(first.max, second) == 0.0;
    relation.equal = relation.firstCoversSecond && relation.secondCoversFirst;
    relation.overlaps = !(relation.touches || relation.firstCoversSecond || relation.secondCoversFirst);
    if (relation.touches) {
        return relation;
    }
    const Vec3d e = extents(lo, hi);
    const double volume = e.x * e.y * e.z;
    if (!std::isfinite(volume) || volume == 0.0) {
        throw std::overflow_error("Box volume outside numeric range");
    }
    relation.intersectionVolume = volume;
    return relation;
}

} // namespace Vantrel3D
