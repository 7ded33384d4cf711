#pragma once

// Draw chunks of one prepared vector layer: runs of at most 3072 vertices
// that follow the CPU pages, each with its box in metres, and a
// bounding-volume index over the boxes that answers which chunks can be on
// screen. GUI thread only.

#include "globe/tiles/Vec3.h"
#include "globe/vector/VectorMeshInstances.h"

#include "vantrel.globe_export.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D {
class Geometry3DIndex;
}

namespace Vantrel3D::GlobeRuntime {

class VANTREL_GLOBE_EXPORT VectorDrawChunks {
public:
    using Vertex = GlobeRenderVertex<GlobeVectorVertexTag>;
    using Mesh = GlobeRenderMesh<Vertex, Vec3>;
    using Point = std::array<double, 3>;
    // (a, b, c, d): a·x + b·y + c·z + d >= 0 is inside.
    using Plane = std::array<double, 4>;

    static constexpr std::uint32_t maxChunkVertices = 3072;
    static constexpr double earthRadiusMetres = 6378137.0;

    struct Chunk {
        std::uint32_t firstVertex = 0;
        std::uint32_t vertexCount = 0;
    };

    VectorDrawChunks();
    ~VectorDrawChunks();
    VectorDrawChunks(const VectorDrawChunks&) = delete;
    VectorDrawChunks& operator=(const VectorDrawChunks&) = delete;

    // Adds one draped vertex; `startChunk` opens a new chunk.
    void addVertex(const Vertex& vertex, const Vec3& origin, bool startChunk);
    // Adds the six corners of a capsule; `opensPageRow` when it starts a page.
    void addCapsule(const std::array<Vertex, 6>& corners, const Vec3& origin, bool opensPageRow);
    // Replaces the index by one over the current chunk boxes; errors of the
    // index pass through and leave the previous index.
    void buildIndex();
    // Chunks that can be on screen: every chunk without an index.
    std::vector<std::uint64_t> visibleChunks(const std::array<Plane, 6>& planes, const Vec3& camera,
        float size1, float size2, double devicePixelRatio, int imageHeight) const;

    // Metres a line may reach beyond its box at `distance` metres: one pixel
    // under a 45 degree field of view, times half the widest screen size plus
    // one pixel, times `extent`, plus 2 m.
    static double cullMargin(double distance, float size1, float size2, double devicePixelRatio, int imageHeight,
        double extent);
    // Screen extent factor of a vertex by its primitive kind.
    static double screenExtent(const Vertex& vertex);
    // Whether a prepared overlay of `a` can be reused whole for `b`.
    static bool meshesEquivalent(const Mesh& a, const Mesh& b);

    std::vector<Chunk> chunks;
    std::uint32_t totalVertices = 0;
    double maxExtent = 1.0;
    Point boundsMin{};
    Point boundsMax{};
    std::vector<Point> chunkMin;
    std::vector<Point> chunkMax;
    std::unique_ptr<Geometry3DIndex> index;
};

} // namespace Vantrel3D::GlobeRuntime
