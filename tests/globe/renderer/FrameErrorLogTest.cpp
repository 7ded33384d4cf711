#include "globe/renderer/FrameErrorLog.h"

#include "globe/tiles/RuntimeLog.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <vector>

using Vantrel3D::GlobeRuntime::FrameErrorLog;

namespace {

// Each step is the failure of one frame, or a succeeding frame (empty).
struct FrameErrorCase {
    const char* name;
    std::vector<const char*> frames;
    std::vector<const char*> written;
};

QStringList frameErrorTexts(const std::vector<const char*>& lines)
{
    QStringList list;
    for (const char* line : lines)
        list.append(QString::fromUtf8(line));
    return list;
}

TEST(FrameErrorLog, RepeatedFailuresAreWrittenOnceWithTheirCount)
{
    QStringList nine;
    for (int i = 0; i < 9; ++i)
        nine.append(QStringLiteral("lost %1").arg(i));
    QStringList nineWritten;
    for (const QString& text : nine)
        nineWritten.append(QStringLiteral("[FRAME] ") + text);
    const FrameErrorCase cases[] = {
        {"one failure", {"A", ""}, {"[FRAME] A"}},
        {"the same failure frame after frame", {"A", "A", "A", ""}, {"[FRAME] A", "[FRAME] A (repeated 2 times)"}},
        {"counted once", {"A", "A", "", ""}, {"[FRAME] A", "[FRAME] A (repeated 1 time)"}},
        {"again after a good frame", {"A", "", "A", ""}, {"[FRAME] A", "[FRAME] A"}},
        {"a change reports the count first",
         {"A", "A", "B", "B", "B", ""},
         {"[FRAME] A", "[FRAME] A (repeated 1 time)", "[FRAME] B", "[FRAME] B (repeated 2 times)"}},
        {"frame and recovery failing in turn",
         {"A", "B", "A", "B", "A", "B", ""},
         {"[FRAME] A", "[FRAME] B", "[FRAME] A (repeated 2 times)", "[FRAME] B (repeated 2 times)"}},
        {"placeholders stay text", {"at 100% %2", "at 100% %2", ""}, {"[FRAME] at 100% %2", "[FRAME] at 100% %2 (repeated 1 time)"}},
        {"still running", {"A", "A", "A"}, {"[FRAME] A"}},
    };
    for (const FrameErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList written;
        Vantrel3D::GlobeRuntime::setRuntimeLogSink([&written](const QString& line) { written.append(line); });
        FrameErrorLog log;
        for (const QString& frame : frameErrorTexts(c.frames)) {
            if (frame.isEmpty())
                log.endRun();
            else
                log.failed(frame);
        }
        Vantrel3D::GlobeRuntime::setRuntimeLogSink({});
        EXPECT_EQ(written, frameErrorTexts(c.written));
    }

    // Only a few distinct failures are counted per run: one beyond them is
    // written each time, and nothing more is kept.
    QStringList written;
    Vantrel3D::GlobeRuntime::setRuntimeLogSink([&written](const QString& line) { written.append(line); });
    FrameErrorLog log;
    ASSERT_EQ(FrameErrorLog::kCountedFailures, 8u);
    for (const QString& text : nine)
        log.failed(text);
    log.failed(nine.back());
    log.failed(nine.front());
    log.endRun();
    Vantrel3D::GlobeRuntime::setRuntimeLogSink({});
    EXPECT_EQ(written,
              nineWritten + (QStringList{QStringLiteral("[FRAME] lost 8"), QStringLiteral("[FRAME] lost 0 (repeated 1 time)")}));
}

TEST(FrameErrorLog, TheLatestFailureOutlivesItsRun)
{
    Vantrel3D::GlobeRuntime::setRuntimeLogSink([](const QString&) {});
    FrameErrorLog log;
    EXPECT_EQ(log.last(), QString());
    log.failed(QStringLiteral("A"));
    log.failed(QStringLiteral("B"));
    log.endRun();
    EXPECT_EQ(log.last(), QStringLiteral("B"));
    Vantrel3D::GlobeRuntime::setRuntimeLogSink({});
}

} // namespace
