#pragma once

// The failures of the runtime renderer's frames as a host hears of them:
// each new failure is written at once as a runtime warning; one that comes
// back frame after frame is counted and written once more with its count
// when another failure appears or a frame succeeds again, so a globe that
// fails every frame neither floods the log nor holds more than a few texts.

#include "vantrel.globe_export.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

class VANTREL_GLOBE_EXPORT FrameErrorLog {
public:
    // Distinct failures counted within one run of failing frames; a failure
    // beyond them is written each time it happens.
    static constexpr std::size_t kCountedFailures = 8;

    // A frame (or the recovery that closes it) failed with `text`.
    void failed(const QString& text);
    // The run of failing frames ended: a frame succeeded or the renderer lets
    // go of its device. Writes the counts of failures that came back.
    void endRun();
    // The text of the latest failure; empty while no frame has failed.
    const QString& last() const { return m_last; }

private:
    struct Counted {
        QString text;
        std::uint64_t repeats = 0; // since the text was last written
    };

    void writeRepeats();

    QString m_last;
    std::vector<Counted> m_run;
};

} // namespace Vantrel3D::GlobeRuntime
