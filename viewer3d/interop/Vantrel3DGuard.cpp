#include "viewer3d/interop/Vantrel3DGuard.h"

#include "viewer3d/interop/LiveHosts.h"
#include "viewer3d/interop/Vantrel3DHost.h"

#include <QThread>

#include <stdexcept>

namespace Vantrel3D::Interop {

QByteArray& lastError()
{
    thread_local QByteArray text;
    return text;
}

Host& requireHost(void* handle)
{
    if (!handle)
        throw std::invalid_argument("Viewer3D handle is null.");
    // Looked up, not cast: a destroyed or foreign handle is refused before
    // anything behind it is read.
    QThread* owner = nullptr;
    if (!LiveHosts::find(handle, &owner))
        throw std::invalid_argument("Viewer3D handle is not a live viewer.");
    if (owner != QThread::currentThread())
        throw std::logic_error("Viewer3D requires its creating GUI thread.");
    // The handle is the host's address as a QObject.
    return *static_cast<Host*>(static_cast<QObject*>(handle));
}

} // namespace Vantrel3D::Interop
