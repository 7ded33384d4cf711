#include "analysis/engine/AnalysisProgressRelay.h"

#include "analysis/engine/AnalysisExecutor.h"

#include <exception>
#include <thread>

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

void startAnalysisJob(const AnalysisExecutor& executor, const AnalysisRequest& request, ProgressCallback progress,
                      std::shared_ptr<AnalysisJobState> state)
{
    std::thread thread([executor, request, progress = std::move(progress), state = std::move(state)] {
        runAnalysisJob(executor, request, progress, *state);
    });
    thread.detach();
}

void runAnalysisJob(const AnalysisExecutor& executor, const AnalysisRequest& request, const ProgressCallback& progress,
                    AnalysisJobState& state) noexcept
{
    const auto token = state.cancellation.token();
    AnalysisResult result;
    try {
        notifyProgress(progress, makeProgress(AnalysisProgressStage::Queued, 0, AnalysisBackend::Auto,
                                              QStringLiteral("Analysis queued.")));
        if (token.isCancellationRequested()) {
            result.cancelled = true;
            result.message = QStringLiteral("Analysis was cancelled before planning.");
            notifyProgress(progress, makeProgress(AnalysisProgressStage::Cancelled, 100, AnalysisBackend::Auto,
                                                  result.message));
        } else {
            result = executor.execute(request, token, progress);
        }
    } catch (...) {
        // Whatever escapes execute (a throwing capability(), a non-standard exception) must
        // neither end the process nor leave waiters blocked for ever.
        QString what = QStringLiteral("unknown error");
        try {
            throw;
        } catch (const std::exception& error) {
            what = QString::fromUtf8(error.what());
        } catch (...) {
        }
        result = AnalysisResult();
        result.cancelled = token.isCancellationRequested();
        result.message = QStringLiteral("Analysis job failed: %1").arg(what);
        notifyProgress(progress, makeProgress(AnalysisProgressStage::Failed, 100, AnalysisBackend::Auto, result.message));
    }
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.result = std::move(result);
        state.finished = true;
    }
    state.finishedCondition.notify_all();
}

} // namespace Vantrel::Analysis
