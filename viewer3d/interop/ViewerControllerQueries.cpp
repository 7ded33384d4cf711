// Background vector queries over the displayed scene.
#include "viewer3d/interop/ViewerController.h"

#include "viewer3d/interop/SceneQueryPreparation.h"
#include "viewer3d/interop/ViewerControllerImpl.h"

#include <utility>

namespace Vantrel3D {

std::unique_ptr<SceneQueryPreparation> ViewerController::prepareVectorQuery(std::vector<std::uint8_t> filter,
                                                                            std::uint64_t additionalReservedBytes)
{
    const VulkanViewport& window = viewport();
    return std::unique_ptr<SceneQueryPreparation>(
        new SceneQueryPreparation(window.scene.mesh, std::move(filter), additionalReservedBytes));
}

} // namespace Vantrel3D
