#include "viewer/draw/FeatureSourceChunkPlan.h"

#include "viewer/data/GdalShapefileFeatureSource.h"

#include <QStringList>

#include <algorithm>
#include <thread>

namespace Vantrel::Viewer {

namespace {

int ceilDiv(qint64 a, qint64 b)
{
    return static_cast<int>((a + b - 1) / b);
}

} // namespace

FeatureSourceChunkPlan::FeatureSourceChunkPlan(int records, bool preview, bool labelsOn, bool hardwareBackend,
                                               int hardwareThreads)
{
    const int n = std::max(records, 0);
    QString single;
    if (records < TargetRecords)
        single = QStringLiteral("below-threshold");
    else if (preview)
        single = QStringLiteral("preview");
    else if (labelsOn)
        single = QStringLiteral("labels-enabled");
    else if (hardwareBackend)
        single = QStringLiteral("hardware-backend");
    if (!single.isEmpty()) {
        proposedRanges = {FeatureSourceRecordRange{0, n}};
        proposedReason = single;
    } else {
        const int threads = hardwareThreads >= 0 ? hardwareThreads : int(std::thread::hardware_concurrency());
        proposedWorkers = std::clamp(threads, 1, 4);
        const int wanted = ceilDiv(n, TargetRecords);
        const int chunks = proposedWorkers < wanted ? proposedWorkers : std::max(wanted, 1);
        const int per = std::max(1, ceilDiv(n, chunks));
        int s = 0;
        do {
            proposedRanges.append(FeatureSourceRecordRange{s, std::min(n - s, per)});
            s += per;
        } while (s < n);
        proposedEligible = proposedRanges.size() > 1;
        proposedReason = proposedEligible ? QStringLiteral("eligible") : QStringLiteral("single-chunk");
    }
    ranges = proposedRanges;
    eligible = proposedEligible;
    reason = proposedReason;
    workers = proposedWorkers;
    if (ranges.isEmpty())
        ranges = {FeatureSourceRecordRange{0, n}};
}

QString formatRecordRanges(const QList<FeatureSourceRecordRange>& ranges)
{
    QStringList parts;
    parts.reserve(ranges.size());
    for (const FeatureSourceRecordRange& range : ranges)
        parts.append(QStringLiteral("%1:%2").arg(range.start).arg(range.count));
    return parts.join(QLatin1Char(','));
}

QString featureSourceQueryModeText(const FeatureSources::GisFeatureSource* source)
{
    const auto* gdal = dynamic_cast<const FeatureSources::GdalShapefileFeatureSource*>(source);
    if (!gdal)
        return QStringLiteral("unknown");
    if (!gdal->usesFeatureLocatorTable())
        return QStringLiteral("gdal_spatial_filter");
    return gdal->isSpatialIndexReady() ? QStringLiteral("spatial_index") : QStringLiteral("locator_scan");
}

bool isDistributedLabelRecord(int index, int records, int labelLimit)
{
    if (records <= 0)
        return false;
    const qint64 i = index;
    const qint64 l = labelLimit;
    const qint64 n = records;
    return (i + 1) * l / n > i * l / n;
}

} // namespace Vantrel::Viewer
