#include "core/foundation/logging/Logger.h"

#include "LoggerTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <functional>

namespace Vantrel::Core::Common::Testing {
namespace {

struct FixtureRow {
    const char* channel;
    const char* event;
    const char* fields;
};

const FixtureRow kMetric = {"viewer.render.metrics", "metrics", ""};

FixtureRow metricRow(const char* fields)
{
    return {kMetric.channel, kMetric.event, fields};
}

FixtureRow stepRow(const char* event, const char* fields = "")
{
    return {"viewer.render.step", event, fields};
}

class LoggerSummaryTest : public LoggerTest {
protected:
    // A log file as the Logger writes it: header, then nine tab-separated columns per line.
    QString writeFixture(const QString& name, const std::vector<FixtureRow>& rows, bool header = true)
    {
        QByteArray content = header ? QByteArray(kLogHeader) : QByteArray();
        int sequence = 1;
        for (const FixtureRow& row : rows) {
            content += "2024-05-01T10:00:00.000\t" + QByteArray::number(sequence++) + "\tinfo\tviewer\t" + row.channel +
                       '\t' + row.event + "\t7f00\t-1\t" + row.fields + '\n';
        }
        const QString path = tempPath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    static QMap<QString, QString> fieldMap(const QString& column)
    {
        QMap<QString, QString> map;
        for (const QString& pair : column.split(QLatin1Char(';'))) {
            const qsizetype equals = pair.indexOf(QLatin1Char('='));
            map.insert(pair.left(equals), pair.mid(equals + 1));
        }
        return map;
    }

    static QStringList fieldKeys(const QString& column)
    {
        QStringList keys;
        for (const QString& pair : column.split(QLatin1Char(';')))
            keys.append(pair.left(pair.indexOf(QLatin1Char('='))));
        return keys;
    }
};

TEST_F(LoggerSummaryTest, FiveRowFixtureGivesAveragesAndPercentiles)
{
    const QString path = writeFixture(QStringLiteral("five.tsv"),
                                      {metricRow("mode=full;total_ms=10"), metricRow("mode=full;total_ms=20"),
                                       metricRow("mode=full;total_ms=30"), metricRow("mode=full;total_ms=40"),
                                       metricRow("mode=preview;total_ms=99")});
    const LogSummary s = Logger::summarizeLogFile(path, QString(), QString());
    EXPECT_EQ(s.sourcePath, path);
    EXPECT_TRUE(s.valid);
    EXPECT_TRUE(s.error.isEmpty());
    EXPECT_EQ(s.metricRows, 5);
    EXPECT_EQ(s.fullFrames, 4);
    EXPECT_EQ(s.previewFrames, 1);
    EXPECT_EQ(s.avgRenderMs, 25);
    EXPECT_EQ(s.p50RenderMs, 20);
    EXPECT_EQ(s.p95RenderMs, 40);
    EXPECT_EQ(s.maxRenderMs, 40);
    EXPECT_TRUE(s.label.isEmpty());
}

TEST_F(LoggerSummaryTest, SummaryCases)
{
    struct Case {
        const char* name;
        std::vector<FixtureRow> rows;
        const char* scenarioFilter;
        const char* backendFilter;
        std::function<void(const LogSummary&)> check;
    };
    const Case cases[] = {
        {"integer average", {metricRow("total_ms=1"), metricRow("total_ms=2")}, "", "",
         [](const LogSummary& s) {
             EXPECT_EQ(s.avgRenderMs, 1);
             EXPECT_EQ(s.p50RenderMs, 1);
             EXPECT_EQ(s.p95RenderMs, 2);
             EXPECT_EQ(s.maxRenderMs, 2);
         }},
        {"single sample", {metricRow("total_ms=17")}, "", "",
         [](const LogSummary& s) {
             EXPECT_EQ(s.p50RenderMs, 17);
             EXPECT_EQ(s.p95RenderMs, 17);
         }},
        {"drawn counts divide by all full frames",
         {metricRow("mode=full;drawn_feature_count=10"), metricRow("mode=full"), metricRow("mode=preview;drawn_feature_count=99")},
         "", "",
         [](const LogSummary& s) {
             EXPECT_EQ(s.minDrawnFeatures, 10);
             EXPECT_EQ(s.maxDrawnFeatures, 10);
             EXPECT_DOUBLE_EQ(s.avgDrawnFeatures, 5.0);
             EXPECT_TRUE(s.valid) << "metric rows without total_ms still make a valid summary";
             EXPECT_EQ(s.avgRenderMs, 0);
         }},
        {"backend same form", {metricRow("backend=Vulkan"), metricRow("backend= vulkan ")}, "", "",
         [](const LogSummary& s) { EXPECT_EQ(s.backend, QStringLiteral("Vulkan")); }},
        {"backend mixed",
         {metricRow("backend=Vulkan"), metricRow("backend=software"), metricRow("backend=Vulkan"), metricRow("")}, "", "",
         [](const LogSummary& s) { EXPECT_EQ(s.backend, QStringLiteral("mixed")); }},
        {"scenario filter applies to every line",
         {metricRow("baseline_scenario=S1;total_ms=10"), metricRow("total_ms=20"), stepRow("job.commit"),
          stepRow("job.commit", "baseline_scenario=s1"), metricRow("baseline_scenario=s2;total_ms=30")},
         " s1 ", "",
         [](const LogSummary& s) {
             EXPECT_EQ(s.metricRows, 1);
             EXPECT_EQ(s.avgRenderMs, 10);
             EXPECT_EQ(s.jobCommitted, 1);
             EXPECT_EQ(s.scenario, QStringLiteral("S1"));
         }},
        {"backend filter only on metric rows",
         {metricRow("backend=vulkan;total_ms=10"), metricRow("backend=software;total_ms=30"), metricRow("total_ms=50"),
          stepRow("job.commit", "backend=software")},
         "", "VULKAN",
         [](const LogSummary& s) {
             EXPECT_EQ(s.metricRows, 1);
             EXPECT_EQ(s.avgRenderMs, 10);
             EXPECT_EQ(s.backend, QStringLiteral("vulkan"));
             EXPECT_EQ(s.jobCommitted, 1);
         }},
        {"job commits only", {stepRow("job.commit"), stepRow("job.commit")}, "", "",
         [](const LogSummary& s) {
             EXPECT_TRUE(s.valid);
             EXPECT_EQ(s.jobCommitted, 2);
             EXPECT_EQ(s.avgRenderMs, 0);
             EXPECT_EQ(s.p95RenderMs, 0);
         }},
        {"job cancellations only", {stepRow("job.cancelled")}, "", "",
         [](const LogSummary& s) {
             EXPECT_FALSE(s.valid);
             EXPECT_EQ(s.error, QStringLiteral("no-render-metrics"));
             EXPECT_EQ(s.jobCancelled, 1);
         }},
        {"empty file takes the trimmed filters", {}, " A ", " B ",
         [](const LogSummary& s) {
             EXPECT_FALSE(s.valid);
             EXPECT_EQ(s.error, QStringLiteral("no-render-metrics"));
             EXPECT_EQ(s.scenario, QStringLiteral("A"));
             EXPECT_EQ(s.backend, QStringLiteral("B"));
         }},
        {"cancelled needs a non-zero integer",
         {metricRow("cancelled=true"), metricRow("cancelled=1"), metricRow("cancelled=-1"), metricRow("cancelled=0"),
          metricRow(""), metricRow("mode=preview;cancelled=1")},
         "", "",
         [](const LogSummary& s) {
             EXPECT_EQ(s.cancelledFrames, 2);
             EXPECT_EQ(s.fullFrames, 5);
         }},
        {"preview draws and scale drift",
         {stepRow("snapshot.preview.draw", "mode=TRANSFORMED_unclamped;scaleDrift=-0.5"),
          stepRow("snapshot.preview.draw", "SCALEDRIFT=0.25"), stepRow("snapshot.preview.draw", "scaleDrift=x")},
         "", "",
         [](const LogSummary& s) {
             EXPECT_TRUE(s.valid);
             EXPECT_EQ(s.previewDraws, 3);
             EXPECT_EQ(s.previewUnclamped, 1);
             EXPECT_DOUBLE_EQ(s.maxSnapshotScaleDrift, 0.25);
         }},
        {"negative drift stays at zero", {stepRow("snapshot.preview.draw", "scaleDrift=-2")}, "", "",
         [](const LogSummary& s) { EXPECT_DOUBLE_EQ(s.maxSnapshotScaleDrift, 0.0); }},
        {"unparsable and negative values are ignored",
         {metricRow("total_ms=abc;drawn_feature_count=-3"), metricRow("total_ms=-5"), metricRow("total_ms=7")}, "", "",
         [](const LogSummary& s) {
             EXPECT_EQ(s.fullFrames, 3);
             EXPECT_EQ(s.avgRenderMs, 7);
             EXPECT_EQ(s.p50RenderMs, 7);
             EXPECT_EQ(s.maxDrawnFeatures, 0);
         }},
        {"gpu read-back times",
         {metricRow("gpu_readback_queue_ms=4;gpu_readback_wait_ms=9"), metricRow("gpu_readback_queue_ms=5")}, "", "",
         [](const LogSummary& s) {
             EXPECT_EQ(s.avgGpuReadbackQueueMs, 4);
             EXPECT_EQ(s.maxGpuReadbackQueueMs, 5);
             EXPECT_EQ(s.avgGpuReadbackWaitMs, 9);
             EXPECT_EQ(s.maxGpuReadbackWaitMs, 9);
         }},
        {"field map: first key wins, keys fold, parts need a key",
         {metricRow("Total_MS = 12 ;total_ms=99;=5;novalue;;mode=full"), metricRow(" mode=Preview;total_ms=3")}, "",
         "",
         [](const LogSummary& s) {
             EXPECT_EQ(s.fullFrames, 1);
             EXPECT_EQ(s.previewFrames, 1) << "a part with a leading space still has its key";
             EXPECT_EQ(s.avgRenderMs, 12);
         }},
        {"only exact channel and event count",
         {{"Viewer.render.metrics", "metrics", "total_ms=1"}, {"viewer.render.metrics", "Metrics", "total_ms=1"},
          {"viewer.render.metrics", "metrics", "total_ms=8"}, {"viewer.render.step", "Job.commit", ""},
          {"diagnostics.baseline", "baseline.summary", "total_ms=5"}},
         "", "",
         [](const LogSummary& s) {
             EXPECT_EQ(s.metricRows, 1);
             EXPECT_EQ(s.avgRenderMs, 8);
             EXPECT_EQ(s.jobCommitted, 0);
         }},
        {"huge render times do not wrap the average",
         {metricRow("total_ms=9223372036854775807"), metricRow("total_ms=9223372036854775805")}, "", "",
         [](const LogSummary& s) {
             EXPECT_EQ(s.avgRenderMs, 9223372036854775806LL);
             EXPECT_EQ(s.maxRenderMs, 9223372036854775807LL);
         }},
        {"huge drawn counts keep a positive average",
         {metricRow("drawn_feature_count=9223372036854775807"), metricRow("drawn_feature_count=9223372036854775807")},
         "", "",
         [](const LogSummary& s) { EXPECT_NEAR(s.avgDrawnFeatures, 9.223372036854775807e18, 1e4); }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFixture(QStringLiteral("case_%1.tsv").arg(index++), c.rows);
        c.check(Logger::summarizeLogFile(path, QString::fromUtf8(c.scenarioFilter), QString::fromUtf8(c.backendFilter)));
    }
}

TEST_F(LoggerSummaryTest, OnlyTheFirstLineIsTestedAsHeader)
{
    // Without a header the first line is data; blank, short and repeated header lines are skipped.
    QByteArray content = "2024\t1\tinfo\tviewer\tviewer.render.metrics\tmetrics\t1\t-1\ttotal_ms=4\n"
                         "\n   \n"
                         "short\tline\n";
    content += kLogHeader;
    content += "2024\t2\tinfo\tviewer\tviewer.render.metrics\tmetrics\t1\t-1\ttotal_ms=6\textra\n";
    const QString path = tempPath(QStringLiteral("noheader.tsv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    const LogSummary s = Logger::summarizeLogFile(path, QString(), QString());
    EXPECT_EQ(s.metricRows, 2);
    EXPECT_EQ(s.avgRenderMs, 5);
}

TEST_F(LoggerSummaryTest, UnreadableFileIsCannotOpen)
{
    for (const QString& path : {tempPath(QStringLiteral("missing.tsv")), QFileInfo(logFile()).absolutePath()}) {
        const LogSummary s = Logger::summarizeLogFile(path, QStringLiteral("A"), QStringLiteral("B"));
        EXPECT_FALSE(s.valid);
        EXPECT_EQ(s.error, QStringLiteral("cannot-open"));
        EXPECT_EQ(s.sourcePath, path);
        EXPECT_TRUE(s.scenario.isEmpty());
        EXPECT_TRUE(s.backend.isEmpty());
        EXPECT_EQ(s.metricRows, 0);
    }
}

TEST_F(LoggerSummaryTest, SummaryEventOfAnEmptyFile)
{
    const QString path = writeFixture(QStringLiteral("empty.tsv"), {}, false);
    EXPECT_FALSE(Logger::writeLogSummary(path, QStringLiteral("nightly"), QStringLiteral("A"), QStringLiteral("B")));
    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), 1) << "an invalid summary is a warning, written in mode 0";
    EXPECT_EQ(written[0].level, QStringLiteral("warning"));
    EXPECT_EQ(written[0].category, QStringLiteral("diagnostics"));
    EXPECT_EQ(written[0].channel, QStringLiteral("diagnostics.baseline"));
    EXPECT_EQ(written[0].event, QStringLiteral("baseline.summary"));
    EXPECT_EQ(written[0].elapsedMs, -1);
    EXPECT_EQ(written[0].fields,
              QStringLiteral("source_path=") + path +
                  QStringLiteral(";label=nightly;status=empty;error=no-render-metrics;scenario=A;backend=B;"
                                 "metric_rows=0;full_frames=0;preview_frames=0;cancelled_frames=0;job_cancelled=0;"
                                 "job_committed=0;preview_draws=0;preview_unclamped=0;avg_render_ms=0;p50_render_ms=0;"
                                 "p95_render_ms=0;max_render_ms=0;min_drawn_features=0;max_drawn_features=0;"
                                 "avg_drawn_features=0.0;avg_gpu_readback_queue_ms=0;max_gpu_readback_queue_ms=0;"
                                 "avg_gpu_readback_wait_ms=0;max_gpu_readback_wait_ms=0;"
                                 "max_snapshot_scale_drift=0.000000"));
}

TEST_F(LoggerSummaryTest, ValidSummaryIsInfo)
{
    const QString path = writeFixture(
        QStringLiteral("valid.tsv"),
        {metricRow("total_ms=10;drawn_feature_count=3"), stepRow("snapshot.preview.draw", "scaleDrift=0.1234567")});
    EXPECT_TRUE(Logger::writeLogSummary(path, QStringLiteral("l"), QString(), QString()));
    EXPECT_TRUE(rows().isEmpty()) << "info is not written in mode 0";

    Logger::setMode(LoggingMode::Verbose);
    EXPECT_TRUE(Logger::writeLogSummary(path, QStringLiteral("l"), QString(), QString()));
    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].level, QStringLiteral("info"));
    const QMap<QString, QString> f = fieldMap(written[0].fields);
    EXPECT_EQ(fieldKeys(written[0].fields).size(), 26);
    EXPECT_EQ(f.value(QStringLiteral("status")), QStringLiteral("ok"));
    EXPECT_EQ(f.value(QStringLiteral("avg_drawn_features")), QStringLiteral("3.0"));
    EXPECT_EQ(f.value(QStringLiteral("max_snapshot_scale_drift")), QStringLiteral("0.123457"));
}

TEST_F(LoggerSummaryTest, ComparisonAgainstAMissingFileIsAWarning)
{
    const QString baseline = writeFixture(QStringLiteral("base.tsv"), {metricRow("total_ms=100")});
    const QString missing = tempPath(QStringLiteral("missing.tsv"));
    EXPECT_FALSE(Logger::writeLogComparison(baseline, missing, QStringLiteral("run"), QString(), QString()));
    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].level, QStringLiteral("warning"));
    EXPECT_EQ(written[0].channel, QStringLiteral("diagnostics.baseline"));
    EXPECT_EQ(written[0].event, QStringLiteral("baseline.compare"));
    const QMap<QString, QString> f = fieldMap(written[0].fields);
    EXPECT_EQ(f.value(QStringLiteral("status")), QStringLiteral("empty"));
    EXPECT_EQ(f.value(QStringLiteral("baseline_valid")), QStringLiteral("1"));
    EXPECT_EQ(f.value(QStringLiteral("candidate_valid")), QStringLiteral("0"));
    EXPECT_EQ(f.value(QStringLiteral("candidate_error")), QStringLiteral("cannot-open"));
    EXPECT_EQ(f.value(QStringLiteral("candidate_path")), missing);
    EXPECT_EQ(f.value(QStringLiteral("avg_render_delta_ms")), QStringLiteral("-100"));
    EXPECT_EQ(f.value(QStringLiteral("avg_render_delta_pct")), QStringLiteral("-100.00"));
}

TEST_F(LoggerSummaryTest, ComparisonFieldsAndPercentages)
{
    const QString baseline = writeFixture(
        QStringLiteral("base.tsv"),
        {metricRow("total_ms=100;drawn_feature_count=4;backend=vk;baseline_scenario=pan;gpu_readback_queue_ms=2"),
         stepRow("snapshot.preview.draw", "scaleDrift=0.5;baseline_scenario=pan"),
         stepRow("job.cancelled", "baseline_scenario=Pan")});
    const QString candidate = writeFixture(
        QStringLiteral("cand.tsv"),
        {metricRow("total_ms=110;drawn_feature_count=5;backend=vk;baseline_scenario=pan;cancelled=1"),
         stepRow("snapshot.preview.draw", "scaleDrift=0.25;mode=transformed_unclamped;baseline_scenario=pan"),
         stepRow("job.cancelled", "baseline_scenario=other")});
    EXPECT_TRUE(Logger::writeLogComparison(baseline, candidate, QStringLiteral("run"), QStringLiteral(" pan "),
                                           QString()));
    EXPECT_TRUE(rows().isEmpty()) << "a successful comparison is info, not written in mode 0";

    Logger::setMode(LoggingMode::Verbose);
    EXPECT_TRUE(Logger::writeLogComparison(baseline, candidate, QStringLiteral("run"), QStringLiteral(" pan "),
                                           QString()));
    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].level, QStringLiteral("info"));
    const QStringList expectedKeys = strings(
        {"label", "status", "baseline_path", "candidate_path", "scenario_filter", "backend_filter", "baseline_valid",
         "candidate_valid", "baseline_error", "candidate_error", "baseline_scenario", "candidate_scenario",
         "baseline_backend", "candidate_backend", "baseline_full_frames", "candidate_full_frames",
         "baseline_avg_render_ms", "candidate_avg_render_ms", "avg_render_delta_ms", "avg_render_delta_pct",
         "baseline_p95_render_ms", "candidate_p95_render_ms", "p95_render_delta_ms", "p95_render_delta_pct",
         "baseline_max_render_ms", "candidate_max_render_ms", "max_render_delta_ms", "baseline_avg_drawn_features",
         "candidate_avg_drawn_features", "avg_drawn_feature_delta", "baseline_cancelled_frames",
         "candidate_cancelled_frames", "cancelled_frame_delta", "baseline_job_cancelled", "candidate_job_cancelled",
         "job_cancelled_delta", "baseline_preview_draws", "candidate_preview_draws", "preview_draw_delta",
         "baseline_preview_unclamped", "candidate_preview_unclamped", "preview_unclamped_delta",
         "baseline_max_snapshot_scale_drift", "candidate_max_snapshot_scale_drift", "max_snapshot_scale_drift_delta",
         "baseline_avg_gpu_readback_queue_ms", "candidate_avg_gpu_readback_queue_ms",
         "avg_gpu_readback_queue_delta_ms", "baseline_avg_gpu_readback_wait_ms", "candidate_avg_gpu_readback_wait_ms",
         "avg_gpu_readback_wait_delta_ms"});
    EXPECT_EQ(fieldKeys(written[0].fields), expectedKeys);

    const QMap<QString, QString> f = fieldMap(written[0].fields);
    const std::pair<const char*, const char*> expected[] = {
        {"status", "ok"},
        {"scenario_filter", " pan "},
        {"backend_filter", ""},
        {"baseline_scenario", "pan"},
        {"candidate_backend", "vk"},
        {"avg_render_delta_ms", "10"},
        {"avg_render_delta_pct", "10.00"},
        {"p95_render_delta_pct", "10.00"},
        {"max_render_delta_ms", "10"},
        {"baseline_avg_drawn_features", "4.0"},
        {"avg_drawn_feature_delta", "1.0"},
        {"cancelled_frame_delta", "1"},
        {"job_cancelled_delta", "-1"},
        {"preview_draw_delta", "0"},
        {"preview_unclamped_delta", "1"},
        {"baseline_max_snapshot_scale_drift", "0.500000"},
        {"max_snapshot_scale_drift_delta", "-0.250000"},
        {"avg_gpu_readback_queue_delta_ms", "-2"},
        {"avg_gpu_readback_wait_delta_ms", "0"},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(f.value(QString::fromUtf8(key)), QString::fromUtf8(value)) << key;
}

TEST_F(LoggerSummaryTest, PercentChangeFromAZeroBaseline)
{
    const QString zero = writeFixture(QStringLiteral("zero.tsv"), {metricRow("total_ms=0")});
    const QString five = writeFixture(QStringLiteral("five.tsv"), {metricRow("total_ms=5")});
    Logger::setMode(LoggingMode::Verbose);
    EXPECT_TRUE(Logger::writeLogComparison(zero, five, QString(), QString(), QString()));
    EXPECT_TRUE(Logger::writeLogComparison(zero, zero, QString(), QString(), QString()));
    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(fieldMap(written[0].fields).value(QStringLiteral("avg_render_delta_pct")), QStringLiteral("nan"));
    EXPECT_EQ(fieldMap(written[1].fields).value(QStringLiteral("avg_render_delta_pct")), QStringLiteral("0.00"));
}

TEST_F(LoggerSummaryTest, SummarisesTheLogItWrites)
{
    Logger::setEnabled(QStringLiteral("viewer.render.metrics"), true);
    Logger::setContextField(QStringLiteral("baseline_scenario"), QStringLiteral("zoom"));
    for (const char* total : {"12", "18", "30"}) {
        Logger::writeTsv(QStringLiteral("viewer.render.metrics"), strings({"mode", "total_ms", "backend"}),
                         strings({"full", total, "software"}));
    }
    Logger::writeTsv(QStringLiteral("viewer.render.step"), strings({"step"}), strings({"job.commit"}));
    EXPECT_TRUE(Logger::writeLogSummary(logFile(), QStringLiteral("self"), QStringLiteral("ZOOM"), QString()));

    // The summary event just appended is ignored by the next read.
    const LogSummary s = Logger::summarizeLogFile(logFile(), QStringLiteral("zoom"), QStringLiteral("software"));
    EXPECT_EQ(s.metricRows, 3);
    EXPECT_EQ(s.avgRenderMs, 20);
    EXPECT_EQ(s.p95RenderMs, 30);
    EXPECT_EQ(s.jobCommitted, 1);
    EXPECT_EQ(s.scenario, QStringLiteral("zoom"));
    EXPECT_EQ(s.backend, QStringLiteral("software"));
}

} // namespace
} // namespace Vantrel::Core::Common::Testing
