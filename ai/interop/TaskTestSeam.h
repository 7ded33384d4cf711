#pragma once

#include "ai/interop/TaskFrame.h"

#include "vantrel.ai_export.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Vantrel::AI {

// Hooks into the task machinery for tests and benchmarks only; hosts use VantrelAI.h.
// Exported for tests, like AiOrtApi.
class VANTREL_AI_EXPORT TaskTestSeam
{
public:
    // Runs `workflow` for tasks of `kind` (one of the task kinds) instead of the built-in
    // one; an empty workflow restores the built-in one.
    static void setWorkflow(const QString& kind, TaskWorkflow workflow);
    // Called by start under the registry lock right after the worker thread exists and
    // before the task is registered; an exception fails the start.
    static void setStartHook(std::function<void()> hook);
    // Called on each new worker thread before it runs the task (exceptions are ignored).
    static void setWorkerEntryHook(std::function<void()> hook);
    // The id the next start takes.
    static void setNextTaskId(std::uint64_t id);
    static std::size_t liveTaskCount();
    // Called by the validity mask loop with each row's index before its run check; an
    // empty hook removes it.
    static void setValidityMaskRowHook(std::function<void(int)> hook);
    // Called on the worker after each tile count a model run reports, before the
    // executor checks for cancellation again; an empty hook removes it.
    static void setTileProgressHook(std::function<void(int)> hook);
    // Called by an export with its absolute destination right before it publishes its
    // first file (after every existence check); an empty hook removes it.
    static void setExportCommitHook(std::function<void(const QString&)> hook);
    // Called by a GeoTIFF export after each sync with the path it made durable: the
    // temporary copy before it is published, then the destination's folder after it.
    // Returning false makes that sync count as failed; an empty hook removes it.
    static void setExportSyncHook(std::function<bool(const QString&)> hook);
    // Asked by the super-resolution task before its own stop query (also from the run's
    // watchdog thread); true stops the run. An empty hook removes it.
    static void setSen2srStopHook(std::function<bool()> hook);
};

} // namespace Vantrel::AI
