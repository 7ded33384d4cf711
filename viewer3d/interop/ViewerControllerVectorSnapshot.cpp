// The displayed scene's vector content handed out as a snapshot.
#include "viewer3d/interop/ViewerController.h"

#include "viewer3d/interop/SceneVectorSnapshot.h"
#include "viewer3d/interop/ViewerControllerImpl.h"

namespace Vantrel3D {

std::unique_ptr<SceneVectorSnapshot> ViewerController::vectorSnapshot(std::uint64_t maxVectorVertices) const
{
    const VulkanViewport& window = viewport();
    return makeSceneVectorSnapshot(window.scene.mesh, window.presentation.filterMask, maxVectorVertices);
}

} // namespace Vantrel3D
