#pragma once

// Vector meshes and their draped pages made in code for the overlay tests:
// plain vertices, and line capsules as six-corner runs, sealed into segment
// records when asked. Draping keeps every vertex where it is.

#include "globe/vector/VectorMeshInstances.h"
#include "globe/renderer/VectorCpuBudget.h"
#include "globe/renderer/VectorCpuPages.h"
#include "globe/renderer/VectorDrawChunks.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Vantrel3D::GlobeRuntime::Testing {

using OverlayVertex = VectorCpuPages::Vertex;
using OverlayMesh = VectorCpuPages::Mesh;

inline OverlayVertex plainOverlayVertex(std::uint64_t i)
{
    OverlayVertex v;
    v.position = {float(i % 101) * 1e-6f, float(i % 53) * 1e-6f, 0.0f};
    v.color = {std::uint8_t(i), 20, 30};
    v.kind = 3;
    return v;
}

inline OverlayMesh plainOverlayMesh(std::uint64_t count, const QString& key = QStringLiteral("points"))
{
    OverlayMesh mesh;
    mesh.meshKey = key;
    for (std::uint64_t i = 0; i < count; ++i) {
        mesh.vertices.appendVertex(plainOverlayVertex(i));
    }
    return mesh;
}

// A segment from a to b (positions relative to the mesh origin), each end
// pointing at the other as the capsule shader expects.
inline SegmentRecord overlaySegment(const std::array<float, 3>& a, const std::array<float, 3>& b,
    std::array<std::uint8_t, 3> colour = {250, 20, 20})
{
    SegmentRecord s;
    s.start.position = a;
    s.end.position = b;
    s.start.color = colour;
    s.end.color = colour;
    s.start.kind = 5;
    s.end.kind = 6;
    for (int k = 0; k < 3; ++k) {
        s.start.offset[std::size_t(k)] = b[std::size_t(k)] - a[std::size_t(k)];
        s.end.offset[std::size_t(k)] = a[std::size_t(k)] - b[std::size_t(k)];
    }
    return s;
}

// `segments` capsules from `segmentAt(i)`, sealed when asked.
inline OverlayMesh capsuleOverlayMesh(std::uint64_t segments, bool sealed,
    const std::function<SegmentRecord(std::uint64_t)>& segmentAt, const QString& key = QStringLiteral("lines"))
{
    OverlayMesh mesh;
    mesh.meshKey = key;
    for (std::uint64_t i = 0; i < segments; ++i) {
        const SegmentRecord s = segmentAt(i);
        for (std::size_t c = 0; c < 6; ++c) {
            mesh.vertices.appendVertex(s.corner(c));
        }
    }
    if (sealed) {
        mesh.vertices.compact({}, 0, mesh.vertices.chunks.size());
    }
    return mesh;
}

// Short segments along x, one per 6 vertices.
inline SegmentRecord smallSegment(std::uint64_t i)
{
    const float x = float(i % 97) * 1e-6f;
    return overlaySegment({x, 0.0f, 0.0f}, {x + 1e-6f, 1e-6f, 0.0f});
}

// Pages of `mesh` draped in place; with `withSource` the mesh's array is
// kept and sealed capsules give compact pages.
inline VectorCpuPages drapedPages(const OverlayMesh& mesh, bool withSource, std::shared_ptr<VectorCpuBudget> budget)
{
    VectorCpuPages pages;
    pages.configurePages(mesh, withSource);
    const std::uint64_t count = mesh.vertices.vertexCount;
    for (std::uint64_t i = 0; i < count; ++i) {
        pages.appendPreparedVertex(mesh.vertices.vertexAt(i), count, budget, ~std::uint64_t(0));
    }
    return pages;
}

// Draw chunks that follow the pages of `mesh`, with their index.
inline std::shared_ptr<VectorDrawChunks> drawChunks(const OverlayMesh& mesh, const VectorCpuPages& pages)
{
    auto chunks = std::make_shared<VectorDrawChunks>();
    for (const VectorPageEntry& row : pages.table) {
        for (std::uint64_t i = 0; i < row.vertexCount; ++i) {
            chunks->addVertex(mesh.vertices.vertexAt(row.firstVertex + i), mesh.origin, i == 0);
        }
    }
    chunks->buildIndex();
    return chunks;
}

} // namespace Vantrel3D::GlobeRuntime::Testing
