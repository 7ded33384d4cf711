#pragma once

// The drawable record of a scene layer, shared read-only by the importers,
// the scene budget, picking and the renderer once built.

#include "globe/vector/GlobeRenderMesh.h"
#include "globe/vector/GlobeRenderVertex.h"

#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace Vantrel3D {

// Consecutive vertices drawn with one material.
struct SceneDrawRange {
    std::uint32_t firstVertex = 0;
    std::uint32_t vertexCount = 0;       // a multiple of 3
    std::array<float, 4> textureRegion{}; // atlas pixels x, y, w, h; w 0: untextured
    float alphaFactor = 1.0f;
    float alphaCutoff = -1.0f;           // -1: not alpha-masked
    float materialExtra = 0.0f;          // sampler flags as a whole number
    bool unlit = false;
};

template <class Position>
struct GlobeScenePayload {
    using Vertex = GlobeRenderVertex<GlobeSceneVertexTag>;

    QString key; // page name; empty for whole layers
    GlobeRenderMesh<Vertex, Position> mesh;
    QImage texture; // RGBA8888
    bool classColors = false;
    bool extruded = false;
    std::vector<SceneDrawRange> drawRanges;
};

} // namespace Vantrel3D
