#pragma once

// The one exception handler every globe C function body runs in, and the
// per-thread last error it fills.

#include "globe/interop/GlobeInteropFailure.h"

#include "vantrel.globe_export.h"

#include <QByteArray>

#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime::Interop {

// UTF-8 text of the calling thread's last failure.
VANTREL_GLOBE_EXPORT QByteArray& globeLastError() noexcept;
VANTREL_GLOBE_EXPORT void setGlobeLastError(const char* message) noexcept;

// Empties the last error, runs the body and maps what it throws to a status.
template <typename Body>
std::int32_t globeBoundary(Body&& body) noexcept
{
    try {
        globeLastError().clear();
        return body();
    } catch (const GlobeInteropFailure& failure) {
        setGlobeLastError(failure.what());
        return failure.status();
    } catch (const std::invalid_argument& error) {
        setGlobeLastError(error.what());
        return -1;
    } catch (const std::exception& error) {
        setGlobeLastError(error.what());
        return -6;
    } catch (...) {
        setGlobeLastError("Unexpected Globe failure.");
        return -6;
    }
}

} // namespace Vantrel3D::GlobeRuntime::Interop
