#include "analysis/backends/BackendProgress.h"

namespace Vantrel::Analysis {

void reportExecuting(const std::function<void(const AnalysisProgress&)>& progress, AnalysisBackend backend,
                     int percent, const QString& message)
{
    if (!progress)
        return;
    AnalysisProgress record;
    record.stage = AnalysisProgressStage::Executing;
    record.percent = percent;
    record.backend = backend;
    record.message = message;
    progress(record);
}

} // namespace Vantrel::Analysis
