#pragma once

// The single steps of a vector layer's preparation that need no device:
// the page row of a vertex, draping one vertex with its far end, appending
// a capsule, and comparing two vertex ranges byte for byte.

#include "globe/renderer/VectorCpuPages.h"
#include "globe/renderer/VectorDrape.h"

#include "vantrel.globe_export.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

class VANTREL_GLOBE_EXPORT VectorLayerSteps {
public:
    using Vertex = VectorCpuPages::Vertex;
    using VertexArray = VectorCpuPages::VertexArray;

    // The row of `table` holding mesh vertex `vertex`, by bisection over the
    // rows' first vertices. Throws std::out_of_range "Invalid vertex offset".
    static std::size_t pageRow(const std::vector<VectorPageEntry>& table, std::uint64_t vertex);
    // Whether primitive kind `kind` stores the offset to a far end that is
    // draped with the point.
    static bool hasFarEnd(std::int8_t kind);
    // `vertex` draped: its position, and with `farEnd` the offset from the
    // draped point to its draped far end; everything else is kept.
    static Vertex drapedVertex(
        VectorDrape& drape, const Vec3& origin, const Vertex& vertex, bool farEnd, VectorDrapeJournal*& journal);
    // Appends the six corners of a capsule. Throws std::out_of_range "Vector
    // CPU capsule overflow" when fewer than six vertices of the mesh are left
    // after the prepared ones.
    static void appendCapsule(VectorCpuPages& pages, const std::array<Vertex, 6>& corners,
        std::uint64_t meshVertexCount, const std::shared_ptr<VectorCpuBudget>& budget, std::uint64_t limitBytes);
    // Whether `count` vertices of `a` from `firstA` equal those of `b` from
    // `firstB` byte for byte; false when either range leaves its array.
    static bool sameVertices(const VertexArray& a, std::uint64_t firstA, const VertexArray& b, std::uint64_t firstB,
        std::uint64_t count);
};

} // namespace Vantrel3D::GlobeRuntime
