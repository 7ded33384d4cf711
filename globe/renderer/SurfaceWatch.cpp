#include "globe/renderer/SurfaceWatch.h"

#include <algorithm>

namespace Vantrel3D::GlobeRuntime {

namespace {

QString lostText()
{
    return QStringLiteral("Window surface cannot present: no swap chain image can be acquired or made.");
}

} // namespace

void SurfaceWatch::updated(bool framed)
{
    m_retryDue = false;
    if (framed) {
        if (m_lost)
            m_log.endRun();
        m_lost = false;
        m_misses = 0;
        m_retryDelayMs = kFirstRetryMs;
        return;
    }
    if (m_lost) {
        m_log.failed(lostText());
        m_retryDelayMs = std::min(2 * m_retryDelayMs, kLongestRetryMs);
        return;
    }
    if (++m_misses < kMissesBeforeLost)
        return;
    m_lost = true;
    m_log.failed(lostText());
}

QString SurfaceWatch::error() const
{
    return m_lost ? m_log.last() : QString();
}

} // namespace Vantrel3D::GlobeRuntime
