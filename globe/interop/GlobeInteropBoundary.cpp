#include "globe/interop/GlobeInteropBoundary.h"

namespace Vantrel3D::GlobeRuntime::Interop {

QByteArray& globeLastError() noexcept
{
    thread_local QByteArray text;
    return text;
}

void setGlobeLastError(const char* message) noexcept
{
    try {
        globeLastError() = QByteArray(message);
    } catch (...) {
        // Out of memory while recording an error: keep it empty.
    }
}

} // namespace Vantrel3D::GlobeRuntime::Interop
