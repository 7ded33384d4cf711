#include "viewer3d/viewport/ViewportPicking.h"

#include "viewer3d/models/MeshPicking.h"
#include "viewer3d/models/ModelMaterials.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/models/PointAttributes.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/models/TileFeatureStyle.h"

#include <QVector4D>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace Vantrel3D {

namespace {

struct PickVector {
    double x, y, z;
};

PickVector pickSub(PickVector a, PickVector b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

PickVector pickCross(PickVector a, PickVector b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double pickDot(PickVector a, PickVector b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

PickVector pickVertex(const TerrainVertex& v, double heightScale)
{
    return {double(v.position[0]), double(v.position[1]) * heightScale, double(v.position[2])};
}

} // namespace

std::optional<std::uint64_t> drawRangeAtVertex(const TerrainMesh& mesh, std::uint64_t vertex)
{
    const std::vector<FeatureDrawRange>& ranges = mesh.featureRanges;
    auto after = std::upper_bound(ranges.begin(), ranges.end(), vertex,
                                  [](std::uint64_t v, const FeatureDrawRange& r) { return v < r.firstVertex; });
    if (after == ranges.begin())
        return std::nullopt;
    const auto range = std::prev(after);
    if (vertex - range->firstVertex >= range->vertexCount)
        return std::nullopt;
    return std::uint64_t(range - ranges.begin());
}

std::vector<PointPickCandidate> pointPickCandidates(const PlacedModel& model, const QMatrix4x4& viewProjection,
                                                    int width, int height, float heightScale, QPointF position,
                                                    double radius)
{
    std::vector<PointPickCandidate> candidates;
    const double x = position.x();
    const double y = position.y();
    if (width <= 0 || height <= 0 || !(x >= 0.0 && x < width) || !(y >= 0.0 && y < height))
        return candidates;
    if (!model.pointAttributes || model.pointAttributes->points.size() != model.vertices.size()
        || model.vertices.size() > pointPickPointLimit)
        return candidates;
    const double radiusSquared = radius * radius;
    const float* m = viewProjection.constData();
    for (std::uint64_t i = 0; i < model.vertices.size(); ++i) {
        const float* p = model.vertices[std::size_t(i)].position;
        const float py = p[1] * heightScale;
        // Column-major: the same products QMatrix4x4 * QVector4D forms.
        const float cx = m[0] * p[0] + m[4] * py + m[8] * p[2] + m[12];
        const float cy = m[1] * p[0] + m[5] * py + m[9] * p[2] + m[13];
        const float cz = m[2] * p[0] + m[6] * py + m[10] * p[2] + m[14];
        const float cw = m[3] * p[0] + m[7] * py + m[11] * p[2] + m[15];
        if (!(cw > 1e-7f) || cz < 0.0f || cz > cw || std::abs(cx) > cw || std::abs(cy) > cw)
            continue;
        const double wx = (double(cx) / cw + 1.0) * width / 2.0;
        const double wy = (double(cy) / cw + 1.0) * height / 2.0;
        const double d2 = (wx - x) * (wx - x) + (wy - y) * (wy - y);
        if (!(d2 <= radiusSquared))
            continue;
        candidates.push_back({i, wx, wy, cz / cw, d2});
    }
    const auto order = [](const PointPickCandidate& a, const PointPickCandidate& b) {
        return std::tie(a.squaredDistance, a.depth, a.vertex) < std::tie(b.squaredDistance, b.depth, b.vertex);
    };
    if (candidates.size() > pointPickCandidateLimit) {
        std::partial_sort(candidates.begin(), candidates.begin() + pointPickCandidateLimit, candidates.end(), order);
        candidates.resize(pointPickCandidateLimit);
    } else {
        std::sort(candidates.begin(), candidates.end(), order);
    }
    return candidates;
}

bool tileOccludesSegment(const PlacedModel& model, QVector3D a, QVector3D b, float heightScale, double minimum,
                         const TileFeatureStyle& style, const PickPixelProjection& view,
                         std::optional<std::uint64_t> triangle)
{
    if (!model.materials)
        return false;
    const PickVector start{a.x(), a.y(), a.z()};
    const PickVector d = pickSub({b.x(), b.y(), b.z()}, start);
    const double length = std::sqrt(pickDot(d, d));
    if (!(length > 1e-9))
        return false;
    const PickVector direction{d.x / length, d.y / length, d.z / length};
    const double end = length - std::max(length * 1e-5, 1e-6);
    const bool tileTable = !model.tileContents.empty();
    const std::uint64_t vertexCount = model.vertices.size();
    const ModelMaterials& materials = *model.materials;
    for (const ModelMaterialRange& batch : materials.ranges) {
        const ModelMaterialInstance& material = materials.instances.at(batch.materialIndex);
        const int flags = pickFlagBits(material.flags);
        if ((flags & ModelMaterialInstance::PointMaterial) || ((flags & ModelMaterialInstance::Blended) && !tileTable))
            continue;
        const bool doubleSided = (flags & ModelMaterialInstance::DoubleSided) != 0;
        const bool reversed = (flags & ModelMaterialInstance::Mirrored) != 0;
        const std::uint64_t first = batch.firstVertex;
        const std::uint64_t batchEnd = first + std::uint64_t(batch.vertexCount);
        for (std::uint64_t t = first; t + 2 < batchEnd && t + 2 < vertexCount; t += 3) {
            if (triangle && t / 3 != *triangle)
                continue;
            if (!tileTriangleStyle(model, std::size_t(t), style).visible)
                continue;
            const PickVector p0 = pickVertex(model.vertices[std::size_t(t)], heightScale);
            const PickVector e1 = pickSub(pickVertex(model.vertices[std::size_t(t + 1)], heightScale), p0);
            const PickVector e2 = pickSub(pickVertex(model.vertices[std::size_t(t + 2)], heightScale), p0);
            const bool facing = (pickDot(direction, pickCross(e1, e2)) < 0.0) != reversed;
            if (!facing && !doubleSided)
                continue;
            const PickVector p = pickCross(direction, e2);
            const double det = pickDot(e1, p);
            if (std::abs(det) < 1e-15)
                continue;
            const PickVector s = pickSub(start, p0);
            const double u = pickDot(s, p) / det;
            if (u < 0.0 || u > 1.0)
                continue;
            const PickVector q = pickCross(s, e1);
            const double v = pickDot(direction, q) / det;
            if (v < 0.0 || u + v > 1.0)
                continue;
            const double distance = pickDot(e2, q) / det;
            if (!(distance >= minimum) || !(distance < end))
                continue;
            if (triangle)
                return true;
            if (acceptMaterialHit(model, material, t, u, v, &view, heightScale))
                return true;
        }
    }
    return false;
}

} // namespace Vantrel3D
