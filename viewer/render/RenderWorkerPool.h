#pragma once

#include "vantrel.viewer_export.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Vantrel::Viewer::Rendering {

class IRenderBackend;

// Long-lived render threads owned by the map widget. One task at a time runs on
// the first n threads; each thread keeps its own drawing back end between tasks
// until a reset or the pool's end drops it. run() and resetWorkerBackends() block the
// caller (a render job thread, or the GUI thread for resets) until done. The
// owner must not destroy the pool while any thread is still inside run().
class VANTREL_VIEWER_EXPORT RenderWorkerPool {
public:
    using BackendSlot = std::unique_ptr<IRenderBackend>;
    using Task = std::function<void(std::int32_t worker, BackendSlot& backend)>;

    explicit RenderWorkerPool(int threadCount);
    ~RenderWorkerPool();

    RenderWorkerPool(const RenderWorkerPool&) = delete;
    RenderWorkerPool& operator=(const RenderWorkerPool&) = delete;

    int threadCount() const { return static_cast<int>(threads.size()); }

    void run(int workers, Task task);
    void resetWorkerBackends();
    // Idle: no task in flight and no caller left inside run().
    void waitUntilIdle();
    // Waits at most the given time; true when the pool was idle.
    bool waitUntilIdleFor(std::chrono::milliseconds timeout);

    // Shared with the owner's idle wait, which must keep its own thread's
    // event loop turning while it waits.
    std::mutex mutex;
    std::condition_variable workAvailable;
    std::condition_variable taskDone;
    std::condition_variable resetDone;
    bool busy = false;

private:
    void workerLoop(std::int32_t index);
    void finishTask(std::uint64_t epoch);

    std::vector<std::thread> threads;
    Task task;
    bool stopping = false;
    bool resetRequested = false;
    std::int32_t activeWorkers = 0;
    std::int32_t remainingWorkers = 0;
    std::int32_t remainingResets = 0;
    std::uint64_t taskEpoch = 0;
    // The latest task whose workers all finished: each caller of run() waits
    // for its own task, not for the pool to fall idle (a later caller may
    // already have taken it).
    std::uint64_t completedEpoch = 0;
    std::uint64_t resetEpoch = 0;
    // Callers inside run(); destroying the pool with one left is a caller bug.
    int runCallers = 0;
};

} // namespace Vantrel::Viewer::Rendering
