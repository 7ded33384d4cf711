// One AI task from start to completed to release, with a workflow that only returns its
// document, against the least such a task needs: the same JSON parse and a bare
// std::thread started and joined. A second peer adds the task's workspace folder (made and
// removed), which every task must have and which alone costs about as much as the thread.
#include "ai/interop/TaskTestSeam.h"
#include "ai/interop/VantrelAI.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <thread>

using namespace Vantrel::AI;

namespace {

const char* const kRequest =
    "{\"task\":\"prue-fields\",\"modelPackagePath\":\"/data/models/prue\",\"rasterPath\":\"/data/fields.tif\","
    "\"maximumMilliseconds\":60000,\"intraOpThreads\":4,\"provider\":\"cpu\"}";

QJsonObject trivialWorkflow(Task&, const QJsonObject& request, QTemporaryDir&, QElapsedTimer&, const TaskCheck& check)
{
    check();
    return QJsonObject{{QStringLiteral("schemaVersion"), QStringLiteral("1.0")},
                       {QStringLiteral("task"), request.value(QStringLiteral("task"))}};
}

// Polls the status as a host would until the task is completed.
void waitForCompletion(std::uint64_t id)
{
    for (;;) {
        char* status = VantrelAI_GetTaskStatusUtf8(id);
        if (!status)
            std::abort();
        const bool completed = std::strstr(status, "\"state\":\"completed\"") != nullptr;
        const bool ended = std::strstr(status, "\"state\":\"failed\"") || std::strstr(status, "\"state\":\"cancelled\"");
        VantrelAI_FreeTaskString(status);
        if (completed)
            return;
        if (ended)
            std::abort();
        std::this_thread::yield();
    }
}

void BM_AiTaskStartCompleteRelease(benchmark::State& state)
{
    TaskTestSeam::setWorkflow(QStringLiteral("prue-fields"), trivialWorkflow);
    for (auto _ : state) {
        const std::uint64_t id = VantrelAI_StartTaskUtf8(kRequest);
        if (id == 0)
            std::abort();
        waitForCompletion(id);
        if (VantrelAI_ReleaseTask(id) != 1)
            std::abort();
    }
    TaskTestSeam::setWorkflow(QStringLiteral("prue-fields"), {});
}

void BM_BareThreadStartJoin(benchmark::State& state)
{
    for (auto _ : state) {
        QJsonParseError error;
        QJsonObject request = QJsonDocument::fromJson(QByteArray::fromRawData(kRequest, std::strlen(kRequest)), &error).object();
        if (error.error != QJsonParseError::NoError)
            std::abort();
        std::thread worker([request = std::move(request)] { benchmark::DoNotOptimize(request.size()); });
        worker.join();
    }
}

void BM_BareThreadStartJoinWithWorkspace(benchmark::State& state)
{
    for (auto _ : state) {
        QJsonParseError error;
        QJsonObject request = QJsonDocument::fromJson(QByteArray::fromRawData(kRequest, std::strlen(kRequest)), &error).object();
        if (error.error != QJsonParseError::NoError)
            std::abort();
        std::thread worker([request = std::move(request)] {
            QTemporaryDir workspace;
            if (!workspace.isValid())
                std::abort();
            benchmark::DoNotOptimize(request.size());
        });
        worker.join();
    }
}

} // namespace

BENCHMARK(BM_AiTaskStartCompleteRelease)->UseRealTime();
BENCHMARK(BM_BareThreadStartJoin)->UseRealTime();
BENCHMARK(BM_BareThreadStartJoinWithWorkspace)->UseRealTime();
