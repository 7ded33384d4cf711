#include "viewer/interop/DeferredWidgetDeletion.h"
#include "viewer/interop/HostLoadGate.h"
#include "viewer/interop/VantrelViewer.h"
#include "viewer/interop/ViewerApplication.h"
#include "viewer/interop/ViewerEventBridge.h"
#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/widget/LiveViewers.h"
#include "viewer/interop/ViewerOverlayRegistry.h"
#include "viewer/interop/ViewerRegistries.h"
#include "viewer/interop/ViewerSizeRule.h"
#include "viewer/interop/WindowShell.h"

#include "formats/web/xyz/XyzTileProvider.h"
#include "viewer/render/SkiaGpuContextManager.h"
#include "viewer/widget/GisViewer.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <cpl_vsi.h>

#include <algorithm>

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;

extern "C" {

void* VantrelViewer_Create(int width, int height)
{
    try {
        // A host whose application object is not a QApplication cannot carry widgets.
        if (!ensureViewerApplication())
            return nullptr;
        auto* viewer = new GisViewer();
        viewer->setWindowFlag(Qt::FramelessWindowHint, true);
        viewer->resize(viewerSizeRule(width, height));
        viewer->setAttribute(Qt::WA_NativeWindow, true);
        (void)viewer->winId();
        return viewer;
    } catch (...) {
        return nullptr;
    }
}

void VantrelViewer_Destroy(void* handle)
{
    if (!handle)
        return;
    try {
        GisViewer* viewer = viewerFromHandle(handle);
        if (viewer == nullptr) {
            // A finalizer thread's destroy is carried out on the viewer's own
            // thread; a dead or foreign handle is ignored.
            Vantrel::Viewer::LiveViewers::postToOwner(handle, [handle] { VantrelViewer_Destroy(handle); });
            return;
        }
        releaseViewerRecords(handle);
        // A viewer of a shell window takes the whole window (and its other viewers) along.
        if (QWidget* window = takeViewerWindow(handle)) {
            destroyShellWindow(window);
            return;
        }
        if (hostCallDepth() > 0) {
            // Called from inside a host callback: the viewer is still on the
            // call stack, so it goes when control is back in the event loop.
            quietViewer(viewer);
            deleteWhenIdle(viewer);
            return;
        }
        delete viewer;
    } catch (...) {
    }
}

void VantrelViewer_Show(void* handle)
{
    if (!handle)
        return;
    try {
        if (QWidget* window = viewerWindow(handle))
            window->show();
        else if (GisViewer* viewer = viewerFromHandle(handle))
            viewer->show();
    } catch (...) {
    }
}

void VantrelViewer_Resize(void* handle, int width, int height)
{
    if (!handle)
        return;
    try {
        if (GisViewer* viewer = viewerFromHandle(handle))
            viewer->resize(viewerSizeRule(width, height));
    } catch (...) {
    }
}

uint64_t VantrelViewer_GetNativeHandle(void* handle)
{
    if (!handle)
        return 0;
    try {
        GisViewer* viewer = viewerFromHandle(handle);
        if (!viewer)
            return 0;
        viewer->setAttribute(Qt::WA_NativeWindow, true);
        return static_cast<uint64_t>(viewer->winId());
    } catch (...) {
        return 0;
    }
}

void VantrelViewer_ProcessEvents(void)
{
    try {
        ensureViewerApplication();
        if (!QCoreApplication::instance())
            return;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Viewers destroyed inside a callback are deleted here, at the top of
        // the host's pump, where nothing of theirs is on the stack.
        if (hostCallDepth() == 0)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } catch (...) {
    }
}

bool VantrelViewer_ShutdownApplication(void)
{
    try {
        QApplication* application = libraryCreatedApplication();
        if (!application)
            return true;
        if (QThread::currentThread() != application->thread())
            return false;
        if (!QApplication::topLevelWidgets().isEmpty())
            return false;
        Vantrel::Formats::Raster::Xyz::XyzTileProvider::waitForTileDownloads();
        QCoreApplication::sendPostedEvents(application, QEvent::MetaCall);
        if (!Rendering::SkiaGpuContextManager::shutdownGuiThreadContext())
            return false;
        VSICleanupFileManager();
        delete application;
        return true;
    } catch (...) {
        return false;
    }
}

} // extern "C"
