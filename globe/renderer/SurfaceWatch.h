#pragma once

// Whether the runtime window's surface still presents. Qt's Vulkan window
// answers a swap chain it cannot acquire or make (its native parent gone, a
// surface lost) by asking for the next frame at once and warning each time,
// which floods the log while nothing is drawn. The window reports every
// update request it hands to Qt and whether a frame came of it; after a few
// fruitless ones in a row the surface counts as lost: that is a frame error,
// written once as a warning with its count, and requests are held back
// except for retries at a growing interval or after a resize or exposure.

#include "globe/renderer/FrameErrorLog.h"

#include "vantrel.globe_export.h"

#include <QString>

namespace Vantrel3D::GlobeRuntime {

class VANTREL_GLOBE_EXPORT SurfaceWatch {
public:
    static constexpr int kMissesBeforeLost = 3;
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLongestRetryMs = 16000;

    // Whether an update request may go to Qt now.
    bool admits() const { return !m_lost || m_retryDue; }
    // An admitted update request ended; `framed` when a frame started.
    void updated(bool framed);
    // The next update request may go through (a retry, a resize, an exposure).
    void allowRetry() { m_retryDue = true; }
    // Milliseconds until the next paced retry while lost.
    int retryDelayMs() const { return m_retryDelayMs; }
    bool lost() const { return m_lost; }
    // The frame error while the surface is lost, else empty.
    QString error() const;
    // Writes the count of failed retries, if any (the window is going away).
    void close() { m_log.endRun(); }

private:
    FrameErrorLog m_log;
    int m_misses = 0;
    int m_retryDelayMs = kFirstRetryMs;
    bool m_lost = false;
    bool m_retryDue = false;
};

} // namespace Vantrel3D::GlobeRuntime
