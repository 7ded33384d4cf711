#include "viewer3d/scene/LoadControl.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Vantrel3D;

namespace {

struct LoadControlCase {
    const char* what;
    bool withCancel;
    bool cancelBefore;
    bool withProgress;
    bool progressCancels;
    bool throws;
    int progressCalls;
    int cancelQueries;
};

struct LoadControlProbe {
    bool flag = false;
    int cancelQueries = 0;
    int progressCalls = 0;
    int memoryReports = 0;
    int percent = -1;
    QString text;
};

} // namespace

TEST(LoadControl, ReportChecksCancelAroundProgress)
{
    const LoadControlCase cases[] = {
        {"no callbacks", false, false, false, false, false, 0, 0},
        {"progress only", false, false, true, false, false, 1, 0},
        {"cancel not raised", true, false, true, false, false, 1, 2},
        {"cancel without progress", true, false, false, false, false, 0, 2},
        {"cancelled before", true, true, true, false, true, 0, 1},
        {"cancelled inside progress", true, false, true, true, true, 1, 2},
    };
    for (const LoadControlCase& c : cases) {
        LoadControlProbe probe;
        probe.flag = c.cancelBefore;
        LoadControl control;
        if (c.withCancel) {
            control.cancelled = [&probe] {
                ++probe.cancelQueries;
                return probe.flag;
            };
        }
        if (c.withProgress) {
            control.progress = [&probe, &c](int percent, const QString& text) {
                ++probe.progressCalls;
                probe.percent = percent;
                probe.text = text;
                if (c.progressCancels)
                    probe.flag = true;
            };
        }
        control.memoryReport = [&probe](const QString&, const PreparationMemory&) { ++probe.memoryReports; };

        std::string message;
        try {
            control.report(42, QStringLiteral("Reading roads"));
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
        EXPECT_EQ(!message.empty(), c.throws) << c.what;
        if (c.throws) {
            EXPECT_EQ(message, "Loading cancelled") << c.what;
        }
        EXPECT_EQ(probe.progressCalls, c.progressCalls) << c.what;
        EXPECT_EQ(probe.cancelQueries, c.cancelQueries) << c.what;
        EXPECT_EQ(probe.memoryReports, 0) << c.what;
        if (c.progressCalls > 0) {
            EXPECT_EQ(probe.percent, 42) << c.what;
            EXPECT_EQ(probe.text, QStringLiteral("Reading roads")) << c.what;
        }
    }
}
