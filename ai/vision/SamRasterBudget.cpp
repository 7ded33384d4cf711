#include "ai/vision/SamRasterBudget.h"

#include "ai/runtime/AiInferenceInterrupted.h"

#include <stdexcept>
#include <utility>

namespace Vantrel::AI::SamRaster {

Budget::Budget(const AiSamExecutionOptions& options, std::function<bool()> cancellationRequested)
    : m_options(options)
    , m_cancellationRequested(std::move(cancellationRequested))
{
    if (m_options.deadlineMilliseconds < 0 || m_options.workingBufferBytes < 1)
        throw std::invalid_argument("Invalid SAM3 execution budget.");
    m_timer.start();
    check();
}

void Budget::check() const
{
    if (m_cancellationRequested && m_cancellationRequested())
        throw AiInferenceInterrupted(AiInferenceStopReason::Cancelled);
    if (m_options.deadlineMilliseconds != 0 && m_timer.elapsed() >= m_options.deadlineMilliseconds)
        throw AiInferenceInterrupted(AiInferenceStopReason::DeadlineExceeded);
}

Budget Budget::forExport(const AiSamExecutionOptions& request, std::function<bool()> requestCancel,
                         qint64 exportDeadlineMilliseconds, std::function<bool()> exportCancel)
{
    const qint64 requestLimit = request.deadlineMilliseconds;
    AiSamExecutionOptions execution;
    execution.deadlineMilliseconds =
        exportDeadlineMilliseconds > 0 && (requestLimit == 0 || exportDeadlineMilliseconds < requestLimit)
        ? exportDeadlineMilliseconds
        : requestLimit;
    execution.workingBufferBytes = request.workingBufferBytes;
    return Budget(execution, [requestCancel = std::move(requestCancel), exportCancel = std::move(exportCancel)] {
        return (requestCancel && requestCancel()) || (exportCancel && exportCancel());
    });
}

AiRunControl Budget::runControl() const
{
    check();
    AiRunControl control;
    if (m_options.deadlineMilliseconds != 0 || m_cancellationRequested) {
        // The budget outlives every run it controls: runs happen inside the operation.
        control.cancellationRequested = [this] {
            check();
            return false;
        };
    }
    return control;
}

} // namespace Vantrel::AI::SamRaster
