#pragma once

// The layer and job table of one globe. It holds no layers or jobs yet; the
// host already owns it, advances it first in each sync step and destroys it
// after the analyses and before the window. GUI thread only.

#include "globe/interop/GlobeEventSink.h"

namespace Vantrel3D::GlobeRuntime {

class RuntimeWindow;

class InteropLayers {
public:
    InteropLayers(RuntimeWindow& window, GlobeEventSink sink);
    ~InteropLayers();
    InteropLayers(const InteropLayers&) = delete;
    InteropLayers& operator=(const InteropLayers&) = delete;

    // One synchronisation step's worth of work; may push events.
    void advance();

private:
    [[maybe_unused]] RuntimeWindow& window;
    [[maybe_unused]] GlobeEventSink sink;
};

} // namespace Vantrel3D::GlobeRuntime
