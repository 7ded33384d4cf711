#include "ai/interop/VantrelAI.h"

#include "ai/interop/Task.h"
#include "ai/interop/TaskExport.h"
#include "ai/interop/TaskRegistry.h"
#include "ai/interop/TaskRequest.h"
#include "ai/interop/TaskText.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QTemporaryDir>

#include <mutex>
#include <new>
#include <stdexcept>

using namespace Vantrel::AI;

namespace {

char* compactJson(const QJsonObject& object)
{
    return copyTaskString(Vantrel::Core::Serialization::JsonText::write(QJsonDocument(object), QJsonDocument::Compact));
}

} // namespace

extern "C" {

uint64_t VantrelAI_StartTaskUtf8(const char* request)
{
    return TaskLastError::guard<std::uint64_t>(0, QStringLiteral("Cannot start AI task."), [&] {
        QJsonObject object = parseTaskRequest(request);
        checkTaskRequest(object);
        return startTask(std::move(object));
    });
}

int VantrelAI_CancelTask(uint64_t taskId)
{
    return TaskLastError::guard(0, QStringLiteral("Cannot cancel AI task."), [&] {
        const std::shared_ptr<Task> task = findTask(taskId);
        const std::lock_guard lock(task->mutex);
        if (task->state != QLatin1StringView("queued") && task->state != QLatin1StringView("running")
            && task->state != QLatin1StringView("cancelling"))
            throw std::runtime_error("AI task is already terminal.");
        task->cancelRequested.store(true);
        task->state = QStringLiteral("cancelling");
        return 1;
    });
}

int VantrelAI_ReleaseTask(uint64_t taskId)
{
    return TaskLastError::guard(0, QStringLiteral("Cannot release AI task."), [&] {
        std::shared_ptr<Task> task = takeTask(taskId);
        task->cancelRequested.store(true);
        // The id is out of the registry, so no call can pick the task up any more: a
        // count of one stays one. Otherwise the last holder's reference finishes the job.
        if (task.use_count() == 1) {
            if (task->worker.joinable())
                task->worker.join();
            const std::lock_guard lock(task->mutex);
            if (task->workspace && !task->workspace->remove())
                throw std::runtime_error("Cannot remove AI task workspace.");
        }
        return 1;
    });
}

char* VantrelAI_GetTaskStatusUtf8(uint64_t taskId)
{
    return TaskLastError::guard<char*>(nullptr, QStringLiteral("Unknown AI task API failure."),
                                       [&] { return compactJson(taskStatusJson(taskId)); });
}

char* VantrelAI_GetTaskResultUtf8(uint64_t taskId)
{
    return TaskLastError::guard<char*>(nullptr, QStringLiteral("Unknown AI task API failure."), [&] {
        const std::shared_ptr<Task> task = findTask(taskId);
        QJsonObject result;
        {
            const std::lock_guard lock(task->mutex);
            if (task->state != QLatin1StringView("completed"))
                throw std::runtime_error("AI task has no completed result.");
            result = task->result;
        }
        return compactJson(result);
    });
}

char* VantrelAI_ExportTaskResultUtf8(uint64_t taskId, const char* request)
{
    return TaskLastError::guard<char*>(nullptr, QStringLiteral("Unknown AI task API failure."),
                                       [&] { return compactJson(exportTaskResult(taskId, request)); });
}

char* VantrelAI_GetLastTaskErrorUtf8(void)
{
    try {
        return copyTaskString(TaskLastError::text().toUtf8());
    } catch (...) {
        return nullptr;
    }
}

void VantrelAI_FreeTaskString(void* text)
{
    VantrelAI_FreeString(text);
}

} // extern "C"
