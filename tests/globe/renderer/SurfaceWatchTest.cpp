#include "globe/renderer/SurfaceWatch.h"

#include "globe/tiles/RuntimeLog.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>

using Vantrel3D::GlobeRuntime::SurfaceWatch;

namespace {

// Steps: 'f' an admitted request that framed, 'm' one that did not, 'r' a
// retry allowed. Expected: whether requests are held back after the steps,
// the retry delay then, and the frame error.
struct SurfaceCase {
    const char* name;
    std::string steps;
    bool holdsBack;
    int retryDelayMs;
    bool lost;
};

TEST(SurfaceWatch, MissedFramesLoseTheSurfaceAndPaceTheRetries)
{
    const SurfaceCase cases[] = {
        {"frames", "fff", false, 1000, false},
        {"a few misses between frames", "mmfmmf", false, 1000, false},
        {"lost after three misses", "mmm", true, 1000, true},
        {"a retry goes through once", "mmmr", false, 1000, true},
        {"each failed retry waits longer", "mmmrmrm", true, 4000, true},
        {"the wait stops growing", "mmmrmrmrmrmrmrmrm", true, 16000, true},
        {"a frame after a retry recovers", "mmmrmrf", false, 1000, false},
    };
    for (const SurfaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceWatch watch;
        for (const char step : c.steps) {
            if (step == 'r')
                watch.allowRetry();
            else
                watch.updated(step == 'f');
        }
        EXPECT_EQ(!watch.admits(), c.holdsBack);
        EXPECT_EQ(watch.retryDelayMs(), c.retryDelayMs);
        EXPECT_EQ(watch.lost(), c.lost);
        EXPECT_EQ(watch.error().isEmpty(), !c.lost);
    }
}

// Lost, two failed retries, then a frame: one line, then its count.
TEST(SurfaceWatch, ALostSurfaceIsWrittenOnceWithItsCount)
{
    QStringList written;
    Vantrel3D::GlobeRuntime::setRuntimeLogSink([&written](const QString& line) { written.append(line); });
    SurfaceWatch watch;
    for (const char step : std::string("mmmrmrmrf")) {
        if (step == 'r')
            watch.allowRetry();
        else
            watch.updated(step == 'f');
    }
    Vantrel3D::GlobeRuntime::setRuntimeLogSink({});
    const QString text = QStringLiteral("[FRAME] Window surface cannot present: no swap chain image can be acquired or made.");
    EXPECT_EQ(written, (QStringList{text, text + QStringLiteral(" (repeated 2 times)")}));
}

} // namespace
