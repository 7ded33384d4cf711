#include "viewer/render/RenderWorkerPool.h"

#include "core/foundation/logging/Logger.h"
#include "viewer/render/RenderWorkerLog.h"

#include <QString>

#include <algorithm>
#include <cassert>
#include <exception>

#include "viewer/render/IRenderBackend.h"

namespace Vantrel::Viewer::Rendering {

namespace {

QString backendName(const RenderWorkerPool::BackendSlot& backend)
{
    return backend ? backend->capabilities().name : QString();
}

void writeTaskFailure(std::int32_t worker, const QString& error)
{
    Core::Common::Logger::writeEvent(QStringLiteral("viewer.render.worker"), QStringLiteral("task.failed"),
                                     Core::Common::LogLevel::Warning, -1,
                                     {{QStringLiteral("worker"), QString::number(worker)},
                                      {QStringLiteral("error"), error}});
}

} // namespace

RenderWorkerPool::RenderWorkerPool(int threadCount)
{
    const int count = std::max(1, threadCount);
    threads.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        threads.emplace_back([this, i] { workerLoop(i); });
}

RenderWorkerPool::~RenderWorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        assert(runCallers == 0 && "render worker pool destroyed while a caller is inside run()");
        stopping = true;
        busy = false;
    }
    workAvailable.notify_all();
    taskDone.notify_all();
    for (std::thread& thread : threads) {
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
        else if (thread.joinable())
            thread.detach();
    }
    task = nullptr;
}

void RenderWorkerPool::run(int workers, Task newTask)
{
    const std::int32_t n = std::min(threadCount(), std::max(1, workers));
    std::unique_lock<std::mutex> lock(mutex);
    ++runCallers;
    taskDone.wait(lock, [this] { return !busy || stopping; });
    if (stopping) {
        --runCallers;
        taskDone.notify_all();
        return;
    }
    task = std::move(newTask);
    busy = true;
    activeWorkers = n;
    remainingWorkers = n;
    const std::uint64_t mine = ++taskEpoch;
    lock.unlock();
    workAvailable.notify_all();
    lock.lock();
    taskDone.wait(lock, [this, mine] { return completedEpoch >= mine || stopping; });
    --runCallers;
    // The owner's idle wait also waits for callers to leave run().
    if (runCallers == 0)
        taskDone.notify_all();
}

void RenderWorkerPool::resetWorkerBackends()
{
    writeRenderWorkerLog(QStringLiteral("reset.request"), -1, QString(), QStringLiteral("waiting_for_idle"));
    {
        std::unique_lock<std::mutex> lock(mutex);
        taskDone.wait(lock, [this] { return !busy || stopping; });
        if (stopping)
            return;
        resetRequested = true;
        remainingResets = threadCount();
        ++resetEpoch;
    }
    writeRenderWorkerLog(QStringLiteral("reset.dispatch"), -1, QString(), QStringLiteral("notifying_workers"));
    workAvailable.notify_all();
    {
        std::unique_lock<std::mutex> lock(mutex);
        resetDone.wait(lock, [this] { return !resetRequested || stopping; });
    }
    writeRenderWorkerLog(QStringLiteral("reset.complete"), -1, QString(), QStringLiteral("all_workers_reset"));
}

void RenderWorkerPool::waitUntilIdle()
{
    std::unique_lock<std::mutex> lock(mutex);
    taskDone.wait(lock, [this] { return !busy && runCallers == 0; });
}

bool RenderWorkerPool::waitUntilIdleFor(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex);
    return taskDone.wait_for(lock, timeout, [this] { return !busy && runCallers == 0; });
}

void RenderWorkerPool::finishTask(std::uint64_t epoch)
{
    // A completion of an older task (the pool moved on) is not counted.
    if (busy && taskEpoch == epoch && --remainingWorkers == 0) {
        busy = false;
        completedEpoch = epoch;
        task = nullptr;
        taskDone.notify_all();
    }
}

void RenderWorkerPool::workerLoop(std::int32_t index)
{
    BackendSlot backend;
    std::uint64_t lastTask = 0;
    std::uint64_t lastReset = 0;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        workAvailable.wait(lock, [&] {
            return stopping || (resetRequested && resetEpoch != lastReset)
                || (busy && index < activeWorkers && taskEpoch != lastTask);
        });
        if (stopping) {
            lock.unlock();
            backend.reset();
            return;
        }
        if (resetRequested && resetEpoch != lastReset) {
            const std::uint64_t epoch = resetEpoch;
            lastReset = epoch;
            lock.unlock();
            const QString detail = QStringLiteral("resetId=%1").arg(epoch);
            writeRenderWorkerLog(QStringLiteral("backend.reset.start"), index, backendName(backend), detail);
            backend.reset();
            writeRenderWorkerLog(QStringLiteral("backend.reset.end"), index, backendName(backend), detail);
            lock.lock();
            if (resetRequested && resetEpoch == epoch && --remainingResets == 0) {
                resetRequested = false;
                resetDone.notify_all();
            }
            continue;
        }
        Task current = task;
        const std::uint64_t epoch = taskEpoch;
        lastTask = epoch;
        lock.unlock();
        // A task that throws must still count as finished, or run() and the
        // owner's destructor would wait for it forever.
        try {
            if (current)
                current(index, backend);
        } catch (const std::exception& error) {
            writeTaskFailure(index, QString::fromUtf8(error.what()));
        } catch (...) {
            writeTaskFailure(index, QStringLiteral("unknown exception"));
        }
        current = nullptr;
        lock.lock();
        finishTask(epoch);
    }
}

} // namespace Vantrel::Viewer::Rendering
