#include "ai/interop/TaskFrame.h"

#include "ai/interop/Task.h"
#include "ai/interop/TaskRequest.h"

#include <QElapsedTimer>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace Vantrel::AI {

namespace {

struct TileProgressHook
{
    std::mutex mutex;
    std::function<void(int)> hook;
};

// Never destroyed: a worker may still read it while the process exits.
TileProgressHook& tileProgressHook()
{
    static TileProgressHook* const instance = new TileProgressHook;
    return *instance;
}

void callTileProgressHook(int completedTiles)
{
    std::function<void(int)> hook;
    {
        TileProgressHook& holder = tileProgressHook();
        const std::lock_guard lock(holder.mutex);
        hook = holder.hook;
    }
    if (hook)
        hook(completedTiles);
}

} // namespace

void setTileProgressHook(std::function<void(int)> hook)
{
    TileProgressHook& holder = tileProgressHook();
    const std::lock_guard lock(holder.mutex);
    holder.hook = std::move(hook);
}

void checkTaskRun(const Task& task, const QElapsedTimer& timer, std::int64_t deadline)
{
    if (task.cancelRequested.load())
        throw std::runtime_error("AI task cancelled.");
    if (timer.elapsed() >= deadline)
        throw std::runtime_error("AI task deadline exceeded.");
}

bool taskStopRequested(const Task& task, const QElapsedTimer& timer, std::int64_t deadline) noexcept
{
    return task.cancelRequested.load() || timer.elapsed() >= deadline;
}

bool sam3TaskStopRequested(const Task& task, const QElapsedTimer& timer, const QJsonObject& request) noexcept
{
    return taskStopRequested(task, timer, taskDeadlineMilliseconds(request));
}

void setTaskStage(Task& task, int percent, const QString& message)
{
    const std::lock_guard lock(task.mutex);
    task.percent = std::max(task.percent, percent);
    task.message = message;
}

void reportTaskProgress(Task& task, int percent, const QString& message, int completedTiles, int totalTiles)
{
    const std::lock_guard lock(task.mutex);
    task.percent = std::max(task.percent, std::clamp(percent, 0, 99));
    task.message = message;
    if (totalTiles > 0) {
        task.completedTiles = completedTiles;
        task.totalTiles = totalTiles;
    }
}

AiRasterInferenceProgressCallback taskProgressAdapter(Task& task, int span)
{
    return [&task, span](const AiRasterInferenceProgress& progress) {
        // 64 bits: a runaway percent from a run must not overflow before the clamp.
        const std::int64_t scaled = 2 + static_cast<std::int64_t>(progress.percent) * span / 100;
        const int percent = static_cast<int>(std::clamp<std::int64_t>(scaled, 0, 100));
        reportTaskProgress(task, percent, progress.message, progress.completedTiles, progress.totalTiles);
        if (progress.totalTiles > 0)
            callTileProgressHook(progress.completedTiles);
    };
}

AiExecutionProvider taskExecutionProvider(const QJsonObject& request)
{
    const QJsonValue value = request.value(QLatin1StringView("provider"));
    const QString provider = value.isString() ? value.toString().trimmed().toLower() : QStringLiteral("cpu");
    if (provider == QLatin1StringView("cpu") || provider == QLatin1StringView("auto"))
        return AiExecutionProvider::CPU;
    if (provider == QLatin1StringView("cuda"))
        return AiExecutionProvider::CUDA;
    throw std::invalid_argument("Unsupported task provider.");
}

AiSessionOptions taskSessionOptions(const QJsonObject& request, std::int32_t defaultIntraOpThreads)
{
    AiSessionOptions options;
    options.provider = taskExecutionProvider(request);
    options.intraOpThreads = taskIntraOpThreads(request, defaultIntraOpThreads);
    options.interOpThreads = 1;
    return options;
}

AiSessionOptions buildingTaskSessionOptions(const QJsonObject& request)
{
    return taskSessionOptions(request, kBuildingTaskIntraOpThreads);
}

AiModelPackage openTaskModelPackage(const QString& directory)
{
    AiModelPackage package = AiModelPackage::open(directory);
    if (!package.validationErrors().isEmpty())
        throw std::runtime_error("Model package failed integrity validation.");
    return package;
}

void checkTaskPixelBudget(int width, int height, std::int64_t budget)
{
    if (static_cast<std::int64_t>(width) * static_cast<std::int64_t>(height) > budget)
        throw std::invalid_argument("Raster exceeds the task pixel budget.");
}

void checkBuildingTaskPixelBudget(int width, int height)
{
    if (width < 1 || height < 1)
        throw std::invalid_argument("Raster exceeds the task pixel budget.");
    checkTaskPixelBudget(width, height, kBuildingTaskPixelBudget);
}

QString taskWorkspaceFile(const QTemporaryDir& workspace, const QString& fileName)
{
    return workspace.filePath(fileName);
}

} // namespace Vantrel::AI
