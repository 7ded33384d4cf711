#include "viewer3d/city/CityJsonPicking.h"

#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/city/CityJsonRenderSlots.h"
#include "viewer3d/models/PlacedModel.h"

#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

Vec3d checkedMinus(const Vec3d& a, const Vec3d& b)
{
    const Vec3d d{a.x - b.x, a.y - b.y, a.z - b.z};
    checkFinite(d);
    return d;
}

double checkedDot(const Vec3d& a, const Vec3d& b)
{
    const double value = a.x * b.x + a.y * b.y + a.z * b.z;
    if (!std::isfinite(value))
        throw std::overflow_error("Distance arithmetic exceeds numeric range");
    return value;
}

Vec3d positionOf(const TerrainVertex& vertex, double heightScale)
{
    return {vertex.position[0], vertex.position[1] * heightScale, vertex.position[2]};
}

} // namespace

void checkFinite(Vec3d v)
{
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        throw std::invalid_argument("Non-finite distance coordinate");
}

Vec3d checkedCross(Vec3d a, Vec3d b)
{
    const Vec3d c{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    checkFinite(c);
    return c;
}

Vec3d checkedScale(Vec3d v, double s)
{
    const Vec3d scaled{s * v.x, s * v.y, s * v.z};
    checkFinite(scaled);
    return scaled;
}

std::optional<std::pair<std::uint64_t, double>> pickCityJson(
    const PlacedModel& model, Vec3d origin, Vec3d direction, double minimum, double maximum, double heightScale)
{
    checkFinite(origin);
    checkFinite(direction);
    if (!model.cityJson)
        return std::nullopt;
    // hypot scales internally, so a long but finite direction does not overflow.
    const double length = std::hypot(direction.x, direction.y, direction.z);
    if (!std::isfinite(length))
        throw std::overflow_error("Distance exceeds numeric range");
    if (!(length > 0.0) || !std::isfinite(heightScale) || !(heightScale > 0.0))
        return std::nullopt;
    // Divided, not scaled by 1 / length: that is infinite for a subnormal length.
    const Vec3d d{direction.x / length, direction.y / length, direction.z / length};
    checkFinite(d);

    std::optional<std::pair<std::uint64_t, double>> hit;
    const std::vector<CityJsonModelFace>& faces = model.cityJson->faces;
    for (std::uint64_t index = 0; index < faces.size(); ++index) {
        const CityJsonModelFace& face = faces[index];
        if (!(face.opacity > 0.0f) || !face.visible || face.vertexCount == 0)
            continue;
        for (std::uint64_t k = 0; k + 2 < face.vertexCount; k += 3) {
            const TerrainVertex& a = model.vertices.at(face.firstVertex + k);
            const TerrainVertex& b = model.vertices.at(face.firstVertex + k + 1);
            const TerrainVertex& c = model.vertices.at(face.firstVertex + k + 2);
            const Vec3d p0 = positionOf(a, heightScale);
            checkFinite(p0);
            const Vec3d e1 = checkedMinus(positionOf(b, heightScale), p0);
            const Vec3d e2 = checkedMinus(positionOf(c, heightScale), p0);
            const Vec3d p = checkedCross(d, e2);
            const double det = checkedDot(e1, p);
            if (std::abs(det) < 1e-18)
                continue;
            const Vec3d s = checkedMinus(origin, p0);
            const double u = checkedDot(s, p) / det;
            if (!(u >= 0.0 && u <= 1.0))
                continue;
            const Vec3d q = checkedCross(s, e1);
            const double v = checkedDot(d, q) / det;
            if (!(v >= 0.0 && u + v <= 1.0))
                continue;
            const double t = checkedDot(e2, q) / det;
            if (!(t >= minimum && t <= maximum) || (hit && !(t < hit->second)))
                continue;
            if (model.materials) {
                const double w = 1.0 - u - v;
                const auto texU
                    = static_cast<float>(w * a.texcoord[0] + u * b.texcoord[0] + v * c.texcoord[0]);
                const auto texV
                    = static_cast<float>(w * a.texcoord[1] + u * b.texcoord[1] + v * c.texcoord[1]);
                if (!(textureAlphaAt(*model.materials, face.materialSlot, texU, texV) * face.opacity > 0.0f))
                    continue;
            }
            hit = std::make_pair(index, t);
        }
    }
    return hit;
}

} // namespace Vantrel3D
