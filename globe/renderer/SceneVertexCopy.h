#pragma once

// Copies the vertices of a shared scene vertex array into mapped GPU memory,
// chunk by chunk from the shared blocks: no contiguous copy is made.

#include "globe/cells/SceneMeshInstances.h"

#include <cstdint>

namespace Vantrel3D::GlobeRuntime {

using SceneVertex = GlobeRenderVertex<GlobeSceneVertexTag>;

// Writes the first `count` vertices of `vertices` to `target`, which holds
// at least `count` vertices.
void copySceneVertices(const SharedVertexArray<SceneVertex>& vertices, SceneVertex* target, std::uint64_t count);

} // namespace Vantrel3D::GlobeRuntime
