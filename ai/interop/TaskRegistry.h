#pragma once

#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Vantrel::AI {

struct Task;

inline constexpr std::size_t kMaximumLiveTasks = 32;
// Ids stay exact as JSON numbers: the last one handed out is 2^53 - 1.
inline constexpr std::uint64_t kTaskIdLimit = std::uint64_t{1} << 53;

// Registers a new task under the next id and starts its worker, which runs
// execute(task, request). The id is used up even when starting fails.
std::uint64_t startTask(QJsonObject request);

// The live task of an id; std::runtime_error "Unknown or released AI task ID." otherwise.
std::shared_ptr<Task> findTask(std::uint64_t id);

// Removes the id from the registry and hands back its task (release's first step).
std::shared_ptr<Task> takeTask(std::uint64_t id);

// The status document of a live task.
QJsonObject taskStatusJson(std::uint64_t id);

std::size_t liveTaskCount();

// Test seams (TaskTestSeam).
void setTaskStartHook(std::function<void()> hook);
void setTaskWorkerEntryHook(std::function<void()> hook);
void setNextTaskId(std::uint64_t id);

} // namespace Vantrel::AI
