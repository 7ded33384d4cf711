#include "analysis/backends/BackendProgress.h"

#include "analysis/engine/AnalysisProgressRelay.h"

namespace Vantrel::Analysis {

void reportExecuting(const std::function<void(const AnalysisProgress&)>& progress, AnalysisBackend backend,
                     int percent, const QString& message)
{
    if (progress)
        progress(makeProgress(AnalysisProgressStage::Executing, percent, backend, message));
}

} // namespace Vantrel::Analysis
