// GDAL's messages inside watches reach the diagnostic log, each distinct one
// once with how often it came, and never the console; outside them GDAL
// prints as the host set it up.
#include "formats/gdal/common/GdalErrorWatch.h"

#include "tests/formats/gdal/support/ConsoleCapture.h"
#include "tests/formats/gdal/support/GdalMessageLog.h"
#include "tests/support/LogCapture.h"

#include <cpl_conv.h>
#include <cpl_error.h>

#include <gtest/gtest.h>

#include <QStringList>

#include <stdexcept>
#include <thread>

using Vantrel::Formats::Common::Gdal::GdalErrorWatch;
using Vantrel::Formats::Tests::ConsoleCapture;
using Vantrel::Formats::Tests::gdalMessageLines;
using Vantrel::Testing::LogCapture;

TEST(GdalErrorWatch, MessagesReachTheLogOnceWithTheirCountAndNotTheConsole)
{
    const LogCapture log;
    ConsoleCapture console;
    {
        const GdalErrorWatch outer(QStringLiteral("cut.shp"));
        {
            const GdalErrorWatch inner;
            CPLError(CE_Failure, CPLE_FileIO, "Error in fread()");
            CPLError(CE_Warning, CPLE_AppDefined, "Non closed ring");
            CPLError(CE_Failure, CPLE_FileIO, "Error in fread()");
            EXPECT_TRUE(inner.failed());
            EXPECT_EQ(inner.message(), QStringLiteral("Error in fread()"));
        }
        CPLError(CE_Failure, CPLE_AppDefined, "Invalid 'x' coordinate");
        CPLError(CE_Failure, CPLE_FileIO, "Error in fread()");
        // The first failure stays the one the inner watch handed on.
        EXPECT_TRUE(outer.failed());
        EXPECT_EQ(outer.message(), QStringLiteral("Error in fread()"));
        // Written when the outermost watch ends, not before.
        EXPECT_TRUE(gdalMessageLines(log.text()).isEmpty());
    }
    // Outside every watch GDAL's own handler still prints.
    CPLError(CE_Warning, CPLE_AppDefined, "host's own message");
    const QString printed = console.finish();

    EXPECT_FALSE(printed.contains(QStringLiteral("fread"))) << printed.toStdString();
    EXPECT_FALSE(printed.contains(QStringLiteral("coordinate"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("host's own message"))) << printed.toStdString();

    const QStringList lines = gdalMessageLines(log.text());
    const QString joined = lines.join(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << joined.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("error path=cut.shp;code=3;count=3;message=Error in fread()"));
    EXPECT_EQ(lines[1], QStringLiteral("warning path=cut.shp;code=1;count=1;message=Non closed ring"));
    EXPECT_EQ(lines[2], QStringLiteral("error path=cut.shp;code=1;count=1;message=Invalid 'x' coordinate"));
}

// A file that words every record's failure differently fills no log: past a
// bound the rest is only counted.
TEST(GdalErrorWatch, DistinctMessagesPastTheBoundAreCounted)
{
    const LogCapture log;
    ConsoleCapture console;
    {
        const GdalErrorWatch watch;
        for (int record = 0; record < 1000; ++record)
            CPLError(CE_Failure, CPLE_AppDefined, "Record %d is damaged", record);
    }
    const QString printed = console.finish();
    EXPECT_TRUE(printed.isEmpty()) << printed.toStdString();
    const QStringList lines = gdalMessageLines(log.text());
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_LT(lines.size(), 100);
    EXPECT_EQ(lines.constLast(), QStringLiteral("unlisted count=%1").arg(1000 - (lines.size() - 1)));
}

namespace {

// A host's own handler under the watches: what reaches it, and whether it is
// on top again afterwards.
struct HostHandler {
    int messages = 0;
    int debug = 0;
    static void handle(CPLErr level, CPLErrorNum, const char*)
    {
        auto* self = static_cast<HostHandler*>(CPLGetErrorHandlerUserData());
        ++(level == CE_Debug ? self->debug : self->messages);
    }
};

} // namespace

// Every path out of a watch (nested or not, by an exception too) leaves the
// handler stack as it found it; debug output passes the watches by; a watch
// on another thread takes that thread's messages alone.
TEST(GdalErrorWatch, HandlerStackIsKeptOnEveryPath)
{
    const LogCapture log;
    HostHandler host;
    CPLPushErrorHandlerEx(&HostHandler::handle, &host);
    CPLSetConfigOption("CPL_DEBUG", "ON");
    try {
        const GdalErrorWatch outer(QStringLiteral("outer.shp"));
        const GdalErrorWatch inner;
        CPLDebug("GDAL", "passes by");
        CPLError(CE_Failure, CPLE_AppDefined, "before the throw");
        throw std::runtime_error("read failed");
    } catch (const std::runtime_error&) {
    }
    {
        // Under a handler of someone else's, a watch takes the messages again.
        const GdalErrorWatch outer;
        CPLPushErrorHandler(CPLQuietErrorHandler);
        {
            const GdalErrorWatch inner(QStringLiteral("inner.shp"));
            CPLError(CE_Warning, CPLE_AppDefined, "under a quiet handler");
        }
        CPLPopErrorHandler();
    }
    std::thread([] {
        const GdalErrorWatch watch(QStringLiteral("worker.shp"));
        CPLError(CE_Failure, CPLE_AppDefined, "on a worker");
    }).join();
    CPLSetConfigOption("CPL_DEBUG", nullptr);
    CPLError(CE_Warning, CPLE_AppDefined, "after the watches");
    EXPECT_EQ(CPLGetErrorHandlerUserData(), &host);
    CPLPopErrorHandler();

    EXPECT_EQ(host.messages, 1);
    EXPECT_EQ(host.debug, 1);
    EXPECT_EQ(gdalMessageLines(log.text()),
              QStringList({QStringLiteral("error path=outer.shp;code=1;count=1;message=before the throw"),
                           QStringLiteral("warning path=inner.shp;code=1;count=1;message=under a quiet handler"),
                           QStringLiteral("error path=worker.shp;code=1;count=1;message=on a worker")}));
}

// A watch covers a subject while its messages go out under it and GDAL's
// handler is still the watches' own.
TEST(GdalErrorWatch, CoversTheSubjectItsMessagesGoOutUnder)
{
    const QString path = QStringLiteral("cut.shp");
    EXPECT_FALSE(GdalErrorWatch::covers(path));
    {
        const GdalErrorWatch unnamed;
        EXPECT_FALSE(GdalErrorWatch::covers(path));
    }
    {
        const GdalErrorWatch outer(path);
        EXPECT_TRUE(GdalErrorWatch::covers(path));
        EXPECT_FALSE(GdalErrorWatch::covers(QStringLiteral("other.shp")));
        {
            const GdalErrorWatch inner;
            EXPECT_TRUE(GdalErrorWatch::covers(path));
        }
        CPLPushErrorHandler(CPLQuietErrorHandler);
        EXPECT_FALSE(GdalErrorWatch::covers(path));
        CPLPopErrorHandler();
        EXPECT_TRUE(GdalErrorWatch::covers(path));
    }
    EXPECT_FALSE(GdalErrorWatch::covers(path));
}
