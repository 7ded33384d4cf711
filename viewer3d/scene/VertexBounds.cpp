#include "viewer3d/scene/VertexBounds.h"

#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VertexChunkBounds.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kChunkVertices = 768;

double boundsSortKey(const VertexRangeBounds& record, int axis)
{
    if (!record.valid)
        return 0.0;
    return static_cast<double>(record.min[axis]) + static_cast<double>(record.max[axis]);
}

struct BoundsHierarchyBuilder {
    std::vector<VertexRangeBounds>& chunks;
    std::vector<BoundsNode>& nodes;
    const std::function<void()>& step;

    std::int32_t build(std::size_t lo, std::size_t hi)
    {
        if (step)
            step();
        const std::size_t index = nodes.size();
        nodes.push_back(BoundsNode{});
        BoundsNode node;
        node.first = chunks[lo].first;
        node.count = chunks[lo].count;
        node.valid = true;
        for (int axis = 0; axis < 3; ++axis) {
            node.min[axis] = chunks[lo].min[axis];
            node.max[axis] = chunks[lo].max[axis];
        }
        for (std::size_t i = lo; i < hi; ++i) {
            const VertexRangeBounds& record = chunks[i];
            for (int axis = 0; axis < 3; ++axis) {
                node.min[axis] = std::min(node.min[axis], record.min[axis]);
                node.max[axis] = std::max(node.max[axis], record.max[axis]);
            }
            node.valid = node.valid && record.valid;
        }
        nodes[index] = node;
        if (hi - lo == 1)
            return static_cast<std::int32_t>(index);

        const float dx = node.max[0] - node.min[0];
        const float dy = node.max[1] - node.min[1];
        const float dz = node.max[2] - node.min[2];
        const int axis = dz > std::max(dx, dy) ? 2 : (dy > dx ? 1 : 0);
        const std::size_t mid = lo + (hi - lo) / 2;
        const auto base = chunks.begin();
        std::nth_element(base + static_cast<std::ptrdiff_t>(lo), base + static_cast<std::ptrdiff_t>(mid),
                         base + static_cast<std::ptrdiff_t>(hi),
                         [axis](const VertexRangeBounds& a, const VertexRangeBounds& b) {
                             const double ka = boundsSortKey(a, axis);
                             const double kb = boundsSortKey(b, axis);
                             if (ka != kb)
                                 return ka < kb;
                             return a.first < b.first;
                         });
        const std::int32_t left = build(lo, mid);
        const std::int32_t right = build(mid, hi);
        nodes[index].left = left;
        nodes[index].right = right;
        return static_cast<std::int32_t>(index);
    }
};

} // namespace

VertexRangeBounds vertexRangeBounds(const TerrainMesh& mesh, std::uint32_t first, std::uint32_t count)
{
    VertexRangeBounds bounds;
    bounds.first = first;
    bounds.count = count;
    const std::uint64_t end = std::uint64_t{first} + count;
    if (count == 0 || end > mesh.vertices.size())
        return bounds;
    constexpr float infinity = std::numeric_limits<float>::infinity();
    for (int axis = 0; axis < 3; ++axis) {
        bounds.min[axis] = infinity;
        bounds.max[axis] = -infinity;
    }
    for (std::uint64_t i = first; i < end; ++i) {
        const float* p = mesh.vertices[i].position;
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            return bounds;
        for (int axis = 0; axis < 3; ++axis) {
            bounds.min[axis] = std::min(bounds.min[axis], p[axis]);
            bounds.max[axis] = std::max(bounds.max[axis], p[axis]);
        }
    }
    bounds.valid = true;
    return bounds;
}

std::uint64_t vertexChunkCount(std::uint64_t n)
{
    return (n / 3 + 255) / 256;
}

std::vector<VertexRangeBounds> vertexChunkBounds(const TerrainMesh& mesh, std::uint64_t n,
                                                 const std::function<void()>& step)
{
    std::vector<VertexRangeBounds> chunks;
    chunks.reserve(vertexChunkCount(n));
    for (std::uint64_t first = 0; first + 2 < n; first += kChunkVertices) {
        const std::uint64_t count = std::min(n - first, kChunkVertices) / 3 * 3;
        if (step)
            step();
        // Terrain and vertex counts are 32-bit throughout the mesh.
        chunks.push_back(vertexRangeBounds(mesh, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count)));
    }
    return chunks;
}

void buildBoundsHierarchy(std::vector<VertexRangeBounds>& chunks, std::vector<BoundsNode>& nodes,
                          const std::function<void()>& step)
{
    nodes.clear();
    if (chunks.empty())
        return;
    nodes.reserve(2 * chunks.size());
    BoundsHierarchyBuilder builder{chunks, nodes, step};
    builder.build(0, chunks.size());
}

} // namespace Vantrel3D

