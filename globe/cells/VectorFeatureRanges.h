#pragma once

// The vertex ranges of one feature in a mesh, clipped to its vertices:
// records may run past the end of a mesh that was cut or is still loading.

#include "globe/vector/VectorImportResult.h"

#include <QString>

#include <algorithm>
#include <cstdint>

namespace Vantrel3D::GlobeRuntime {

// Calls `visit(first, last)` for every record of `featureKey` that starts
// inside the mesh, `last` cut to the vertex count.
template <class Visit>
void forEachFeatureRange(const VectorRenderMesh& mesh, const QString& featureKey, Visit&& visit)
{
    const std::uint64_t available = mesh.vertices.vertexCount;
    for (const VectorRenderMesh::FeatureRecord& record : mesh.features) {
        if (record.featureKey != featureKey || record.firstVertex >= available) {
            continue;
        }
        visit(std::uint64_t(record.firstVertex),
            std::min<std::uint64_t>(std::uint64_t(record.firstVertex) + record.vertexCount, available));
    }
}

} // namespace Vantrel3D::GlobeRuntime
