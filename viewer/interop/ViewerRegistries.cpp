#include "viewer/interop/ViewerRegistries.h"

#include <QMutexLocker>

namespace Vantrel::Viewer::Interop {

ViewerWindowRegistry& viewerWindowRegistry()
{
    static ViewerWindowRegistry registry;
    return registry;
}

void registerViewerWindow(const void* viewer, QWidget* window)
{
    if (!viewer)
        return;
    ViewerWindowRegistry& registry = viewerWindowRegistry();
    QMutexLocker lock(&registry.mutex);
    registry.windowByViewer.insert(viewer, QPointer<QWidget>(window));
}

QWidget* viewerWindow(const void* viewer)
{
    ViewerWindowRegistry& registry = viewerWindowRegistry();
    QMutexLocker lock(&registry.mutex);
    return registry.windowByViewer.value(viewer).data();
}

QWidget* takeViewerWindow(const void* viewer)
{
    ViewerWindowRegistry& registry = viewerWindowRegistry();
    QMutexLocker lock(&registry.mutex);
    return registry.windowByViewer.take(viewer).data();
}

ViewerMapControlsRegistry& viewerMapControlsRegistry()
{
    static ViewerMapControlsRegistry registry;
    return registry;
}

void destroyViewerMapControls(const void* viewer)
{
    ViewerMapControls controls;
    {
        ViewerMapControlsRegistry& registry = viewerMapControlsRegistry();
        QMutexLocker lock(&registry.mutex);
        controls = registry.controlsByViewer.take(viewer);
    }
    // Deleted outside the lock: a widget's destructor may reach the registry.
    delete controls.scaleBar.data();
    delete controls.miniMap.data();
    delete controls.measureTool.data();
    for (const QPointer<QWidget>& overlay : std::as_const(controls.pointOverlays))
        delete overlay.data();
}

} // namespace Vantrel::Viewer::Interop
