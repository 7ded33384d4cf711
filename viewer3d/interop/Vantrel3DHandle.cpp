// Creating, sizing and destroying viewer handles, and the last error.
#include "viewer3d/interop/Vantrel3D.h"

#include "viewer3d/interop/LiveHosts.h"
#include "viewer3d/interop/Vantrel3DGuard.h"
#include "viewer3d/interop/Vantrel3DHost.h"

#include <QRect>
#include <QThread>

#include <algorithm>
#include <stdexcept>

using Vantrel3D::Interop::createHost;
using Vantrel3D::Interop::guarded;
using Vantrel3D::Interop::Host;
using Vantrel3D::Interop::lastError;
using Vantrel3D::Interop::requireHost;
namespace LiveHosts = Vantrel3D::Interop::LiveHosts;

namespace {

void* createViewer(void* parentWindow, bool pointCloud)
{
    Host* made = nullptr;
    const int status = guarded([&] {
        createHost(parentWindow, pointCloud, made);
        return 1;
    });
    if (status == 1)
        return static_cast<QObject*>(made);
    delete made;
    return nullptr;
}

// The queued half of a Destroy made on another thread: runs on the GUI
// thread and leaves that thread's last error alone.
void destroyOnOwner(void* handle)
{
    QThread* owner = nullptr;
    if (LiveHosts::find(handle, &owner) && owner == QThread::currentThread())
        delete static_cast<Host*>(static_cast<QObject*>(handle));
}

// Half away from zero, then toward zero.
int nearest(double value)
{
    return static_cast<int>(value >= 0.0 ? value + 0.5 : value - 0.5);
}

} // namespace

extern "C" {

void* Vantrel3D_Create(void* parentWindow)
{
    return createViewer(parentWindow, false);
}

void* Vantrel3D_CreatePointCloud(void* parentWindow)
{
    return createViewer(parentWindow, true);
}

int Vantrel3D_Destroy(void* viewer)
{
    return guarded([&] {
        if (!viewer)
            return 1;
        QThread* owner = nullptr;
        if (LiveHosts::find(viewer, &owner) && owner != QThread::currentThread()) {
            // A finalizer thread's destroy is carried out on the GUI thread.
            if (LiveHosts::postToOwner(viewer, [viewer] { destroyOnOwner(viewer); }))
                return 1;
        }
        delete &requireHost(viewer);
        return 1;
    });
}

int Vantrel3D_Resize(void* viewer, int width, int height)
{
    return guarded([&] {
        Host& host = requireHost(viewer);
        const double ratio = host.viewerWindow->devicePixelRatio();
        const int logicalWidth = std::max(1, nearest(width / ratio));
        const int logicalHeight = std::max(1, nearest(height / ratio));
        host.viewerWindow->setGeometry(QRect(0, 0, logicalWidth, logicalHeight));
        return 1;
    });
}

const char* Vantrel3D_LastError(void)
{
    return lastError().constData();
}

} // extern "C"
