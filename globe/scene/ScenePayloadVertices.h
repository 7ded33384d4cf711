#pragma once

// Writing vertices of a payload's array in place, through its copy-on-write
// access, one chunk at a time.

#include "globe/cells/SceneMeshInstances.h"
#include "globe/scene/GlobeScenePayload.h"

#include <QColor>

#include <algorithm>
#include <array>
#include <cstdint>

namespace Vantrel3D::GlobeRuntime {

// Calls `write(vertex, index)` for the vertices [first, first + count).
template <class Write>
void writeSceneVertices(SharedVertexArray<GlobeRenderVertex<GlobeSceneVertexTag>>& array, std::uint64_t first,
                        std::uint64_t count, Write&& write)
{
    using Array = SharedVertexArray<GlobeRenderVertex<GlobeSceneVertexTag>>;
    const std::uint64_t end = first + count;
    for (std::uint64_t position = first; position < end;) {
        const qsizetype index = array.chunkIndexForVertex(position);
        auto& block = array.mutableChunk(index);
        const typename Array::Chunk& chunk = array.chunks[index];
        const std::uint64_t inChunk = position - chunk.firstVertex;
        const std::uint64_t span = std::min(Array::chunkLength(chunk) - inChunk, end - position);
        for (std::uint64_t i = 0; i < span; ++i)
            write(block.records[static_cast<std::size_t>(chunk.blockOffset + inChunk + i)], position + i);
        position += span;
    }
}

// Paints the red, green and blue bytes of [first, first + count) with
// `color`; alpha keeps what the conversion set.
inline void paintSceneVertices(SharedVertexArray<GlobeRenderVertex<GlobeSceneVertexTag>>& array,
                               std::uint64_t first, std::uint64_t count, const QColor& color)
{
    const std::array<std::uint8_t, 3> bytes{unitFloatToByte(float(color.redF())),
                                            unitFloatToByte(float(color.greenF())),
                                            unitFloatToByte(float(color.blueF()))};
    writeSceneVertices(array, first, count, [&](GlobeRenderVertex<GlobeSceneVertexTag>& vertex, std::uint64_t) {
        std::copy(bytes.begin(), bytes.end(), vertex.color.begin());
    });
}

} // namespace Vantrel3D::GlobeRuntime
