#pragma once

#include "analysis/engine/AnalysisJobState.h"
#include "analysis/engine/AnalysisProgress.h"
#include "analysis/engine/AnalysisRequest.h"

#include <QString>

#include <functional>
#include <memory>

namespace Vantrel::Analysis {

class AnalysisExecutor;
using ProgressCallback = std::function<void(const AnalysisProgress&)>;

AnalysisProgress makeProgress(AnalysisProgressStage stage, int percent, AnalysisBackend backend, const QString& message);

// Calls the callback when set and drops whatever it throws: a host callback never
// changes the course of an analysis.
void notifyProgress(const ProgressCallback& callback, const AnalysisProgress& progress) noexcept;

// What the back ends get: empty without a host callback, else a relay through notifyProgress.
ProgressCallback forwardProgress(const ProgressCallback& callback);

// Starts the detached job thread over its own copies (std::system_error when none can start).
// This and runAnalysisJob are defined with AnalysisExecutor.
void startAnalysisJob(const AnalysisExecutor& executor, const AnalysisRequest& request, ProgressCallback progress,
                      std::shared_ptr<AnalysisJobState> state);

// The job thread's body: reports, runs, stores the result, then marks the job finished.
void runAnalysisJob(const AnalysisExecutor& executor, const AnalysisRequest& request, const ProgressCallback& progress,
                    AnalysisJobState& state) noexcept;

} // namespace Vantrel::Analysis
