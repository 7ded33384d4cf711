#pragma once

#include "ai/runtime/AiRunControl.h"
#include "ai/runtime/AiSamExecutionOptions.h"

#include "vantrel.ai_export.h"

#include <QElapsedTimer>

#include <functional>

namespace Vantrel::AI::SamRaster {

// The time and host-memory bounds of one SAM3 operation. The clock starts at construction;
// one budget per operation, used by the thread that runs it (and, through runControl, by
// the runtime's watchdog while a graph runs).
class VANTREL_AI_EXPORT Budget
{
public:
    // Throws std::invalid_argument "Invalid SAM3 execution budget." for a negative deadline or a
    // working-buffer budget below 1, then checks once.
    Budget(const AiSamExecutionOptions& options, std::function<bool()> cancellationRequested);

    // Throws AiInferenceInterrupted: cancelled when the query answers true (asked first), else
    // deadline exceeded once the deadline has passed.
    void check() const;
    // Checks, then returns a control whose query runs check (and otherwise answers false), so a
    // graph run stops with the budget's own exception. No query when there is nothing to check.
    AiRunControl runControl() const;

    const AiSamExecutionOptions& options() const { return m_options; }
    // Time since the budget was made, which is the start of its operation.
    qint64 elapsedMilliseconds() const { return m_timer.elapsed(); }

    // The budget of a GIS export around a request: the tighter of the two non-zero deadlines,
    // the request's working buffer, cancelled when either side asks. The caller refuses a
    // negative export deadline with its own text first.
    static Budget forExport(const AiSamExecutionOptions& request, std::function<bool()> requestCancel,
                            qint64 exportDeadlineMilliseconds, std::function<bool()> exportCancel);

private:
    AiSamExecutionOptions m_options;
    QElapsedTimer m_timer;
    std::function<bool()> m_cancellationRequested;
};

} // namespace Vantrel::AI::SamRaster
