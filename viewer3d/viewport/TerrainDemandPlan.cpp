#include "viewer3d/viewport/TerrainDemandPlan.h"

#include "viewer3d/imagery/ImageryGeometry.h"
#include "viewer3d/scene/TerrainFallbackPlan.h"
#include "viewer3d/scene/TerrainLodPaging.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/ProjectedNodeError.h"

#include <QVector4D>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kDemandVertexBytes = sizeof(TerrainVertex);
constexpr std::uint64_t kMaxDemandCandidates = 4096;

bool demandBefore(const TerrainPacketDemand& a, const TerrainPacketDemand& b)
{
    if (a.screenDistance != b.screenDistance)
        return a.screenDistance < b.screenDistance;
    if (a.nodeIndex != b.nodeIndex)
        return a.nodeIndex < b.nodeIndex;
    return a.first < b.first;
}

double screenDistance(const TerrainLodNode& node, const QMatrix4x4& m, float heightScale, QSize size)
{
    const double cx = (double(node.boundsMin[0]) + double(node.boundsMax[0])) / 2.0;
    const double cy = (double(node.boundsMin[1]) + double(node.boundsMax[1])) / 2.0 * double(heightScale);
    const double cz = (double(node.boundsMin[2]) + double(node.boundsMax[2])) / 2.0;
    const auto dot = [&](int row) {
        return double(m(row, 0)) * cx + double(m(row, 1)) * cy + double(m(row, 2)) * cz + double(m(row, 3));
    };
    const double w = dot(3);
    if (!(w > 1e-8))
        return 0.0;
    return std::hypot(double(size.width()) * dot(0) / w, double(size.height()) * dot(1) / w);
}

// One planning run: the inputs, the fallback map and the plan being built.
struct DemandWalk {
    const TerrainMesh& mesh;
    const QMatrix4x4& viewProjection;
    QSize viewportSize;
    float heightScale;
    float threshold;
    std::uint64_t maxCandidates;
    std::uint64_t budget;
    const std::function<void()>& checkpoint;
    const TerrainDemandPredicate& known;
    const TerrainDemandPredicate& accept;
    const TerrainDemandPredicate& fits;
    FrustumPlanes planes{};
    std::vector<double> errors;
    std::vector<std::int64_t> fallback;
    TerrainDemandPlan plan;

    void check() const
    {
        if (checkpoint)
            checkpoint();
    }

    void offer(const TerrainPacketDemand& d)
    {
        ++plan.considered;
        if (known && known(d)) {
            ++plan.known;
            return;
        }
        const std::size_t arraySize = d.kind == 0 ? mesh.vertices.size() : mesh.lodVertices.size();
        const bool local = std::uint64_t(d.first) + d.count <= arraySize;
        if (!local && !(accept && accept(d)))
            return;
        if (maxCandidates == 0 || std::uint64_t(d.count) * kDemandVertexBytes > budget)
            return;
        if (fits && !fits(d))
            return;
        std::vector<TerrainPacketDemand>& list = plan.candidates;
        const auto at = std::lower_bound(list.begin(), list.end(), d, demandBefore);
        if (list.size() >= maxCandidates && at == list.end())
            return;
        list.insert(at, d);
        if (list.size() > maxCandidates)
            list.pop_back();
    }

    void emitRange(std::int32_t index, std::uint32_t kind, float weight)
    {
        const TerrainLodNode& node = mesh.lodNodes[std::size_t(index)];
        if (node.window.isEmpty())
            throw std::runtime_error("Terrain demand missing cell extent");
        std::uint32_t first = node.firstVertex;
        std::uint32_t count = node.vertexCount;
        std::uint64_t limit;
        if (kind == 0) {
            limit = mesh.firstVectorVertex != 0 ? mesh.firstVectorVertex : terrainVertexCount(mesh);
        } else {
            first = kind == 2 ? node.coarseFirst : node.morphFirst;
            count = kind == 2 ? node.coarseCount : node.morphCount;
            limit = mesh.lodResidentCount ? *mesh.lodResidentCount : mesh.lodVertices.size();
        }
        if (count == 0 || std::uint64_t(first) + count > limit)
            throw std::runtime_error("Terrain demand invalid vertex range");

        TerrainPacketDemand d;
        d.identity = mesh.revision;
        d.nodeIndex = index;
        d.rect = node.window;
        d.kind = kind;
        d.first = first;
        d.count = count;
        d.weight = kind == 0 ? 0.0f : weight;
        d.screenDistance = screenDistance(node, viewProjection, heightScale, viewportSize);

        if (kind != 1 && fallback[std::size_t(index)] >= 0) {
            const TerrainFallbackEntry& entry = mesh.fallbackPlan->entries[std::size_t(fallback[std::size_t(index)])];
            if (entry.first == first && entry.count == count && (entry.coarse != 0) == (kind == 2)) {
                ++plan.considered;
                ++plan.known;
                return;
            }
        }
        if (!terrainLodRangePaged(kind, count)) {
            offer(d);
            return;
        }
        for (std::uint64_t start = 0; start < count; start += terrainLodPageVertices) {
            TerrainPacketDemand page = d;
            page.first = std::uint32_t(first + start);
            page.count = std::uint32_t(std::min<std::uint64_t>(terrainLodPageVertices, count - start));
            offer(page);
        }
    }

    // Depth first from one root, children in slot order; a child must come
    // before its parent, which also keeps a malformed hierarchy from looping.
    void walk(std::int32_t root)
    {
        std::vector<std::int32_t> pending{root};
        while (!pending.empty()) {
            const std::int32_t n = pending.back();
            pending.pop_back();
            check();
            const TerrainLodNode& node = mesh.lodNodes[std::size_t(n)];
            VertexRangeBounds box;
            std::copy(node.boundsMin, node.boundsMin + 3, box.min);
            std::copy(node.boundsMax, node.boundsMax + 3, box.max);
            box.valid = true;
            if (!frustumIntersectsBox(planes, box))
                continue;
            const float weight = terrainLodWeight(errors[std::size_t(n)], threshold);
            if (weight > 0.0f) {
                emitRange(n, weight >= 1.0f ? 2 : 1, weight);
                continue;
            }
            if (node.hasChildren) {
                for (int slot = 3; slot >= 0; --slot) {
                    const std::int32_t child = node.children[slot];
                    if (child >= 0 && child < n)
                        pending.push_back(child);
                }
                continue;
            }
            emitRange(n, 0, 0.0f);
        }
    }
};

} // namespace

TerrainDemandKey terrainDemandKey(const TerrainPacketDemand& d)
{
    return {d.nodeIndex, std::int32_t(d.kind), d.rect.x(), d.rect.y(), d.rect.width(), d.rect.height(), d.first,
            d.count};
}

float terrainLodWeight(double error, float threshold)
{
    if (!(threshold > 0.0f) || !std::isfinite(error))
        return 0.0f;
    const double t = double(threshold);
    const double s = std::clamp((t - error) / (t / 3.0), 0.0, 1.0);
    return float(s * s * (3.0 - 2.0 * s));
}

TerrainDemandPlan planTerrainDemand(const TerrainMesh& mesh, const QMatrix4x4& viewProjection, QSize viewportSize,
                                    float heightScale, float lodThreshold, bool roadsShown, bool buildingsShown,
                                    std::uint64_t maxCandidates, std::uint64_t budgetBytes,
                                    const std::function<void()>& checkpoint, const TerrainDemandPredicate& known,
                                    bool fallbackRanges, const TerrainDemandPredicate& accept,
                                    const TerrainDemandPredicate& fits)
{
    if (viewportSize.width() < 1 || viewportSize.height() < 1 || !std::isfinite(heightScale) || heightScale < 0.0f
        || !std::isfinite(lodThreshold) || lodThreshold < 0.0f || maxCandidates > kMaxDemandCandidates)
        throw std::runtime_error("Invalid terrain demand parameters");
    const float* m = viewProjection.constData();
    if (!std::all_of(m, m + 16, [](float v) { return std::isfinite(v); }))
        throw std::runtime_error("Invalid terrain demand camera");

    DemandWalk walk{mesh,  viewProjection, viewportSize, heightScale, lodThreshold, maxCandidates, budgetBytes,
                    checkpoint, known, accept, fits, {}, {}, {}, {}};
    walk.check();
    const std::vector<TerrainLodNode>& nodes = mesh.lodNodes;
    if (nodes.empty())
        return walk.plan;
    if (mesh.revision == 0)
        throw std::runtime_error("Terrain demand requires a packet revision");

    walk.planes = frustumPlanes(viewProjection, heightScale);
    walk.errors = projectedNodeErrors(mesh, viewProjection, heightScale, viewportSize, roadsShown, buildingsShown);
    walk.fallback.assign(nodes.size(), -1);
    const TerrainFallbackPlan* fallback = mesh.fallbackPlan.get();
    if (fallbackRanges && fallback && fallback->revision == mesh.revision) {
        for (std::size_t i = 0; i < fallback->entries.size(); ++i) {
            const std::int32_t node = fallback->entries[i].node;
            if (node >= 0 && std::size_t(node) < nodes.size())
                walk.fallback[std::size_t(node)] = std::int64_t(i);
        }
    }

    if (!mesh.lodIndices.empty()) {
        for (const std::uint32_t root : mesh.lodIndices) {
            if (root < nodes.size())
                walk.walk(std::int32_t(root));
        }
    } else {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (!nodes[i].hasChildren)
                walk.walk(std::int32_t(i));
        }
    }

    TerrainDemandPlan& plan = walk.plan;
    std::vector<TerrainPacketDemand> kept;
    kept.reserve(plan.candidates.size());
    for (const TerrainPacketDemand& d : plan.candidates) {
        const std::uint64_t bytes = std::uint64_t(d.count) * kDemandVertexBytes;
        if (bytes <= budgetBytes - plan.reservedBytes) {
            plan.reservedBytes += bytes;
            kept.push_back(d);
        }
    }
    plan.candidates = std::move(kept);
    const std::uint64_t settled = std::uint64_t(plan.candidates.size()) + plan.known;
    plan.deferred = plan.considered > settled ? plan.considered - settled : 0;
    walk.check();
    return std::move(walk.plan);
}

} // namespace Vantrel3D
