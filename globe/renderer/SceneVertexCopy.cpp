#include "globe/renderer/SceneVertexCopy.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace Vantrel3D::GlobeRuntime {

void copySceneVertices(const SharedVertexArray<SceneVertex>& vertices, SceneVertex* target, std::uint64_t count)
{
    for (const auto& chunk : vertices.chunks) {
        if (chunk.firstVertex >= count) {
            break;
        }
        const std::uint64_t length
            = std::min(SharedVertexArray<SceneVertex>::chunkLength(chunk), count - chunk.firstVertex);
        std::lock_guard<std::mutex> guard(chunk.block->mutex);
        if (!chunk.block->segmentExpanded) {
            std::memcpy(target + chunk.firstVertex, chunk.block->records.data() + chunk.blockOffset,
                std::size_t(length) * sizeof(SceneVertex));
        } else {
            for (std::uint64_t i = 0; i < length; ++i) {
                target[chunk.firstVertex + i] = chunk.block->vertexAt(chunk.blockOffset + i);
            }
        }
    }
}

} // namespace Vantrel3D::GlobeRuntime
