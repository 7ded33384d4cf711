#include "viewer3d/scene/VectorSourceCurrent.h"

#include "viewer3d/scene/TerrainMesh.h"

namespace Vantrel3D {

bool vectorSourceCurrent(const TerrainMesh& mesh)
{
    const TerrainVectorSource* source = mesh.vectorSource.get();
    return source && source->revision == mesh.revision && source->firstVectorVertex == mesh.firstVectorVertex
        && source->roadVertexCount == mesh.roadVertexCount && source->buildingVertexCount == mesh.buildingVertexCount
        && source->vertices.size() == std::uint64_t(mesh.roadVertexCount) + mesh.buildingVertexCount;
}

} // namespace Vantrel3D
