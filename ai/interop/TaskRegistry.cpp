#include "ai/interop/TaskRegistry.h"

#include "ai/interop/Task.h"
#include "ai/interop/TaskWorker.h"

#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>

namespace Vantrel::AI {

namespace {

// Everything the task functions and the workers share. Its destructor (at exit or
// unload) cancels and joins the workers still live before any member goes, so a
// worker never outlives the mutexes it uses.
class TaskRegistryHolder
{
public:
    TaskRegistryHolder() = default;
    TaskRegistryHolder(const TaskRegistryHolder&) = delete;
    TaskRegistryHolder& operator=(const TaskRegistryHolder&) = delete;

    ~TaskRegistryHolder()
    {
        std::unordered_map<std::uint64_t, std::shared_ptr<Task>> live;
        {
            const std::lock_guard lock(mutex);
            live.swap(tasks);
        }
        // Every worker is told first so that they stop side by side; clearing the map
        // then joins them one by one, outside the registry lock.
        for (auto& entry : live)
            entry.second->cancelRequested.store(true);
        live.clear();
    }

    std::mutex mutex;
    std::unordered_map<std::uint64_t, std::shared_ptr<Task>> tasks;
    std::uint64_t nextTaskId = 1;
    std::function<void()> startHook;
    std::function<void()> workerEntryHook;
};

TaskRegistryHolder registry;

} // namespace

std::uint64_t startTask(QJsonObject request)
{
    // Declared before the lock: when anything below throws, the lock is released
    // first and the task's destructor then cancels and joins its worker outside it.
    const std::shared_ptr<Task> task = std::make_shared<Task>();
    const std::lock_guard lock(registry.mutex);
    if (registry.tasks.size() >= kMaximumLiveTasks)
        throw std::runtime_error("Too many live AI tasks. Release unused task IDs.");
    if (registry.nextTaskId >= kTaskIdLimit)
        throw std::runtime_error("AI task ID space exhausted.");
    const std::uint64_t id = registry.nextTaskId++;
    Task& owner = *task;
    // Built straight into the task: from here on its destructor owns the thread.
    task->worker = std::thread(
        [&owner, request = std::move(request), entry = registry.workerEntryHook]() mutable {
            if (entry) {
                try {
                    entry();
                } catch (...) {
                }
            }
            execute(owner, request);
        });
    if (registry.startHook)
        registry.startHook();
    registry.tasks.emplace(id, task);
    return id;
}

std::shared_ptr<Task> findTask(std::uint64_t id)
{
    const std::lock_guard lock(registry.mutex);
    const auto found = registry.tasks.find(id);
    if (found == registry.tasks.end())
        throw std::runtime_error("Unknown or released AI task ID.");
    return found->second;
}

std::shared_ptr<Task> takeTask(std::uint64_t id)
{
    const std::lock_guard lock(registry.mutex);
    const auto found = registry.tasks.find(id);
    if (found == registry.tasks.end())
        throw std::runtime_error("Unknown or released AI task ID.");
    std::shared_ptr<Task> task = std::move(found->second);
    registry.tasks.erase(found);
    return task;
}

QJsonObject taskStatusJson(std::uint64_t id)
{
    const std::shared_ptr<Task> task = findTask(id);
    const std::lock_guard lock(task->mutex);
    return QJsonObject{{QStringLiteral("completedTiles"), task->completedTiles},
                       {QStringLiteral("error"), task->error},
                       {QStringLiteral("message"), task->message},
                       {QStringLiteral("percent"), task->percent},
                       {QStringLiteral("schemaVersion"), QStringLiteral("1.0")},
                       {QStringLiteral("state"), task->state},
                       {QStringLiteral("taskId"), static_cast<qint64>(id)},
                       {QStringLiteral("totalTiles"), task->totalTiles}};
}

std::size_t liveTaskCount()
{
    const std::lock_guard lock(registry.mutex);
    return registry.tasks.size();
}

void setTaskStartHook(std::function<void()> hook)
{
    const std::lock_guard lock(registry.mutex);
    registry.startHook = std::move(hook);
}

void setTaskWorkerEntryHook(std::function<void()> hook)
{
    const std::lock_guard lock(registry.mutex);
    registry.workerEntryHook = std::move(hook);
}

void setNextTaskId(std::uint64_t id)
{
    const std::lock_guard lock(registry.mutex);
    registry.nextTaskId = id;
}

} // namespace Vantrel::AI
