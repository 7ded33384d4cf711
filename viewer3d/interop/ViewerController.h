#pragma once

#include "vantrel.viewer3d_export.h"

#include <QPointF>

#include <functional>
#include <memory>

class QWindow;

namespace Vantrel3D {

class VulkanViewport;

// The facade through which a host (and the Vantrel3D_* C functions) drives one
// viewer window made by createViewerWindow or createModelPreviewWindow.
// Several controllers may watch one window; each has its own handlers. Every
// member runs on the GUI thread of the QGuiApplication and throws
// std::logic_error when called elsewhere or after the window was destroyed.
class VANTREL_VIEWER3D_EXPORT ViewerController {
public:
    // Throws std::logic_error when `window` is no viewer window of the
    // calling thread; the window's callbacks are then left as they were.
    explicit ViewerController(QWindow* window);
    // Never throws, also after the window is gone.
    ~ViewerController();

    ViewerController(const ViewerController&) = delete;
    ViewerController& operator=(const ViewerController&) = delete;
    ViewerController(ViewerController&&) = delete;
    ViewerController& operator=(ViewerController&&) = delete;

    // Handlers run on the GUI thread in the order added and live as long as
    // the controller; an empty function is ignored. One added while handlers
    // run is called from the next notification on.
    void addSelectionChangedHandler(std::function<void()> handler);
    void addSceneChangedHandler(std::function<void()> handler);
    // Receives the window position of a click in terrain query mode.
    void addTerrainQueryClickedHandler(std::function<void(QPointF)> handler);

private:
    struct Impl;

    // The thread and liveness rule every member starts with; returns the
    // live window.
    VulkanViewport& viewport() const;

    std::unique_ptr<Impl> m_impl;
};

} // namespace Vantrel3D
