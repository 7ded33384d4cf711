#include "globe/renderer/FrameErrorLog.h"

#include "globe/tiles/RuntimeLog.h"

#include <algorithm>

namespace Vantrel3D::GlobeRuntime {

void FrameErrorLog::failed(const QString& text)
{
    m_last = text;
    const auto counted = std::find_if(m_run.begin(), m_run.end(), [&](const Counted& c) { return c.text == text; });
    if (counted != m_run.end()) {
        ++counted->repeats;
        return;
    }
    // The failure changed: what repeated so far is reported before the new one.
    writeRepeats();
    runtimeWarning(QStringLiteral("[FRAME] ") + text);
    if (m_run.size() < kCountedFailures)
        m_run.push_back(Counted{text, 0});
}

void FrameErrorLog::endRun()
{
    writeRepeats();
    m_run.clear();
}

void FrameErrorLog::writeRepeats()
{
    for (Counted& c : m_run) {
        if (c.repeats == 0)
            continue;
        // One arg() call: a "%2" inside the failure's text stays text.
        runtimeWarning(QStringLiteral("[FRAME] %1 (repeated %2 %3)")
                           .arg(c.text, QString::number(c.repeats),
                                c.repeats == 1 ? QStringLiteral("time") : QStringLiteral("times")));
        c.repeats = 0;
    }
}

} // namespace Vantrel3D::GlobeRuntime
