#include "viewer3d/interop/ViewerController.h"

#include "viewer3d/interop/ViewerControllerImpl.h"
#include "viewer3d/interop/ViewerGuiThread.h"

#include <QThread>

#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

void stripAllExpiredBridges(ViewportNotifications& callbacks)
{
    stripExpiredBridges(callbacks.selectionChanged);
    stripExpiredBridges(callbacks.sceneChanged);
    stripExpiredBridges(callbacks.terrainQueryClicked);
}

} // namespace

ViewerController::ViewerController(QWindow* window)
    : m_impl(std::make_unique<Impl>())
{
    requireViewerGuiThread();
    auto* viewport = dynamic_cast<VulkanViewport*>(window);
    if (!viewport || viewport->thread() != QThread::currentThread())
        throw std::logic_error("Expected an SDK viewer window on the GUI thread");
    m_impl->window = viewport;

    // Each bridge wraps what the slot held, including other controllers'
    // bridges: notifications reach the earlier controllers first.
    ViewportNotifications& callbacks = viewport->notifications;
    const std::weak_ptr<Notifications> weak = m_impl->notifications;
    stripExpiredBridges(callbacks.selectionChanged);
    callbacks.selectionChanged = NotificationBridge{std::move(callbacks.selectionChanged), weak, 0};
    stripExpiredBridges(callbacks.sceneChanged);
    callbacks.sceneChanged = NotificationBridge{std::move(callbacks.sceneChanged), weak, 1};
    stripExpiredBridges(callbacks.terrainQueryClicked);
    callbacks.terrainQueryClicked = TerrainClickBridge{std::move(callbacks.terrainQueryClicked), weak};
}

ViewerController::~ViewerController()
{
    // Expires every bridge of this controller; a notification being delivered
    // sees it through the use count and calls no further handler of ours.
    m_impl->notifications.reset();
    if (VulkanViewport* viewport = m_impl->window.data())
        stripAllExpiredBridges(viewport->notifications);
}

VulkanViewport& ViewerController::viewport() const
{
    requireViewerGuiThread();
    VulkanViewport* viewport = m_impl->window.data();
    if (!viewport)
        throw std::logic_error("Viewer window has been destroyed");
    return *viewport;
}

void ViewerController::addSelectionChangedHandler(std::function<void()> handler)
{
    viewport();
    if (handler)
        m_impl->notifications->selectionChanged.push_back(std::move(handler));
}

void ViewerController::addSceneChangedHandler(std::function<void()> handler)
{
    viewport();
    if (handler)
        m_impl->notifications->sceneChanged.push_back(std::move(handler));
}

void ViewerController::addTerrainQueryClickedHandler(std::function<void(QPointF)> handler)
{
    viewport();
    if (handler)
        m_impl->notifications->terrainQueryClicked.push_back(std::move(handler));
}

} // namespace Vantrel3D
