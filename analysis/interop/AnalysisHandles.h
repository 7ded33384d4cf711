#pragma once

// What the opaque handles of the C functions hold. Internal; exported for the tests.

#include "analysis/engine/AnalysisJob.h"
#include "analysis/engine/AnalysisProgress.h"
#include "analysis/engine/AnalysisResult.h"
#include "analysis/materialize/AnalysisLayerMaterializationResult.h"
#include "vantrel.analysis_export.h"

#include <QJsonObject>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>

namespace Vantrel::Analysis::Interop {

struct AnalysisResultHandle {
    AnalysisResult result;
};

// The job thread writes progress under the mutex; the host reads it under the same mutex.
struct AnalysisJobHandle {
    AnalysisJob job;
    std::mutex mutex;
    AnalysisProgress progress; // Queued, 0 %, Auto, no message until the first report
};

struct AnalysisLayerHandle {
    AnalysisLayerMaterializationResult materialization;
    QJsonObject diagnostics; // empty for a materialized result
};

// The layer handle of an in-memory run: the layer moves in, the 64-bit counts keep their
// low 32 bits (the handle's counts are int), the diagnostics document goes along.
VANTREL_ANALYSIS_EXPORT std::unique_ptr<AnalysisLayerHandle>
makeLayerHandle(std::unique_ptr<Core::Layers::GisLayerVector> layer, std::int64_t sourceRowCount,
                std::int64_t materializedCount, std::int64_t skippedCount, QStringList warnings,
                QJsonObject diagnostics);

} // namespace Vantrel::Analysis::Interop
