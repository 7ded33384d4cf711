#include "analysis/engine/AnalysisProgressRelay.h"

#include <exception>

namespace Vantrel::Analysis {

AnalysisProgress makeProgress(AnalysisProgressStage stage, int percent, AnalysisBackend backend, const QString& message)
{
    AnalysisProgress progress;
    progress.stage = stage;
    progress.percent = percent;
    progress.backend = backend;
    progress.message = message;
    return progress;
}

void notifyProgress(const ProgressCallback& callback, const AnalysisProgress& progress) noexcept
{
    if (!callback)
        return;
    try {
        callback(progress);
    } catch (...) {
        // Dropped on purpose: see the header.
    }
}

ProgressCallback forwardProgress(const ProgressCallback& callback)
{
    if (!callback)
        return {};
    return [callback](const AnalysisProgress& progress) { notifyProgress(callback, AnalysisProgress(progress)); };
}

} // namespace Vantrel::Analysis
