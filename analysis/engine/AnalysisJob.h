#pragma once

#include "analysis/engine/AnalysisJobState.h"
#include "analysis/engine/AnalysisResult.h"
#include "vantrel.analysis_export.h"

#include <memory>

namespace Vantrel::Analysis {

class AnalysisExecutor;

// Handle of an asynchronous analysis. Copies share the job; destroying handles neither
// cancels nor waits. Any thread may use a handle.
class VANTREL_ANALYSIS_EXPORT AnalysisJob {
public:
    AnalysisJob();
    AnalysisJob(const AnalysisJob& other);
    AnalysisJob(AnalysisJob&& other) noexcept;
    AnalysisJob& operator=(const AnalysisJob& other);
    AnalysisJob& operator=(AnalysisJob&& other) noexcept;
    ~AnalysisJob();

    void cancel();
    bool isCancellationRequested() const;
    bool isFinished() const; // true for an invalid job
    bool isValid() const;
    // Blocks until the job finished; std::logic_error for an invalid job.
    AnalysisResult wait() const;

private:
    friend class AnalysisExecutor;
    explicit AnalysisJob(std::shared_ptr<AnalysisJobState> state);

    std::shared_ptr<AnalysisJobState> m_state;
};

} // namespace Vantrel::Analysis
