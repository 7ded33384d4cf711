#pragma once

#include "ai/runtime/AiExecutionProvider.h"
#include "ai/runtime/AiModelPackage.h"
#include "ai/runtime/AiRasterInferenceExecutor.h"
#include "ai/runtime/AiSessionOptions.h"

#include "vantrel.ai_export.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>

class QElapsedTimer;
class QTemporaryDir;

namespace Vantrel::AI {

struct Task;

// The run check a workflow calls between steps and inside long loops.
using TaskCheck = std::function<void()>;

// Every workflow: task, request, workspace, the worker's timer and the run check in;
// the result document out. Failures are standard exceptions whose text becomes the
// task's error.
using TaskWorkflow =
    std::function<QJsonObject(Task&, const QJsonObject&, QTemporaryDir&, QElapsedTimer&, const TaskCheck&)>;

// Share of the task percent that a workflow's model run covers, starting at 2.
inline constexpr int kTaskProgressSpanClassification = 78; // Dynamic World, HOTOSM, PRUE: 2..80
inline constexpr int kTaskProgressSpanSen2sr = 85;         // 2..87
inline constexpr int kTaskProgressSpanSam3 = 88;           // 2..90

inline constexpr std::int64_t kDynamicWorldPixelBudget = 4096LL * 4096LL;
inline constexpr std::int64_t kBuildingTaskPixelBudget = 4096LL * 4096LL;
inline constexpr std::int32_t kBuildingTaskIntraOpThreads = 2;

// The frame operations every workflow uses. Internal to the library; exported for its
// tests.

// Throws std::runtime_error "AI task cancelled." when cancellation was requested, else
// "AI task deadline exceeded." once the timer reached the deadline.
VANTREL_AI_EXPORT void checkTaskRun(const Task& task, const QElapsedTimer& timer, std::int64_t deadline);

// The stop query handed to model runs: true exactly when checkTaskRun would throw. The
// Dynamic World run uses it as it is.
VANTREL_AI_EXPORT bool taskStopRequested(const Task& task, const QElapsedTimer& timer, std::int64_t deadline) noexcept;
// The SAM3 variant, which reads the deadline from the request again.
VANTREL_AI_EXPORT bool sam3TaskStopRequested(const Task& task, const QElapsedTimer& timer,
                                             const QJsonObject& request) noexcept;

// Sets the stage message; the percent only rises. Tile counters stay as they are.
VANTREL_AI_EXPORT void setTaskStage(Task& task, int percent, const QString& message);
// Percent clamped to 0..99 and never lowered (100 belongs to completion); the tile
// counters change only when the total is positive.
VANTREL_AI_EXPORT void reportTaskProgress(Task& task, int percent, const QString& message, int completedTiles,
                                          int totalTiles);
// Maps a model run's progress onto 2 + percent * span / 100 of the task.
VANTREL_AI_EXPORT AiRasterInferenceProgressCallback taskProgressAdapter(Task& task, int span);
// Called by the adapter, on the worker, with each completed tile count after it is
// reported; an empty hook removes it. For TaskTestSeam.
void setTileProgressHook(std::function<void(int)> hook);

// "provider": "cpu" (default) and "auto" run on the CPU, "cuda" on CUDA; any letter
// case. Anything else throws std::invalid_argument "Unsupported task provider.".
VANTREL_AI_EXPORT AiExecutionProvider taskExecutionProvider(const QJsonObject& request);
// Provider, "intraOpThreads" (the workflow's default when absent) and one inter-op thread.
VANTREL_AI_EXPORT AiSessionOptions taskSessionOptions(const QJsonObject& request, std::int32_t defaultIntraOpThreads);
// The session options of both building workflows: taskSessionOptions with two intra-op
// threads unless the request names a count. The session does not report the options it
// was opened with, so the tests read them here.
VANTREL_AI_EXPORT AiSessionOptions buildingTaskSessionOptions(const QJsonObject& request);
// Opens the package and refuses one that fails its own validation.
VANTREL_AI_EXPORT AiModelPackage openTaskModelPackage(const QString& directory);
// Refuses a raster of more than `budget` pixels.
VANTREL_AI_EXPORT void checkTaskPixelBudget(int width, int height, std::int64_t budget);
// Also refuses an empty raster.
VANTREL_AI_EXPORT void checkBuildingTaskPixelBudget(int width, int height);
// A fixed file name inside the task's workspace.
VANTREL_AI_EXPORT QString taskWorkspaceFile(const QTemporaryDir& workspace, const QString& fileName);

} // namespace Vantrel::AI
