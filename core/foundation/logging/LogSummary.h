#pragma once

#include <QString>
#include <QtGlobal>

namespace Vantrel::Core::Common {

// Render statistics read back from a log file by Logger::summarizeLogFile.
struct LogSummary {
    QString sourcePath;
    QString label;
    QString scenario;
    QString backend;
    bool valid = false;
    QString error;
    qint32 metricRows = 0;
    qint32 fullFrames = 0;
    qint32 previewFrames = 0;
    qint32 cancelledFrames = 0;
    qint32 jobCancelled = 0;
    qint32 jobCommitted = 0;
    qint32 previewDraws = 0;
    qint32 previewUnclamped = 0;
    qint64 avgRenderMs = 0;
    qint64 p50RenderMs = 0;
    qint64 p95RenderMs = 0;
    qint64 maxRenderMs = 0;
    qint64 minDrawnFeatures = 0;
    qint64 maxDrawnFeatures = 0;
    double avgDrawnFeatures = 0.0;
    qint64 avgGpuReadbackQueueMs = 0;
    qint64 maxGpuReadbackQueueMs = 0;
    qint64 avgGpuReadbackWaitMs = 0;
    qint64 maxGpuReadbackWaitMs = 0;
    double maxSnapshotScaleDrift = 0.0;
};

} // namespace Vantrel::Core::Common
