// Vertex counts of the displayed scene's roads and buildings and of the
// handle's placed model.
#include "viewer3d/interop/Vantrel3D.h"

#include "viewer3d/interop/Vantrel3DGuard.h"
#include "viewer3d/interop/Vantrel3DHost.h"
#include "viewer3d/models/PlacedModel.h"

#include <cstdint>
#include <stdexcept>

using Vantrel3D::Interop::guarded;
using Vantrel3D::Interop::Host;
using Vantrel3D::Interop::requireHost;

namespace {

void requireCountOutput(const std::uint64_t* count, const char* message)
{
    if (!count)
        throw std::invalid_argument(message);
}

} // namespace

extern "C" {

int Vantrel3D_GetRoadVertexCount(void* viewer, uint64_t* count)
{
    return guarded([&] {
        requireCountOutput(count, "Output count is required.");
        *count = requireHost(viewer).controller->sceneGeometryCounts().roadVertices;
        return 1;
    });
}

int Vantrel3D_GetBuildingVertexCount(void* viewer, uint64_t* count)
{
    return guarded([&] {
        requireCountOutput(count, "Output count is required.");
        *count = requireHost(viewer).controller->sceneGeometryCounts().buildingVertices;
        return 1;
    });
}

int Vantrel3D_GetModelVertexCount(void* viewer, uint64_t* count)
{
    return guarded([&] {
        requireCountOutput(count, "Count required.");
        // The handle's own model, whatever the viewer shows.
        const Host& host = requireHost(viewer);
        *count = host.placedModel ? host.placedModel->vertices.size() : 0;
        return 1;
    });
}

} // extern "C"
