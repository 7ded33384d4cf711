// GDAL's messages inside watches reach the diagnostic log, each distinct one
// once with how often it came, and never the console; outside them GDAL
// prints as the host set it up.
#include "formats/gdal/common/GdalErrorWatch.h"

#include "core/foundation/logging/Logger.h"
#include "tests/formats/gdal/support/ConsoleCapture.h"
#include "tests/formats/gdal/support/GdalMessageLog.h"

#include <cpl_error.h>

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

using Vantrel::Core::Common::Logger;
using Vantrel::Formats::Common::Gdal::GdalErrorWatch;
using Vantrel::Formats::Tests::ConsoleCapture;
using Vantrel::Formats::Tests::gdalMessageLines;

namespace {

// Each test's log is a file of its own.
class GdalErrorWatchLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_previous = Logger::logPath();
        m_log = m_folder.filePath(QStringLiteral("watch.log"));
        Logger::setLogPath(m_log);
    }
    void TearDown() override { Logger::setLogPath(m_previous); }

    QTemporaryDir m_folder;
    QString m_previous;
    QString m_log;
};

} // namespace

TEST_F(GdalErrorWatchLog, MessagesReachTheLogOnceWithTheirCountAndNotTheConsole)
{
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
        EXPECT_TRUE(gdalMessageLines(m_log).isEmpty());
    }
    // Outside every watch GDAL's own handler still prints.
    CPLError(CE_Warning, CPLE_AppDefined, "host's own message");
    const QString printed = console.finish();

    EXPECT_FALSE(printed.contains(QStringLiteral("fread"))) << printed.toStdString();
    EXPECT_FALSE(printed.contains(QStringLiteral("coordinate"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("host's own message"))) << printed.toStdString();

    const QStringList lines = gdalMessageLines(m_log);
    const QString joined = lines.join(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << joined.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("error path=cut.shp;code=3;count=3;message=Error in fread()"));
    EXPECT_EQ(lines[1], QStringLiteral("warning path=cut.shp;code=1;count=1;message=Non closed ring"));
    EXPECT_EQ(lines[2], QStringLiteral("error path=cut.shp;code=1;count=1;message=Invalid 'x' coordinate"));
}

// A file that words every record's failure differently fills no log: past a
// bound the rest is only counted.
TEST_F(GdalErrorWatchLog, DistinctMessagesPastTheBoundAreCounted)
{
    ConsoleCapture console;
    {
        const GdalErrorWatch watch;
        for (int record = 0; record < 1000; ++record)
            CPLError(CE_Failure, CPLE_AppDefined, "Record %d is damaged", record);
    }
    const QString printed = console.finish();
    EXPECT_TRUE(printed.isEmpty()) << printed.toStdString();
    const QStringList lines = gdalMessageLines(m_log);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_LT(lines.size(), 100);
    EXPECT_EQ(lines.constLast(), QStringLiteral("unlisted count=%1").arg(1000 - (lines.size() - 1)));
}
