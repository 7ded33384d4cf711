#pragma once

// The terrain analyses and measurement of one globe. It holds no analysis
// yet; the host already owns it, advances it after the layer table in each
// sync step and destroys it first. GUI thread only.

#include "globe/interop/GlobeEventSink.h"

namespace Vantrel3D::GlobeRuntime {

class RuntimeWindow;

class InteropAnalysis {
public:
    InteropAnalysis(RuntimeWindow& window, GlobeEventSink sink);
    ~InteropAnalysis();
    InteropAnalysis(const InteropAnalysis&) = delete;
    InteropAnalysis& operator=(const InteropAnalysis&) = delete;

    // One synchronisation step's worth of work; may push events.
    void advance();

private:
    [[maybe_unused]] RuntimeWindow& window;
    [[maybe_unused]] GlobeEventSink sink;
};

} // namespace Vantrel3D::GlobeRuntime
