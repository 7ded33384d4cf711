#include "analysis/engine/AnalysisJob.h"

#include <stdexcept>

namespace Vantrel::Analysis {

AnalysisJob::AnalysisJob() = default;
AnalysisJob::AnalysisJob(const AnalysisJob& other) = default;
AnalysisJob::AnalysisJob(AnalysisJob&& other) noexcept = default;
AnalysisJob& AnalysisJob::operator=(const AnalysisJob& other) = default;
AnalysisJob& AnalysisJob::operator=(AnalysisJob&& other) noexcept = default;
AnalysisJob::~AnalysisJob() = default;

AnalysisJob::AnalysisJob(std::shared_ptr<AnalysisJobState> state) : m_state(std::move(state)) {}

void AnalysisJob::cancel()
{
    if (m_state)
        m_state->cancellation.cancel();
}

bool AnalysisJob::isCancellationRequested() const
{
    return m_state && m_state->cancellation.token().isCancellationRequested();
}

bool AnalysisJob::isFinished() const
{
    if (!m_state)
        return true;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->finished;
}

bool AnalysisJob::isValid() const
{
    return m_state != nullptr;
}

AnalysisResult AnalysisJob::wait() const
{
    if (!m_state)
        throw std::logic_error("Cannot wait for an invalid analysis job.");
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->finishedCondition.wait(lock, [this] { return m_state->finished; });
    return m_state->result;
}

} // namespace Vantrel::Analysis
