#include "viewer3d/interop/ViewerNotifications.h"

#include <utility>

namespace Vantrel3D {

namespace {

// Calls a snapshot of the handlers: those added meanwhile wait for the next
// notification. Stops as soon as `locked` is the last strong reference, i.e.
// a handler destroyed the controller.
template <typename Handler, typename... Args>
void deliverNotification(const std::shared_ptr<Notifications>& locked, const std::vector<Handler>& list,
                         Args... args)
{
    const std::vector<Handler> handlers = list;
    for (const Handler& handler : handlers) {
        if (locked.use_count() == 1)
            return;
        handler(args...);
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

} // namespace

void NotificationBridge::operator()()
{
    // Once the previous callback ran, this bridge may be gone: a handler that
    // destroys the controller at the head of the chain strips it from its
    // slot. From then on only locals are used.
    std::weak_ptr<Notifications> weak = notifications;
    const int selected = kind;
    if (previous)
        previous();
    const std::shared_ptr<Notifications> locked = weak.lock();
    if (!locked)
        return;
    deliverNotification(locked, selected == 0 ? locked->selectionChanged : locked->sceneChanged);
}

void TerrainClickBridge::operator()(QPointF position)
{
    std::weak_ptr<Notifications> weak = notifications;
    if (previous)
        previous(position);
    const std::shared_ptr<Notifications> locked = weak.lock();
    if (!locked)
        return;
    deliverNotification(locked, locked->terrainQueryClicked, position);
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
