#pragma once

#include <QByteArray>

#include <exception>

namespace Vantrel3D::Interop {

class Host;

// The calling thread's last Vantrel3D_* failure text (UTF-8).
QByteArray& lastError();

// Runs a C function's body: clears the last error, turns a standard
// exception into its text and any other into "Unexpected Viewer3D
// failure.", each with -1.
template <typename Body>
int guarded(Body&& body)
{
    lastError().clear();
    try {
        return body();
    } catch (const std::exception& failure) {
        lastError() = QByteArray(failure.what());
    } catch (...) {
        lastError() = QByteArrayLiteral("Unexpected Viewer3D failure.");
    }
    return -1;
}

// The handle check: "Viewer3D handle is null." (std::invalid_argument), then
// "Viewer3D handle is not a live viewer." (std::invalid_argument) for a
// destroyed or foreign handle, then "Viewer3D requires its creating GUI
// thread." (std::logic_error).
Host& requireHost(void* handle);

} // namespace Vantrel3D::Interop
