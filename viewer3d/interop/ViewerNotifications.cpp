#include "viewer3d/interop/ViewerNotifications.h"

#include <cstddef>
#include <utility>

namespace Vantrel3D {

namespace {

// Calls the handlers present when the notification started: those added
// meanwhile wait for the next one. The list only grows and `locked` keeps it
// alive, so the first `count` entries stay put without copying them. Stops as
// soon as `locked` is the last strong reference, i.e. a handler destroyed the
// controller.
template <typename Handler, typename... Args>
void deliverNotification(const std::shared_ptr<Notifications>& locked, const std::deque<Handler>& list,
                         Args... args)
{
    const std::size_t count = list.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (locked.use_count() == 1)
            return;
        list[i](args...);
    }
}

template <typename Bridge, typename Slot>
void stripExpired(Slot& slot)
{
    while (slot) {
        Bridge* bridge = slot.template target<Bridge>();
        if (!bridge || !bridge->notifications.expired())
            return;
        // Moved out, not copied: the slot may be delivering through this very
        // bridge right now, and the previous callback must survive the
        // bridge's destruction.
        Slot previous = std::move(bridge->previous);
        slot = std::move(previous);
    }
}

void deliverSelectionOrScene(const std::shared_ptr<Notifications>& locked, int kind)
{
    if (locked)
        deliverNotification(locked, kind == 0 ? locked->selectionChanged : locked->sceneChanged);
}

void deliverTerrainClick(const std::shared_ptr<Notifications>& locked, QPointF position)
{
    if (locked)
        deliverNotification(locked, locked->terrainQueryClicked, position);
}

} // namespace

void NotificationBridge::operator()()
{
    if (!previous) {
        deliverSelectionOrScene(notifications.lock(), kind);
        return;
    }
    // Once the previous callback ran, this bridge may be gone: a handler that
    // destroys the controller at the head of the chain strips it from its
    // slot. From then on only locals are used.
    const std::weak_ptr<Notifications> weak = notifications;
    const int selected = kind;
    previous();
    deliverSelectionOrScene(weak.lock(), selected);
}

void TerrainClickBridge::operator()(QPointF position)
{
    if (!previous) {
        deliverTerrainClick(notifications.lock(), position);
        return;
    }
    const std::weak_ptr<Notifications> weak = notifications;
    previous(position);
    deliverTerrainClick(weak.lock(), position);
}

void stripExpiredBridges(std::function<void()>& slot)
{
    stripExpired<NotificationBridge>(slot);
}

void stripExpiredBridges(std::function<void(QPointF)>& slot)
{
    stripExpired<TerrainClickBridge>(slot);
}

} // namespace Vantrel3D
