#pragma once

#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VectorSourceCurrent.h"

#include <cstdint>

namespace Vantrel3D {

// A scene vertex by mesh index: vector vertices come from the retained copy
// while it is current, so that a scene whose main array was released still
// converts. Null when neither holds the index.
class SceneVertexLookup {
public:
    explicit SceneVertexLookup(const TerrainMesh& mesh)
        : m_mesh(mesh)
        , m_source(vectorSourceCurrent(mesh) ? mesh.vectorSource.get() : nullptr)
    {
    }

    bool retainedCurrent() const { return m_source != nullptr; }

    const TerrainVertex* find(std::uint64_t index) const
    {
        if (m_source && index >= m_mesh.firstVectorVertex) {
            const std::uint64_t local = index - m_mesh.firstVectorVertex;
            return local < m_source->vertices.size() ? &m_source->vertices[local] : nullptr;
        }
        return index < m_mesh.vertices.size() ? &m_mesh.vertices[index] : nullptr;
    }

private:
    const TerrainMesh& m_mesh;
    const TerrainVectorSource* m_source;
};

} // namespace Vantrel3D
