#pragma once

// A workflow for the task tests, installed in place of one task kind's workflow. Request
// keys: "stages" ([[percent, message], ...] set first), "sleepMilliseconds" (slept in 10 ms
// steps, each after a run check), "fail" ("standard" throws the workspace path as its
// message, "other" throws a non-standard exception), "failAfterCancel" (waits for the
// cancel flag without checking, then throws "Test workflow stopped.").
#include "ai/interop/Task.h"
#include "ai/interop/TaskFrame.h"
#include "ai/interop/TaskTestSeam.h"
#include "ai/interop/VantrelAI.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

namespace Vantrel::AI::Testing {

// A kind whose start checks need nothing beyond the two paths.
inline const QString kTaskTestKind = QStringLiteral("prue-fields");

struct TaskTestWorkflowLog
{
    std::atomic<int> runs{0};
    std::atomic<int> ended{0};
};

// Trivially destructible, so a worker still running at exit may use it.
inline TaskTestWorkflowLog& taskTestWorkflowLog()
{
    static TaskTestWorkflowLog log;
    return log;
}

inline QJsonObject taskTestWorkflow(Task& task, const QJsonObject& request, QTemporaryDir& workspace,
                                    QElapsedTimer& timer, const TaskCheck& check)
{
    TaskTestWorkflowLog& log = taskTestWorkflowLog();
    ++log.runs;
    struct Ended
    {
        std::atomic<int>& count;
        ~Ended() { ++count; }
    } ended{log.ended};

    for (const QJsonValue& stage : request.value(QStringLiteral("stages")).toArray())
        setTaskStage(task, stage.toArray().at(0).toInt(), stage.toArray().at(1).toString());
    const int sleep = request.value(QStringLiteral("sleepMilliseconds")).toInt();
    for (int waited = 0; waited < sleep; waited += 10) {
        check();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (request.value(QStringLiteral("failAfterCancel")).toBool()) {
        for (int i = 0; i < 1000 && !task.cancelRequested.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        throw std::runtime_error("Test workflow stopped.");
    }
    const QString fail = request.value(QStringLiteral("fail")).toString();
    if (fail == QStringLiteral("standard"))
        throw std::runtime_error(workspace.path().toStdString());
    if (fail == QStringLiteral("other"))
        throw 7;
    return QJsonObject{{QStringLiteral("elapsedMilliseconds"), timer.elapsed()},
                       {QStringLiteral("schemaVersion"), QStringLiteral("1.0")},
                       {QStringLiteral("task"), request.value(QStringLiteral("task"))},
                       {QStringLiteral("workspace"), workspace.path()}};
}

inline void installTaskTestWorkflow()
{
    TaskTestSeam::setWorkflow(kTaskTestKind, taskTestWorkflow);
}

// A start request for the test kind with the given extra keys.
inline QByteArray taskTestRequest(const QJsonObject& extra = {})
{
    QJsonObject request{{QStringLiteral("task"), kTaskTestKind},
                        {QStringLiteral("modelPackagePath"), QStringLiteral("/nonexistent/vantrel-test-model")},
                        {QStringLiteral("rasterPath"), QStringLiteral("/nonexistent/vantrel-test-raster.tif")}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        request.insert(it.key(), it.value());
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

inline std::uint64_t taskTestStart(const QJsonObject& extra = {})
{
    return VantrelAI_StartTaskUtf8(taskTestRequest(extra).constData());
}

// Takes a returned string, frees it and gives its text ("<null>" for null).
inline std::string taskTestTake(char* text)
{
    if (!text)
        return "<null>";
    std::string copy(text);
    VantrelAI_FreeTaskString(text);
    return copy;
}

inline std::string taskTestLastError()
{
    return taskTestTake(VantrelAI_GetLastTaskErrorUtf8());
}

inline QJsonObject taskTestStatus(std::uint64_t id)
{
    char* text = VantrelAI_GetTaskStatusUtf8(id);
    if (!text)
        return {};
    const QJsonObject status = QJsonDocument::fromJson(QByteArray(text)).object();
    VantrelAI_FreeTaskString(text);
    return status;
}

// Polls (5 ms steps, at most 20 s) until the state is one of the given ones; the last status.
inline QJsonObject taskTestWaitFor(std::uint64_t id, std::initializer_list<const char*> states)
{
    QJsonObject status;
    for (int i = 0; i < 4000; ++i) {
        status = taskTestStatus(id);
        const QString state = status.value(QStringLiteral("state")).toString();
        for (const char* wanted : states) {
            if (state == QLatin1StringView(wanted))
                return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

inline QJsonObject taskTestWaitForEnd(std::uint64_t id)
{
    return taskTestWaitFor(id, {"completed", "failed", "cancelled"});
}

} // namespace Vantrel::AI::Testing
