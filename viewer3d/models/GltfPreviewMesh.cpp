#include "viewer3d/models/GltfPreviewMesh.h"

#include <algorithm>
#include <stdexcept>

namespace Vantrel3D {

TerrainMesh gltfPreviewMesh(const GltfModel& model)
{
    if (model.vertices.empty())
        throw std::runtime_error("Model is empty.");
    float extent = 0.0f;
    float centre[3];
    for (int a = 0; a < 3; ++a) {
        extent = std::max(extent, model.boundsMax[a] - model.boundsMin[a]);
        centre[a] = (model.boundsMin[a] + model.boundsMax[a]) * 0.5f;
    }
    if (!(extent > 0.0f))
        throw std::runtime_error("Model bounds are empty.");
    TerrainMesh mesh;
    mesh.vertices = model.vertices;
    // The explicit vertex count of a preview mesh.
    mesh.residentCount = mesh.vertices.size();
    for (TerrainVertex& v : mesh.vertices)
        for (int a = 0; a < 3; ++a)
            v.position[a] = 2.0f * (v.position[a] - centre[a]) / extent;
    return mesh;
}

} // namespace Vantrel3D
