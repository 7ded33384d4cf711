#include "Viewer3DCameraDisplayCApiFixtures.h"

#include "viewer3d/interop/Vantrel3DHost.h"
#include "viewer3d/models/LasPointCloud.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/models/PointCloudPlacing.h"
#include "viewer3d/models/PointStyle.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <cstring>

namespace {

// Host's type information is not exported, so the sanitizer's vptr check
// cannot see it.
__attribute__((no_sanitize("vptr"))) Vantrel3D::Interop::Host& cameraDisplayHost(void* viewer)
{
    return *static_cast<Vantrel3D::Interop::Host*>(static_cast<QObject*>(viewer));
}

} // namespace

// Member access through Host is checked against its type information too.
extern "C" __attribute__((no_sanitize("vptr"))) int viewer3dTestControllerVertexCounts(void* viewer, uint64_t* roads, uint64_t* buildings)
{
    try {
        const Vantrel3D::SceneGeometryCounts counts = cameraDisplayHost(viewer).controller->sceneGeometryCounts();
        *roads = counts.roadVertices;
        *buildings = counts.buildingVertices;
        return 0;
    } catch (...) {
        return -1;
    }
}

extern "C" __attribute__((no_sanitize("vptr"))) int viewer3dTestShowsPointStyle(void* viewer, int style)
{
    Vantrel3D::Interop::Host& host = cameraDisplayHost(viewer);
    auto* viewport = dynamic_cast<Vantrel3D::VulkanViewport*>(host.viewerWindow.get());
    if (!viewport || !host.pointCloud || !viewport->models.placed.model)
        return 0;
    const std::vector<Vantrel3D::TerrainVertex>& shown = viewport->models.placed.model->vertices;
    const std::vector<Vantrel3D::TerrainVertex> expected
        = Vantrel3D::pointPreview(*host.pointCloud, static_cast<Vantrel3D::PointStyle>(style))->vertices;
    return shown.size() == expected.size()
        && std::memcmp(shown.data(), expected.data(), shown.size() * sizeof(Vantrel3D::TerrainVertex)) == 0;
}
