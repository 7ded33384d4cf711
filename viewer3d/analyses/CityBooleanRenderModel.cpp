#include "viewer3d/analyses/CityBooleanRenderModel.h"

#include "viewer3d/analyses/CityBooleanAnalysisLayer.h"
#include "viewer3d/geometry/CancelPoll3D.h"
#include "viewer3d/geometry/Geometry3DValidation.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::size_t kBooleanRenderTriangles = 10000;
// Float render coordinates stay precise enough within this local range.
constexpr double kBooleanRenderRange = 20.0;
constexpr double kBooleanPickDeterminant = 1e-18;

Vec3d booleanSub(const Vec3d& a, const Vec3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3d booleanCross(const Vec3d& a, const Vec3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double booleanDot(const Vec3d& a, const Vec3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

bool booleanFinite(const Vec3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Vec3d booleanPickCoordinate(const Vec3d& v)
{
    if (!booleanFinite(v))
        throw std::invalid_argument("Non-finite distance coordinate");
    return v;
}

double booleanPickArithmetic(double value)
{
    if (!std::isfinite(value))
        throw std::overflow_error("Distance arithmetic exceeds numeric range");
    return value;
}

Vec3d booleanFloatCorner(const TerrainVertex& vertex, double heightScale)
{
    return {vertex.position[0], vertex.position[1] * heightScale, vertex.position[2]};
}

} // namespace

std::shared_ptr<const PlacedModel> cityBooleanRenderModel(
    const CityBooleanAnalysisLayer& layer, const std::function<void()>& cancel)
{
    pollCancel3D(cancel);
    const SceneReference* reference = layer.reference.get();
    if (!reference || !std::isfinite(reference->renderScale) || !(reference->renderScale > 0.0))
        throw std::invalid_argument("Invalid Boolean render reference");
    const ValidatedBooleanResult& result = layer.result;
    if (result.empty) {
        if (!result.geometry.positions.empty() || !result.geometry.triangles.empty() || !result.provenance.empty())
            throw std::invalid_argument("Invalid empty analysis");
        return nullptr;
    }
    const std::size_t count = result.geometry.triangles.size();
    if (count > kBooleanRenderTriangles || result.provenance.size() != count || layer.faces.size() != count)
        throw std::invalid_argument("Invalid Boolean render provenance");
    validateGeometry3D(result.geometry, cancel);

    auto model = std::make_shared<PlacedModel>();
    model->reference = layer.reference;
    auto materials = std::make_shared<ModelMaterials>();
    materials->atlas = QImage(32, 1, QImage::Format_RGBA8888);
    materials->atlas.fill(Qt::transparent);
    materials->instances.emplace_back();
    materials->ranges.push_back({0, static_cast<std::uint32_t>(3 * count), 0});
    model->materials = std::move(materials);

    model->vertices.reserve(3 * count);
    double low[3] = {INFINITY, INFINITY, INFINITY};
    double high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (std::size_t t = 0; t < count; ++t) {
        pollCancel3D(cancel);
        Vec3d corners[3];
        float stored[3][3];
        for (std::size_t k = 0; k < 3; ++k) {
            // validateGeometry3D has checked every index against the positions.
            const Vec3d& p = result.geometry.positions[result.geometry.triangles[t][k]];
            const Vec3d render
                = reference->toRender({p.x + result.origin.x, p.y + result.origin.y, p.z + result.origin.z}, 1.0);
            if (!booleanFinite(render)
                || std::max({std::abs(render.x), std::abs(render.y), std::abs(render.z)}) > kBooleanRenderRange)
                throw std::runtime_error("Boolean analysis outside local display range");
            stored[k][0] = static_cast<float>(render.x);
            stored[k][1] = static_cast<float>(render.y);
            stored[k][2] = static_cast<float>(render.z);
            corners[k] = {stored[k][0], stored[k][1], stored[k][2]};
        }
        const Vec3d cross = booleanCross(booleanSub(corners[1], corners[0]), booleanSub(corners[2], corners[0]));
        const double length = std::sqrt(booleanDot(cross, cross));
        if (!std::isfinite(length) || !(length > 0.0))
            throw std::runtime_error("Boolean triangle collapsed at render precision");
        const bool fromB = result.provenance[t].operand == 1;
        for (std::size_t k = 0; k < 3; ++k) {
            TerrainVertex vertex;
            std::copy(stored[k], stored[k] + 3, vertex.position);
            vertex.normal[0] = static_cast<float>(cross.x / length);
            vertex.normal[1] = static_cast<float>(cross.y / length);
            vertex.normal[2] = static_cast<float>(cross.z / length);
            vertex.texcoord[0] = 0.0f;
            vertex.texcoord[1] = 0.0f;
            vertex.baseColor[0] = fromB ? 0.95f : 0.15f;
            vertex.baseColor[1] = fromB ? 0.55f : 0.70f;
            vertex.baseColor[2] = fromB ? 0.15f : 0.95f;
            vertex.material = 2.0f;
            vertex.morphHeightUv[0] = 1.0f;
            vertex.morphHeightUv[1] = 0.0f;
            vertex.morphHeightUv[2] = 0.0f;
            vertex.morphNormal[0] = 0.0f;
            vertex.morphNormal[1] = 0.0f;
            vertex.morphNormal[2] = 0.0f;
            model->vertices.push_back(vertex);
            for (std::size_t axis = 0; axis < 3; ++axis) {
                low[axis] = std::min(low[axis], static_cast<double>(stored[k][axis]));
                high[axis] = std::max(high[axis], static_cast<double>(stored[k][axis]));
            }
        }
    }

    const Vec3d extent {high[0] - low[0], high[1] - low[1], high[2] - low[2]};
    for (std::size_t axis = 0; axis < 3; ++axis)
        model->boundsCentre[axis] = static_cast<float>((low[axis] + high[axis]) * 0.5);
    model->boundsRadius = static_cast<float>(0.5 * std::sqrt(booleanDot(extent, extent)));
    pollCancel3D(cancel);
    return model;
}

std::optional<std::pair<std::uint64_t, double>> pickBooleanTriangle(const PlacedModel& model, Vec3d origin,
    Vec3d direction, double nearDistance, double farDistance, double heightScale)
{
    // libstdc++'s three-argument hypot can drop a NaN that follows a zero, so
    // the components are looked at first.
    const double length = std::hypot(direction.x, direction.y, direction.z);
    if (!booleanFinite(direction) || !std::isfinite(length))
        throw std::overflow_error("Distance exceeds numeric range");
    if (!(length > 0.0) || !std::isfinite(heightScale) || !(heightScale > 0.0) || farDistance < nearDistance)
        return std::nullopt;
    const Vec3d d = booleanPickCoordinate({direction.x / length, direction.y / length, direction.z / length});
    if (model.vertices.size() < 3)
        return std::nullopt;

    std::optional<std::pair<std::uint64_t, double>> best;
    const std::size_t count = model.vertices.size() / 3;
    for (std::size_t k = 0; k < count; ++k) {
        const Vec3d p0 = booleanFloatCorner(model.vertices[3 * k], heightScale);
        const Vec3d e1 = booleanPickCoordinate(booleanSub(booleanFloatCorner(model.vertices[3 * k + 1], heightScale), p0));
        const Vec3d e2 = booleanPickCoordinate(booleanSub(booleanFloatCorner(model.vertices[3 * k + 2], heightScale), p0));
        const Vec3d p = booleanPickCoordinate(booleanCross(d, e2));
        const double det = booleanPickArithmetic(booleanDot(e1, p));
        // Back faces and edge-on triangles are never hit.
        if (!(det > kBooleanPickDeterminant))
            continue;
        const Vec3d s = booleanPickCoordinate(booleanSub(origin, p0));
        const double u = booleanPickArithmetic(booleanDot(s, p)) / det;
        if (!(u >= 0.0 && u <= 1.0))
            continue;
        const Vec3d q = booleanPickCoordinate(booleanCross(s, e1));
        const double v = booleanPickArithmetic(booleanDot(d, q)) / det;
        if (!(v >= 0.0 && u + v <= 1.0))
            continue;
        const double t = booleanPickArithmetic(booleanDot(e2, q)) / det;
        if (t >= nearDistance && t <= farDistance && (!best || t < best->second))
            best = std::pair<std::uint64_t, double>(k, t);
    }
    return best;
}

} // namespace Vantrel3D
