#pragma once

#include "vantrel.viewer3d_export.h"

#include <QPointF>

#include <deque>
#include <functional>
#include <memory>

namespace Vantrel3D {

// The handlers of one ViewerController, in the order they were added. Only
// the controller holds it strongly; its bridges hold weak references, so a
// bridge sees the controller's end through the use count. Handlers are only
// ever appended: a deque keeps the ones being called in place while a
// handler adds another.
struct Notifications {
    std::deque<std::function<void()>> selectionChanged;
    std::deque<std::function<void()>> sceneChanged;
    std::deque<std::function<void(QPointF)>> terrainQueryClicked;
};

// The callable a controller installs in the viewport's selection or scene
// slot. It calls what the slot held before (earlier controllers, the
// viewport's own callback), then this controller's handlers.
struct VANTREL_VIEWER3D_EXPORT NotificationBridge {
    std::function<void()> previous;
    std::weak_ptr<Notifications> notifications;
    // 0: selection changed, 1: scene changed.
    int kind = 0;

    void operator()();
};

// The same for the terrain-query-clicked slot.
struct VANTREL_VIEWER3D_EXPORT TerrainClickBridge {
    std::function<void(QPointF)> previous;
    std::weak_ptr<Notifications> notifications;

    void operator()(QPointF position);
};

// Replaces the slot's callable by its previous callback while it is a bridge
// whose controller is gone. Only the head of the chain is stripped: an
// expired bridge deeper inside stays and only passes calls on.
VANTREL_VIEWER3D_EXPORT void stripExpiredBridges(std::function<void()>& slot);
VANTREL_VIEWER3D_EXPORT void stripExpiredBridges(std::function<void(QPointF)>& slot);

} // namespace Vantrel3D
