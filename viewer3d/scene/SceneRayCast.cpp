#include "viewer3d/scene/SceneRayCast.h"

#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VisibilityIndex.h"
#include "viewer3d/scene/VectorSourceCurrent.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kNoVertex = std::numeric_limits<std::uint64_t>::max();

// Terrain vertex count; an empty count stands for the whole array.
std::uint64_t rayTerrainCount(const TerrainMesh& mesh)
{
    return mesh.firstVectorVertex != 0 ? mesh.firstVectorVertex : mesh.vertices.size();
}

struct SceneRayCaster {
    const TerrainMesh& mesh;
    std::uint64_t terrain = 0;
    std::uint64_t roadEnd = 0;
    const std::vector<Vec3f>* packed = nullptr;
    const TerrainVectorSource* vectorSource = nullptr;
    std::uint64_t limit = 0;
    bool roads = false;
    bool buildings = false;
    const std::vector<std::uint8_t>* mask = nullptr;
    SceneRayStatistics* statistics = nullptr;
    double heightScale = 1.0;
    double origin[3] = {0.0, 0.0, 0.0};
    double direction[3] = {0.0, 0.0, 0.0};
    double minDistance = 0.0;
    double best = 0.0;
    bool hit = false;
    std::uint64_t bestVertex = kNoVertex;

    const float* position(std::uint64_t i) const
    {
        if (i < terrain && packed)
            return &(*packed)[i].x;
        if (i >= terrain && vectorSource) {
            const std::uint64_t local = i - terrain;
            return local < vectorSource->vertices.size() ? vectorSource->vertices[local].position : nullptr;
        }
        return i < mesh.vertices.size() ? mesh.vertices[i].position : nullptr;
    }

    // Index of the draw range holding vertex i, scanning forward from cursor.
    bool maskHides(std::uint64_t i, std::size_t& cursor) const
    {
        const std::vector<FeatureDrawRange>& ranges = mesh.featureRanges;
        while (cursor < ranges.size() && ranges[cursor].firstVertex + ranges[cursor].vertexCount <= i)
            ++cursor;
        return cursor < ranges.size() && ranges[cursor].firstVertex <= i && cursor < mask->size()
            && (*mask)[cursor] == 0;
    }

    void testTriangle(std::uint64_t i, const float* a, const float* b, const float* c)
    {
        const double p0[3] = {a[0], a[1] * heightScale, a[2]};
        const double e1[3] = {b[0] - p0[0], b[1] * heightScale - p0[1], b[2] - p0[2]};
        const double e2[3] = {c[0] - p0[0], c[1] * heightScale - p0[1], c[2] - p0[2]};
        const double* d = direction;
        const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
        const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        if (!(std::abs(det) >= 1e-22))
            return;
        const double s[3] = {origin[0] - p0[0], origin[1] - p0[1], origin[2] - p0[2]};
        const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
        if (!(u >= -1e-8 && u <= 1.00000001))
            return;
        const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
        const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
        if (!(v >= -1e-8 && u + v <= 1.00000001))
            return;
        const double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
        if (!(t >= minDistance))
            return;
        if (t < best || (hit && t == best && i < bestVertex)) {
            best = t;
            bestVertex = i;
            hit = true;
        }
    }

    void testRange(std::uint64_t first, std::uint64_t count)
    {
        if (statistics)
            ++statistics->leafRangesTested;
        if (count < 3)
            return;
        const bool masked = mask && !mask->empty();
        std::size_t cursor = 0;
        if (masked && first + count > terrain) {
            const std::vector<FeatureDrawRange>& ranges = mesh.featureRanges;
            cursor = static_cast<std::size_t>(
                std::partition_point(ranges.begin(), ranges.end(),
                                     [first](const FeatureDrawRange& r) { return r.firstVertex + r.vertexCount <= first; })
                - ranges.begin());
        }
        const std::uint64_t end = first + count;
        for (std::uint64_t i = first; i + 2 < end; i += 3) {
            if (i + 2 >= limit)
                break;
            if (i >= terrain) {
                if (i < roadEnd ? !roads : !buildings)
                    continue;
                if (masked && maskHides(i, cursor))
                    continue;
            }
            const float* a = position(i);
            const float* b = position(i + 1);
            const float* c = position(i + 2);
            if (!a || !b || !c)
                continue;
            if (statistics)
                ++statistics->trianglesTested;
            testTriangle(i, a, b, c);
        }
    }

    // Slab test of a node box (unexaggerated heights) against [minDistance, best].
    bool boxMet(const BoundsNode& node) const
    {
        double start = minDistance;
        double end = best;
        for (int k = 0; k < 3; ++k) {
            const double o = k == 1 ? origin[1] / heightScale : origin[k];
            const double d = k == 1 ? direction[1] / heightScale : direction[k];
            const double eps = (std::max(std::abs(double(node.min[k])), std::abs(double(node.max[k]))) + 1.0) * 1e-5;
            const double low = node.min[k] - eps;
            const double high = node.max[k] + eps;
            if (d != 0.0) {
                const double t1 = (low - o) / d;
                const double t2 = (high - o) / d;
                start = std::max(start, std::min(t1, t2));
                end = std::min(end, std::max(t1, t2));
            } else if (o < low || o > high) {
                return false;
            }
            if (!(start <= end))
                return false;
        }
        return true;
    }

    // Depth first, first child before second; children always follow their
    // parent, which also keeps a damaged tree from looping.
    void walk(const std::vector<BoundsNode>& nodes)
    {
        std::vector<std::int32_t> stack{0};
        while (!stack.empty()) {
            const std::int32_t n = stack.back();
            stack.pop_back();
            const BoundsNode& node = nodes[static_cast<std::size_t>(n)];
            if (node.valid && !boxMet(node))
                continue;
            if (node.left < 0) {
                testRange(node.first, node.count);
                continue;
            }
            for (const std::int32_t child : {node.right, node.left}) {
                if (child > n && static_cast<std::size_t>(child) < nodes.size())
                    stack.push_back(child);
            }
        }
    }
};

} // namespace

const TerrainVertex* meshVertexAt(const TerrainMesh& mesh, std::uint64_t index)
{
    const std::uint64_t terrain = rayTerrainCount(mesh);
    if (index >= terrain && vectorSourceCurrent(mesh)) {
        const std::uint64_t local = index - terrain;
        const std::vector<TerrainVertex>& vertices = mesh.vectorSource->vertices;
        return local < vertices.size() ? &vertices[local] : nullptr;
    }
    return index < mesh.vertices.size() ? &mesh.vertices[index] : nullptr;
}

bool castSceneRay(const TerrainMesh& mesh, QVector3D origin, QVector3D direction, float heightScale, bool roads,
                  bool buildings, double minDistance, double maxDistance, QVector3D* hitPoint,
                  std::uint64_t* hitVertex, const std::vector<std::uint8_t>* mask, SceneRayStatistics* statistics,
                  bool useAcceleration, const TerrainClearance& queries)
{
    if (hitVertex)
        *hitVertex = kNoVertex;
    if (statistics)
        *statistics = SceneRayStatistics{};
    const double d[3] = {direction.x(), direction.y(), direction.z()};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(length > 0.0) || !std::isfinite(length) || !(heightScale > 0.0f))
        return false;

    SceneRayCaster caster{mesh};
    caster.terrain = rayTerrainCount(mesh);
    caster.roadEnd = caster.terrain + mesh.roadVertexCount;
    if (!queries.positions.empty() && queries.positions.size() == caster.terrain)
        caster.packed = &queries.positions;
    const bool vectorCurrent = vectorSourceCurrent(mesh);
    if (vectorCurrent)
        caster.vectorSource = mesh.vectorSource.get();
    caster.limit = std::max<std::uint64_t>(
        {mesh.vertices.size(), caster.packed ? caster.terrain : 0,
         vectorCurrent ? caster.terrain + mesh.roadVertexCount + mesh.buildingVertexCount : 0});
    caster.roads = roads;
    caster.buildings = buildings;
    caster.mask = mask;
    caster.statistics = statistics;
    caster.heightScale = heightScale;
    caster.origin[0] = origin.x();
    caster.origin[1] = origin.y();
    caster.origin[2] = origin.z();
    for (int k = 0; k < 3; ++k)
        caster.direction[k] = d[k] / length;
    caster.minDistance = minDistance;
    caster.best = maxDistance;

    const std::shared_ptr<VisibilityIndex> index = useAcceleration ? currentVisibilityIndex(mesh) : nullptr;
    if (index && !index->nodes.empty()) {
        if (statistics)
            statistics->accelerated = true;
        caster.walk(index->nodes);
    } else if (useAcceleration && caster.packed && !queries.nodes.empty()) {
        if (statistics)
            statistics->accelerated = true;
        caster.walk(queries.nodes);
        if (caster.limit > caster.terrain)
            caster.testRange(caster.terrain, (caster.limit - caster.terrain) / 3 * 3);
    } else {
        caster.testRange(0, caster.limit / 3 * 3);
    }

    if (!caster.hit)
        return false;
    if (hitVertex)
        *hitVertex = caster.bestVertex;
    if (hitPoint) {
        *hitPoint = QVector3D(static_cast<float>(caster.origin[0] + caster.best * caster.direction[0]),
                              static_cast<float>(caster.origin[1] + caster.best * caster.direction[1]),
                              static_cast<float>(caster.origin[2] + caster.best * caster.direction[2]));
    }
    return true;
}

} // namespace Vantrel3D
