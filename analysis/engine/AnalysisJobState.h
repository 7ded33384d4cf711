#pragma once

#include "analysis/engine/AnalysisResult.h"
#include "core/foundation/operations/OperationCancellationSource.h"
#include "vantrel.analysis_export.h"

#include <condition_variable>
#include <mutex>

namespace Vantrel::Analysis {

// Shared between a job thread and its AnalysisJob handles. The mutex guards result and
// finished; the cancellation flag is atomic and needs no lock.
struct VANTREL_ANALYSIS_EXPORT AnalysisJobState {
    std::mutex mutex;
    std::condition_variable finishedCondition;
    Core::Operations::OperationCancellationSource cancellation;
    AnalysisResult result;
    bool finished = false;
};

} // namespace Vantrel::Analysis
