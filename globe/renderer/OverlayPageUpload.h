#pragma once

// What one vector page becomes in its GPU buffer: a 56-byte record per line
// segment when every six-vertex group of the page is a capsule, else the
// 28-byte prepared vertices. CPU only, so both forms can be checked without
// a device.

#include "globe/renderer/VectorCpuPages.h"

#include "vantrel.globe_export.h"

#include <cstdint>

namespace Vantrel3D::GlobeRuntime {

class VANTREL_GLOBE_EXPORT OverlayPageUpload {
public:
    using Page = VectorCpuPages::Page;
    using Vertex = VectorCpuPages::Vertex;

    static constexpr std::uint64_t vertexBytes = 28;
    static constexpr std::uint64_t capsuleBytes = 56;
    static constexpr std::uint64_t capsuleVertices = 6;

    // Whether a page planned for `rowVertices` vertices goes up in capsule
    // form: it holds them all, a non-zero multiple of six, and every group
    // of six yields a capsule.
    static bool capsuleCanonical(const Page& page, std::uint64_t rowVertices);
    // Writes one record per group, endpoint A then B; false, with the
    // groups before it written, at the first group that is no capsule.
    static bool writeCapsules(const Page& page, void* destination);
    // Writes the first `count` vertices as drawn. Throws std::out_of_range
    // "Vector CPU page vertex" when the page holds fewer.
    static void writeVertices(const Page& page, std::uint64_t count, void* destination);
    // Same vertex count and the same bytes for every prepared vertex.
    static bool samePage(const Page& a, const Page& b);
};

} // namespace Vantrel3D::GlobeRuntime
