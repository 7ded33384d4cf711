#pragma once

#include "viewer3d/interop/ViewerController.h"
#include "viewer3d/interop/ViewerNotifications.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QPointer>

#include <memory>

namespace Vantrel3D {

// Shared by the sources of the controller's member groups.
struct ViewerController::Impl {
    // The only strong reference; the bridges in the window's slots hold weak
    // ones.
    std::shared_ptr<Notifications> notifications = std::make_shared<Notifications>();
    // Null once the window is destroyed.
    QPointer<VulkanViewport> window;
};

// The displayed scene's reference when it is `reference` (by pointer), else
// null; scene-bound members answer only for it.
inline const SceneReference* currentSceneReference(const VulkanViewport& viewport,
                                                   const std::shared_ptr<const SceneReference>& reference)
{
    const SceneReference* shown = viewport.scene.mesh.reference.get();
    return reference && reference.get() == shown ? shown : nullptr;
}

} // namespace Vantrel3D
