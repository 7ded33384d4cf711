#include "viewer/interop/ViewerRegistries.h"

#include "viewer/interop/HostLoadGate.h"
#include "viewer/interop/ViewerEventBridge.h"
#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/interop/ViewerOverlayRegistry.h"
#include "viewer/widget/GisViewer.h"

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

void releaseViewerRecords(void* handle)
{
    if (!handle)
        return;
    GisViewer* viewer = viewerFromHandle(handle);
    clearViewerEventConnections(handle);
    removeViewerOverlays(viewer);
    closeViewerLoadGates(viewer);
}

QList<const void*> takeWindowViewers(const QWidget* window)
{
    QList<const void*> viewers;
    if (!window)
        return viewers;
    ViewerWindowRegistry& registry = viewerWindowRegistry();
    QMutexLocker lock(&registry.mutex);
    for (auto it = registry.windowByViewer.begin(); it != registry.windowByViewer.end();) {
        if (it.value().data() == window) {
            viewers.append(it.key());
            it = registry.windowByViewer.erase(it);
        } else {
            ++it;
        }
    }
    return viewers;
}

} // namespace Vantrel::Viewer::Interop
