#include "viewer3d/interop/Vantrel3DGuard.h"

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
    // The handle is the host's address as a QObject.
    auto* host = static_cast<Host*>(static_cast<QObject*>(handle));
    if (host->creatingThread != QThread::currentThread())
        throw std::logic_error("Viewer3D requires its creating GUI thread.");
    return *host;
}

} // namespace Vantrel3D::Interop
