// Polling a globe's events.

#include "globe/interop/VantrelGlobe.h"

#include "globe/interop/GlobeHost.h"
#include "globe/interop/GlobeInteropBoundary.h"
#include "globe/interop/GlobeInteropText.h"

using namespace Vantrel3D::GlobeRuntime::Interop;

extern "C" {

VantrelGlobeStatus VantrelGlobe_PollEvent(uint64_t handle, char* buffer, uint32_t capacity, uint32_t* required)
{
    return globeBoundary([&] {
        GlobeHost& host = hostFor(handle);
        if (outputBufferRefusal(buffer, capacity, required))
            throw GlobeInteropFailure(-1, "Invalid event output buffer.");
        syncHost(host);
        return host.events.poll(buffer, capacity, required);
    });
}

} // extern "C"
