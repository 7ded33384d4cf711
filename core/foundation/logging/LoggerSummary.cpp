// Reading a log file back into render statistics, and writing summaries and
// baseline/candidate comparisons of them as log events.
#include "core/foundation/logging/Logger.h"

#include <QFile>
#include <QHash>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace Vantrel::Core::Common {

namespace {

// Sums of 64-bit samples are kept wider: a few huge values must not wrap the mean.
__extension__ typedef unsigned __int128 WideSum;

QString baselineChannel()
{
    return QStringLiteral("diagnostics.baseline");
}

// Key/value view of a fields column: keys trimmed and case-folded, first occurrence wins.
class FieldMap {
public:
    explicit FieldMap(QStringView text)
    {
        for (const QStringView part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const qsizetype equals = part.indexOf(QLatin1Char('='));
            if (equals < 1)
                continue;
            const QString key = part.left(equals).trimmed().toString().toCaseFolded();
            if (!key.isEmpty() && !m_values.contains(key))
                m_values.insert(key, part.mid(equals + 1).trimmed().toString());
        }
    }

    QString value(QStringView key) const { return m_values.value(key.toString().toCaseFolded()); }

private:
    QHash<QString, QString> m_values;
};

// A base-10 integer that is present and not negative.
std::optional<qint64> sampleValue(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

struct SampleStats {
    WideSum sum = 0;
    qint64 count = 0;
    qint64 max = 0;

    void add(qint64 value)
    {
        sum += static_cast<WideSum>(value);
        ++count;
        max = std::max(max, value);
    }

    qint64 mean() const { return count > 0 ? static_cast<qint64>(sum / static_cast<WideSum>(count)) : 0; }
};

struct SummaryTotals {
    QList<qint64> renderSamples;
    SampleStats render;
    SampleStats drawn;
    qint64 minDrawn = std::numeric_limits<qint64>::max();
    SampleStats queue;
    SampleStats wait;
};

void mergeSummaryText(QString& target, const QString& value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return;
    if (target.isEmpty())
        target = trimmed;
    else if (target.compare(trimmed, Qt::CaseInsensitive) != 0)
        target = QStringLiteral("mixed");
}

qint64 percentileOf(QList<qint64> samples, double percent)
{
    if (samples.isEmpty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const qsizetype n = samples.size();
    const auto rank = static_cast<qint64>(std::ceil(static_cast<double>(n) * (percent / 100.0)) - 1.0);
    return samples.at(std::clamp<qint64>(rank, 0, n - 1));
}

QString formatMetricDouble(double value, int decimals)
{
    if (!std::isfinite(value))
        return QStringLiteral("nan");
    return QString::number(value, 'f', decimals);
}

QString percentChange(qint64 baseline, qint64 candidate)
{
    if (baseline == 0)
        return candidate == 0 ? QStringLiteral("0.00") : QStringLiteral("nan");
    return formatMetricDouble(static_cast<double>(candidate - baseline) * 100.0 / static_cast<double>(baseline), 2);
}

void countMetricRow(const FieldMap& fields, LogSummary& summary, SummaryTotals& totals)
{
    ++summary.metricRows;
    mergeSummaryText(summary.scenario, fields.value(u"baseline_scenario"));
    mergeSummaryText(summary.backend, fields.value(u"backend"));
    if (fields.value(u"mode").toCaseFolded() == QLatin1String("preview")) {
        ++summary.previewFrames;
        return;
    }
    ++summary.fullFrames;
    bool ok = false;
    const qint64 cancelled = fields.value(u"cancelled").toLongLong(&ok, 10);
    if (ok && cancelled != 0)
        ++summary.cancelledFrames;
    if (const auto total = sampleValue(fields.value(u"total_ms"))) {
        totals.renderSamples.append(*total);
        totals.render.add(*total);
    }
    if (const auto drawn = sampleValue(fields.value(u"drawn_feature_count"))) {
        totals.drawn.add(*drawn);
        totals.minDrawn = std::min(totals.minDrawn, *drawn);
    }
    if (const auto queue = sampleValue(fields.value(u"gpu_readback_queue_ms")))
        totals.queue.add(*queue);
    if (const auto wait = sampleValue(fields.value(u"gpu_readback_wait_ms")))
        totals.wait.add(*wait);
}

void countStepRow(QStringView event, const FieldMap& fields, LogSummary& summary)
{
    if (event == QLatin1String("job.cancelled")) {
        ++summary.jobCancelled;
    } else if (event == QLatin1String("job.commit")) {
        ++summary.jobCommitted;
    } else if (event == QLatin1String("snapshot.preview.draw")) {
        ++summary.previewDraws;
        if (fields.value(u"mode").compare(QLatin1String("transformed_unclamped"), Qt::CaseInsensitive) == 0)
            ++summary.previewUnclamped;
        const double drift = fields.value(u"scaleDrift").toDouble();
        if (drift > summary.maxSnapshotScaleDrift)
            summary.maxSnapshotScaleDrift = drift;
    }
}

void finishSummary(LogSummary& summary, const SummaryTotals& totals, const QString& scenarioFilter,
                   const QString& backendFilter)
{
    if (!totals.renderSamples.isEmpty()) {
        summary.valid = true;
        summary.avgRenderMs = totals.render.mean();
        summary.p50RenderMs = percentileOf(totals.renderSamples, 50.0);
        summary.p95RenderMs = percentileOf(totals.renderSamples, 95.0);
        summary.maxRenderMs = totals.render.max;
    } else if (summary.metricRows > 0 || summary.previewDraws > 0 || summary.jobCommitted > 0) {
        summary.valid = true;
    } else {
        summary.error = QStringLiteral("no-render-metrics");
    }
    if (totals.drawn.count > 0 && summary.fullFrames > 0) {
        summary.minDrawnFeatures = totals.minDrawn;
        summary.maxDrawnFeatures = totals.drawn.max;
        // Frames without a drawn count still count in the divisor.
        summary.avgDrawnFeatures = static_cast<double>(totals.drawn.sum) / static_cast<double>(summary.fullFrames);
    }
    summary.avgGpuReadbackQueueMs = totals.queue.mean();
    summary.maxGpuReadbackQueueMs = totals.queue.max;
    summary.avgGpuReadbackWaitMs = totals.wait.mean();
    summary.maxGpuReadbackWaitMs = totals.wait.max;
    if (summary.scenario.isEmpty())
        summary.scenario = scenarioFilter;
    if (summary.backend.isEmpty())
        summary.backend = backendFilter;
}

QList<LogField> summaryFields(const LogSummary& s)
{
    return {
        {QStringLiteral("source_path"), s.sourcePath},
        {QStringLiteral("label"), s.label},
        {QStringLiteral("status"), s.valid ? QStringLiteral("ok") : QStringLiteral("empty")},
        {QStringLiteral("error"), s.error},
        {QStringLiteral("scenario"), s.scenario},
        {QStringLiteral("backend"), s.backend},
        {QStringLiteral("metric_rows"), QString::number(s.metricRows)},
        {QStringLiteral("full_frames"), QString::number(s.fullFrames)},
        {QStringLiteral("preview_frames"), QString::number(s.previewFrames)},
        {QStringLiteral("cancelled_frames"), QString::number(s.cancelledFrames)},
        {QStringLiteral("job_cancelled"), QString::number(s.jobCancelled)},
        {QStringLiteral("job_committed"), QString::number(s.jobCommitted)},
        {QStringLiteral("preview_draws"), QString::number(s.previewDraws)},
        {QStringLiteral("preview_unclamped"), QString::number(s.previewUnclamped)},
        {QStringLiteral("avg_render_ms"), QString::number(s.avgRenderMs)},
        {QStringLiteral("p50_render_ms"), QString::number(s.p50RenderMs)},
        {QStringLiteral("p95_render_ms"), QString::number(s.p95RenderMs)},
        {QStringLiteral("max_render_ms"), QString::number(s.maxRenderMs)},
        {QStringLiteral("min_drawn_features"), QString::number(s.minDrawnFeatures)},
        {QStringLiteral("max_drawn_features"), QString::number(s.maxDrawnFeatures)},
        {QStringLiteral("avg_drawn_features"), formatMetricDouble(s.avgDrawnFeatures, 1)},
        {QStringLiteral("avg_gpu_readback_queue_ms"), QString::number(s.avgGpuReadbackQueueMs)},
        {QStringLiteral("max_gpu_readback_queue_ms"), QString::number(s.maxGpuReadbackQueueMs)},
        {QStringLiteral("avg_gpu_readback_wait_ms"), QString::number(s.avgGpuReadbackWaitMs)},
        {QStringLiteral("max_gpu_readback_wait_ms"), QString::number(s.maxGpuReadbackWaitMs)},
        {QStringLiteral("max_snapshot_scale_drift"), formatMetricDouble(s.maxSnapshotScaleDrift, 6)},
    };
}

// Comparison fields come as baseline_<name>, candidate_<name> and, for most, a difference.
void appendIntPair(QList<LogField>& out, const QString& name, qint64 baseline, qint64 candidate)
{
    out.append({QStringLiteral("baseline_") + name, QString::number(baseline)});
    out.append({QStringLiteral("candidate_") + name, QString::number(candidate)});
}

void appendDoubleTriple(QList<LogField>& out, const QString& name, const QString& deltaKey, double baseline,
                        double candidate, int decimals)
{
    out.append({QStringLiteral("baseline_") + name, formatMetricDouble(baseline, decimals)});
    out.append({QStringLiteral("candidate_") + name, formatMetricDouble(candidate, decimals)});
    out.append({deltaKey, formatMetricDouble(candidate - baseline, decimals)});
}

void appendIntTriple(QList<LogField>& out, const QString& name, const QString& deltaKey, qint64 baseline,
                     qint64 candidate)
{
    appendIntPair(out, name, baseline, candidate);
    out.append({deltaKey, QString::number(candidate - baseline)});
}

QList<LogField> comparisonFields(const LogSummary& b, const LogSummary& c, const QString& label,
                                 const QString& scenarioFilter, const QString& backendFilter, bool ok)
{
    QList<LogField> out;
    out.reserve(51);
    out.append({QStringLiteral("label"), label});
    out.append({QStringLiteral("status"), ok ? QStringLiteral("ok") : QStringLiteral("empty")});
    out.append({QStringLiteral("baseline_path"), b.sourcePath});
    out.append({QStringLiteral("candidate_path"), c.sourcePath});
    out.append({QStringLiteral("scenario_filter"), scenarioFilter});
    out.append({QStringLiteral("backend_filter"), backendFilter});
    appendIntPair(out, QStringLiteral("valid"), b.valid ? 1 : 0, c.valid ? 1 : 0);
    out.append({QStringLiteral("baseline_error"), b.error});
    out.append({QStringLiteral("candidate_error"), c.error});
    out.append({QStringLiteral("baseline_scenario"), b.scenario});
    out.append({QStringLiteral("candidate_scenario"), c.scenario});
    out.append({QStringLiteral("baseline_backend"), b.backend});
    out.append({QStringLiteral("candidate_backend"), c.backend});
    appendIntPair(out, QStringLiteral("full_frames"), b.fullFrames, c.fullFrames);
    appendIntTriple(out, QStringLiteral("avg_render_ms"), QStringLiteral("avg_render_delta_ms"), b.avgRenderMs,
                    c.avgRenderMs);
    out.append({QStringLiteral("avg_render_delta_pct"), percentChange(b.avgRenderMs, c.avgRenderMs)});
    appendIntTriple(out, QStringLiteral("p95_render_ms"), QStringLiteral("p95_render_delta_ms"), b.p95RenderMs,
                    c.p95RenderMs);
    out.append({QStringLiteral("p95_render_delta_pct"), percentChange(b.p95RenderMs, c.p95RenderMs)});
    appendIntTriple(out, QStringLiteral("max_render_ms"), QStringLiteral("max_render_delta_ms"), b.maxRenderMs,
                    c.maxRenderMs);
    appendDoubleTriple(out, QStringLiteral("avg_drawn_features"), QStringLiteral("avg_drawn_feature_delta"),
                       b.avgDrawnFeatures, c.avgDrawnFeatures, 1);
    appendIntTriple(out, QStringLiteral("cancelled_frames"), QStringLiteral("cancelled_frame_delta"),
                    b.cancelledFrames, c.cancelledFrames);
    appendIntTriple(out, QStringLiteral("job_cancelled"), QStringLiteral("job_cancelled_delta"), b.jobCancelled,
                    c.jobCancelled);
    appendIntTriple(out, QStringLiteral("preview_draws"), QStringLiteral("preview_draw_delta"), b.previewDraws,
                    c.previewDraws);
    appendIntTriple(out, QStringLiteral("preview_unclamped"), QStringLiteral("preview_unclamped_delta"),
                    b.previewUnclamped, c.previewUnclamped);
    appendDoubleTriple(out, QStringLiteral("max_snapshot_scale_drift"),
                       QStringLiteral("max_snapshot_scale_drift_delta"), b.maxSnapshotScaleDrift,
                       c.maxSnapshotScaleDrift, 6);
    appendIntTriple(out, QStringLiteral("avg_gpu_readback_queue_ms"), QStringLiteral("avg_gpu_readback_queue_delta_ms"),
                    b.avgGpuReadbackQueueMs, c.avgGpuReadbackQueueMs);
    appendIntTriple(out, QStringLiteral("avg_gpu_readback_wait_ms"), QStringLiteral("avg_gpu_readback_wait_delta_ms"),
                    b.avgGpuReadbackWaitMs, c.avgGpuReadbackWaitMs);
    return out;
}

} // namespace

LogSummary Logger::summarizeLogFile(const QString& path, const QString& scenarioFilter, const QString& backendFilter)
{
    LogSummary summary;
    summary.sourcePath = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        summary.error = QStringLiteral("cannot-open");
        return summary;
    }

    const QString scenario = scenarioFilter.trimmed();
    const QString backend = backendFilter.trimmed();
    SummaryTotals totals;
    QTextStream stream(&file);
    QString line;
    bool firstLine = true;
    while (stream.readLineInto(&line)) {
        if (firstLine) {
            firstLine = false;
            if (line.startsWith(QLatin1String("timestamp\t")))
                continue;
        }
        if (line.trimmed().isEmpty())
            continue;
        const QList<QStringView> parts = QStringView(line).split(QLatin1Char('\t'));
        if (parts.size() < 9)
            continue;
        const QStringView channel = parts.at(4);
        const QStringView event = parts.at(5);
        const FieldMap fields(parts.at(8));
        if (!scenario.isEmpty() && fields.value(u"baseline_scenario").compare(scenario, Qt::CaseInsensitive) != 0)
            continue;
        if (channel == QLatin1String("viewer.render.metrics") && event == QLatin1String("metrics")) {
            if (!backend.isEmpty() && fields.value(u"backend").compare(backend, Qt::CaseInsensitive) != 0)
                continue;
            countMetricRow(fields, summary, totals);
        } else if (channel == QLatin1String("viewer.render.step")) {
            countStepRow(event, fields, summary);
        }
    }
    finishSummary(summary, totals, scenario, backend);
    return summary;
}

bool Logger::writeLogSummary(const QString& path, const QString& label, const QString& scenarioFilter,
                             const QString& backendFilter)
{
    LogSummary summary = summarizeLogFile(path, scenarioFilter, backendFilter);
    summary.label = label;
    writeEvent(baselineChannel(), QStringLiteral("baseline.summary"),
               summary.valid ? LogLevel::Info : LogLevel::Warning, -1, summaryFields(summary));
    return summary.valid;
}

bool Logger::writeLogComparison(const QString& baselinePath, const QString& candidatePath, const QString& label,
                                const QString& scenarioFilter, const QString& backendFilter)
{
    const LogSummary baseline = summarizeLogFile(baselinePath, scenarioFilter, backendFilter);
    const LogSummary candidate = summarizeLogFile(candidatePath, scenarioFilter, backendFilter);
    const bool ok = baseline.valid && candidate.valid;
    writeEvent(baselineChannel(), QStringLiteral("baseline.compare"), ok ? LogLevel::Info : LogLevel::Warning, -1,
               comparisonFields(baseline, candidate, label, scenarioFilter, backendFilter, ok));
    return ok;
}

} // namespace Vantrel::Core::Common
