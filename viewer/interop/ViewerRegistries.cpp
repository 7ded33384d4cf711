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

} // namespace Vantrel::Viewer::Interop
