#include "ai/interop/TaskWorker.h"

#include "ai/interop/Task.h"
#include "ai/interop/TaskFrame.h"
#include "ai/interop/TaskRequest.h"
#include "ai/interop/TaskWorkflows.h"

#include <gdal.h>

#include <QElapsedTimer>
#include <QLatin1StringView>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace Vantrel::AI {

namespace {

// Registering again only repeats the same work, at about 0.2 ms a call, which would
// cost more than the rest of starting a task.
void registerGdalDrivers()
{
    static std::once_flag registered;
    std::call_once(registered, [] { GDALAllRegister(); });
}

void handOver(Task& task, std::unique_ptr<QTemporaryDir>& workspace, QJsonObject& document)
{
    std::unique_lock lock(task.mutex);
    if (task.cancelRequested.load()) {
        lock.unlock();
        throw std::runtime_error("AI task cancelled.");
    }
    task.workspace = std::move(workspace);
    task.result = std::move(document);
    task.state = QStringLiteral("completed");
    task.percent = 100;
    task.message = QStringLiteral("Completed");
}

// error is null for an exception that is no std::exception. Percent and the tile
// counters keep their last values.
void recordFailure(Task& task, const std::exception* error) noexcept
{
    const std::lock_guard lock(task.mutex);
    try {
        if (error) {
            task.state = task.cancelRequested.load() ? QStringLiteral("cancelled") : QStringLiteral("failed");
            task.error = QString::fromUtf8(error->what());
        } else {
            task.state = QStringLiteral("failed");
            task.error = QStringLiteral("Unknown native AI task failure.");
        }
    } catch (...) {
        // No memory for the text: literals need none, and the task must not stay running.
        task.state = QStringLiteral("failed");
        task.error = QStringLiteral("Unknown native AI task failure.");
    }
    task.message = task.error;
}

} // namespace

void execute(Task& task, const QJsonObject& request) noexcept
{
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QTemporaryDir> workspace;
    try {
        const std::int64_t deadline = taskDeadlineMilliseconds(request);
        const TaskCheck check = [&task, &timer, deadline] { checkTaskRun(task, timer, deadline); };
        workspace = std::make_unique<QTemporaryDir>();
        {
            const std::lock_guard lock(task.mutex);
            if (!task.cancelRequested.load())
                task.state = QStringLiteral("running");
        }
        check();
        if (!workspace->isValid())
            throw std::runtime_error("Cannot create AI task workspace.");
        registerGdalDrivers();
        const TaskWorkflowEntry workflow = taskWorkflow(request.value(QLatin1StringView("task")).toString());
        QJsonObject document = workflow.run(task, request, *workspace, timer, check);
        if (workflow.checkedOnReturn)
            check();
        handOver(task, workspace, document);
    } catch (const std::exception& error) {
        // The workspace goes first, so a host that sees the failure finds it gone.
        workspace.reset();
        recordFailure(task, &error);
    } catch (...) {
        workspace.reset();
        recordFailure(task, nullptr);
    }
}

} // namespace Vantrel::AI
