#pragma once

#include <QList>
#include <QString>

namespace Vantrel::Viewer::FeatureSources {
class GisFeatureSource;
} // namespace Vantrel::Viewer::FeatureSources

// Library-internal: how one feature-source layer pass cuts its query result
// into record ranges. Pure values, any thread.
namespace Vantrel::Viewer {

// A slice of the query result: `start` indexes the id list, not a record id.
struct FeatureSourceRecordRange {
    int start = 0;
    int count = 0;
};

struct FeatureSourceChunkPlan {
    static constexpr int TargetRecords = 2048;

    // hardwareThreads < 0 asks the machine; tests pass a count.
    FeatureSourceChunkPlan(int records, bool preview, bool labelsOn, bool hardwareBackend, int hardwareThreads = -1);

    QList<FeatureSourceRecordRange> ranges;
    bool eligible = false;
    QString reason;
    int workers = 1;
    int targetRecords = TargetRecords;
    QList<FeatureSourceRecordRange> proposedRanges;
    bool proposedEligible = false;
    QString proposedReason;
    int proposedWorkers = 1;
};

// "start:count" per range, joined by ",".
QString formatRecordRanges(const QList<FeatureSourceRecordRange>& ranges);

// "unknown", "gdal_spatial_filter", "spatial_index" or "locator_scan".
QString featureSourceQueryModeText(const FeatureSources::GisFeatureSource* source);

// Even spread of `labelLimit` selected records over `records` positions.
bool isDistributedLabelRecord(int index, int records, int labelLimit);

} // namespace Vantrel::Viewer
