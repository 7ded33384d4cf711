#include "core/foundation/logging/Logger.h"

#include "LoggerTestSupport.h"

#include <gtest/gtest.h>

namespace Vantrel::Core::Common::Testing {
namespace {

using LoggerEventsTest = LoggerTest;

TEST_F(LoggerEventsTest, WriteEventPassesItsValuesThrough)
{
    Logger::setMode(LoggingMode::Verbose);
    Logger::writeEvent(QStringLiteral("job.queue"), QStringLiteral(" job.commit "), LogLevel::Debug, 3,
                       fields({{"id", "9"}, {"elapsed_ms", "100"}}));
    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].channel, QStringLiteral("job.queue"));
    EXPECT_EQ(written[0].event, QStringLiteral("job.commit"));
    EXPECT_EQ(written[0].level, QStringLiteral("debug"));
    EXPECT_EQ(written[0].elapsedMs, 3);
    EXPECT_EQ(written[0].fields, QStringLiteral("id=9;elapsed_ms=100"));
}

TEST_F(LoggerEventsTest, WriteTsvBuildsOneEventFromTheColumns)
{
    struct Case {
        const char* channel;
        QStringList headers;
        QStringList values;
        const char* event;
        qint64 elapsedMs;
        const char* level;
        const char* fields;
    };
    const Case cases[] = {
        {"viewer.render.metrics", strings({"mode", "total_ms"}), strings({"full", "42"}), "metrics", 42, "info",
         "mode=full;total_ms=42"},
        {"viewer.render.step", strings({"step", "elapsed_ms", "detail"}), strings({"job.cancelled", "7", "reason=user"}),
         "job.cancelled", 7, "warning", "step=job.cancelled;elapsed_ms=7;reason=user"},
        {"viewer.render.step", strings({"step", "detail"}),
         strings({"snapshot.preview.draw", "mode=preview; scaleDrift=0.25; slow frame"}), "snapshot.preview.draw", -1,
         "info", "step=snapshot.preview.draw;mode=preview;scaleDrift=0.25;detail=slow frame"},
        {"viewer.render.worker", strings({"action", "a", "b"}), strings({"start", "1"}), "start", -1, "info",
         "action=start;a=1"},
        {"viewer.render.worker", strings({"", "k"}), strings({"x", "a\tb"}), "worker", -1, "info", "k=a b"},
        {" ", strings({"event", "total_ms"}), strings({"tile.render.start", "x"}), "tile.render.start", -1, "info",
         "event=tile.render.start;total_ms=x"},
    };
    Logger::setMode(LoggingMode::Verbose);
    for (const Case& c : cases)
        Logger::writeTsv(QString::fromUtf8(c.channel), c.headers, c.values);
    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), static_cast<qsizetype>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i);
        EXPECT_EQ(written[i].event, QString::fromUtf8(cases[i].event));
        EXPECT_EQ(written[i].elapsedMs, cases[i].elapsedMs);
        EXPECT_EQ(written[i].level, QString::fromUtf8(cases[i].level));
        EXPECT_EQ(written[i].fields, QString::fromUtf8(cases[i].fields));
    }
    EXPECT_EQ(written.last().channel, QStringLiteral("general"));
}

TEST_F(LoggerEventsTest, DetailValuesAreParsedIntoFields)
{
    struct Case {
        QStringList headers;
        QStringList values;
        const char* fields;
    };
    const Case cases[] = {
        {strings({"detail"}), strings({""}), "detail="},
        {strings({"a", "detail"}), strings({"0", "a=1"}), "a=0;detail=a=1"},
        {strings({"a", "detail"}), strings({"", "a=5"}), "a=;a=5"},
        {strings({" Detail "}), strings({"loose words; more"}), "detail=loose words; more"},
        {strings({"detail", "detail"}), strings({"x", "y"}), "detail=x;detail=y"},
        {strings({"detail"}), strings({"=oops;k=v"}), "k=v;detail==oops"},
        {strings({"detail"}), strings({"a=1;a=2"}), "a=1"},
        {strings({"detail"}), strings({" k = v ;; "}), "k=v;detail="},
        {strings({"detail"}), strings({" =x"}), "detail==x"},
        {strings({"DETAIL"}), strings({"only words"}), "detail=only words"},
        {strings({"detail", "detail"}), strings({"x", "k=v"}), "detail=x;k=v"},
    };
    Logger::setMode(LoggingMode::Verbose);
    for (const Case& c : cases)
        Logger::writeTsv(QStringLiteral("viewer.render.step"), c.headers, c.values);
    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), static_cast<qsizetype>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(written[i].fields, QString::fromUtf8(cases[i].fields)) << "case " << i;
}

TEST_F(LoggerEventsTest, LevelIsInferredFromErrorStatusAndEventName)
{
    struct Case {
        QStringList headers;
        QStringList values;
        const char* level;
    };
    const Case cases[] = {
        {strings({"error"}), strings({"boom"}), "error"},
        {strings({"error"}), strings({"   "}), "info"},
        {strings({"ERROR", "error"}), strings({"", "boom"}), "info"},
        {strings({"status"}), strings({" FAILED "}), "error"},
        {strings({"status"}), strings({"Error"}), "error"},
        {strings({"action"}), strings({"open_failed_x"}), "error"},
        {strings({"event"}), strings({"ErrorCount"}), "error"},
        {strings({"status"}), strings({"cancelled"}), "warning"},
        {strings({"status"}), strings({"Missing"}), "warning"},
        {strings({"step"}), strings({"render.fallback"}), "warning"},
        {strings({"step"}), strings({"job.Cancelled"}), "warning"},
        {strings({"status", "error"}), strings({"cancelled", "x"}), "error"},
        {strings({"status"}), strings({"ok"}), "info"},
        {strings({"status"}), strings({"failed-ish"}), "info"},
    };
    Logger::setMode(LoggingMode::Verbose);
    for (const Case& c : cases)
        Logger::writeTsv(QStringLiteral("x.load"), c.headers, c.values);
    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), static_cast<qsizetype>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(written[i].level, QString::fromUtf8(cases[i].level)) << "case " << i;
}

TEST_F(LoggerEventsTest, InferredWarningsAreWrittenOutsideVerboseMode)
{
    Logger::writeTsv(QStringLiteral("viewer.render.metrics"), strings({"mode"}), strings({"full"}));
    Logger::writeTsv(QStringLiteral("viewer.render.step"), strings({"step"}), strings({"job.cancelled"}));
    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].event, QStringLiteral("job.cancelled"));
}

LoadMetric metric(const char* status, const char* error, const char* action)
{
    LoadMetric m;
    m.format = QStringLiteral("csv");
    m.component = QStringLiteral("metadata");
    m.path = QStringLiteral("/data/a.csv");
    m.status = QString::fromUtf8(status);
    m.error = QString::fromUtf8(error);
    m.action = QString::fromUtf8(action);
    m.elapsedMs = 15;
    m.bytes = 2048;
    m.featureCount = 10;
    m.rebuildIndex = true;
    return m;
}

TEST_F(LoggerEventsTest, LoadMetricIsWrittenWithActionAsEvent)
{
    const QString channel = QStringLiteral("csv.load");
    Logger::writeLoadMetric(channel, metric("ok", "", "open_gdal_metadata"));
    EXPECT_TRUE(rows().isEmpty()) << "a successful load is info, dropped outside verbose mode";

    Logger::setEnabled(channel, true);
    EXPECT_TRUE(Logger::isVerbose());
    Logger::writeLoadMetric(channel, metric("ok", "", "open_gdal_metadata"));
    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].category, QStringLiteral("csv"));
    EXPECT_EQ(written[0].channel, channel);
    EXPECT_EQ(written[0].event, QStringLiteral("open_gdal_metadata"));
    EXPECT_EQ(written[0].level, QStringLiteral("info"));
    EXPECT_EQ(written[0].elapsedMs, 15);
    EXPECT_EQ(written[0].fields,
              QStringLiteral("format=csv;component=metadata;path=/data/a.csv;status=ok;error=;elapsed_ms=15;"
                             "bytes=2048;feature_count=10;rebuild_index=1;action=open_gdal_metadata"));
}

TEST_F(LoggerEventsTest, LoadMetricsLevelsAndOrder)
{
    const QString channel = QStringLiteral("csv.load");
    LoadMetric noIndex = metric("cancelled", "", "");
    noIndex.rebuildIndex = false;
    Logger::writeLoadMetrics(channel, {metric("ok", "bad header", "open_gdal_metadata"), noIndex,
                                       metric("ok", "", "read_fallback"), metric("ok", "", "quiet")});
    Logger::writeLoadMetrics(channel, {});
    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written[0].level, QStringLiteral("error"));
    EXPECT_EQ(written[1].level, QStringLiteral("warning"));
    EXPECT_EQ(written[1].event, QStringLiteral("load"));
    EXPECT_TRUE(written[1].fields.contains(QStringLiteral("rebuild_index=0;action=")));
    EXPECT_EQ(written[2].level, QStringLiteral("warning"));
    EXPECT_EQ(written[2].event, QStringLiteral("read_fallback"));
    EXPECT_EQ(written[1].sequence, written[0].sequence + 1);
}

} // namespace
} // namespace Vantrel::Core::Common::Testing
