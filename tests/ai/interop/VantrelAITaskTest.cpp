#include "ai/interop/TaskRegistry.h"
#include "support/ai/interop/TaskTestWorkflow.h"

#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Vantrel::AI;
using namespace Vantrel::AI::Testing;

// Holds every new worker before it runs its task until open() (or the end of the test).
class VantrelAITaskGate
{
public:
    VantrelAITaskGate()
    {
        TaskTestSeam::setWorkerEntryHook([opened = m_opened] { opened.wait(); });
    }
    ~VantrelAITaskGate()
    {
        open();
        TaskTestSeam::setWorkerEntryHook({});
    }
    void open()
    {
        if (!m_isOpen) {
            m_isOpen = true;
            m_open.set_value();
        }
    }

private:
    std::promise<void> m_open;
    std::shared_future<void> m_opened = m_open.get_future().share();
    bool m_isOpen = false;
};

class VantrelAITask : public ::testing::Test
{
protected:
    void SetUp() override
    {
        installTaskTestWorkflow();
        ASSERT_EQ(TaskTestSeam::liveTaskCount(), 0u) << "an earlier test left tasks live";
    }

    void TearDown() override
    {
        TaskTestSeam::setStartHook({});
        TaskTestSeam::setWorkerEntryHook({});
        // Whatever a failed test left behind; released ids just fail again.
        for (const std::uint64_t id : m_started)
            VantrelAI_ReleaseTask(id);
    }

    std::uint64_t start(const QJsonObject& extra = {})
    {
        const std::uint64_t id = taskTestStart(extra);
        if (id != 0)
            m_started.push_back(id);
        return id;
    }

    static QString state(const QJsonObject& status) { return status.value(QStringLiteral("state")).toString(); }

private:
    std::vector<std::uint64_t> m_started;
};

const QJsonObject kVantrelAITaskLong{{QStringLiteral("sleepMilliseconds"), 20000}};

} // namespace

TEST_F(VantrelAITask, QueuedStatus)
{
    VantrelAITaskGate gate;
    const std::uint64_t id = start();
    ASSERT_NE(id, 0u);
    const std::string expected = "{\"completedTiles\":0,\"error\":\"\",\"message\":\"Queued\",\"percent\":0,"
                                 "\"schemaVersion\":\"1.0\",\"state\":\"queued\",\"taskId\":"
        + std::to_string(id) + ",\"totalTiles\":0}";
    EXPECT_EQ(taskTestTake(VantrelAI_GetTaskStatusUtf8(id)), expected);
    EXPECT_EQ(taskTestLastError(), "");
    gate.open();
    EXPECT_EQ(state(taskTestWaitForEnd(id)), QStringLiteral("completed"));
    EXPECT_EQ(VantrelAI_ReleaseTask(id), 1);
}

TEST_F(VantrelAITask, CancelWhileQueuedNeverRunsTheWorkflow)
{
    const int runsBefore = taskTestWorkflowLog().runs.load();
    VantrelAITaskGate gate;
    const std::uint64_t id = start();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(VantrelAI_CancelTask(id), 1);
    EXPECT_EQ(state(taskTestStatus(id)), QStringLiteral("cancelling"));
    // A cancelling task may be cancelled again; message and percent stay.
    EXPECT_EQ(VantrelAI_CancelTask(id), 1);
    EXPECT_EQ(taskTestLastError(), "");
    const QJsonObject cancelling = taskTestStatus(id);
    EXPECT_EQ(state(cancelling), QStringLiteral("cancelling"));
    EXPECT_EQ(cancelling.value(QStringLiteral("message")).toString(), QStringLiteral("Queued"));
    EXPECT_EQ(cancelling.value(QStringLiteral("percent")).toInt(), 0);
    gate.open();
    const QJsonObject status = taskTestWaitForEnd(id);
    EXPECT_EQ(state(status), QStringLiteral("cancelled"));
    EXPECT_EQ(status.value(QStringLiteral("error")).toString(), QStringLiteral("AI task cancelled."));
    EXPECT_EQ(status.value(QStringLiteral("message")).toString(), QStringLiteral("AI task cancelled."));
    EXPECT_EQ(taskTestWorkflowLog().runs.load(), runsBefore);
    EXPECT_EQ(VantrelAI_ReleaseTask(id), 1);
}

TEST_F(VantrelAITask, CompletedTaskKeepsItsWorkspaceUntilRelease)
{
    const std::uint64_t id = start();
    ASSERT_NE(id, 0u);
    const QJsonObject status = taskTestWaitForEnd(id);
    EXPECT_EQ(state(status), QStringLiteral("completed"));
    EXPECT_EQ(status.value(QStringLiteral("percent")).toInt(), 100);
    EXPECT_EQ(status.value(QStringLiteral("message")).toString(), QStringLiteral("Completed"));
    EXPECT_EQ(status.value(QStringLiteral("error")).toString(), QString());

    const std::string resultText = taskTestTake(VantrelAI_GetTaskResultUtf8(id));
    const QJsonObject result = QJsonDocument::fromJson(QByteArray::fromStdString(resultText)).object();
    const QString workspace = result.value(QStringLiteral("workspace")).toString();
    ASSERT_FALSE(workspace.isEmpty()) << resultText;
    // Compact, keys sorted.
    EXPECT_EQ(resultText.find(' '), std::string::npos);
    EXPECT_EQ(resultText.rfind("{\"elapsedMilliseconds\":", 0), 0u) << resultText;
    EXPECT_TRUE(QDir(workspace).exists());

    // A completed task cannot be cancelled and stays completed.
    EXPECT_EQ(VantrelAI_CancelTask(id), 0);
    EXPECT_EQ(taskTestLastError(), "AI task is already terminal.");
    EXPECT_EQ(state(taskTestStatus(id)), QStringLiteral("completed"));
    EXPECT_TRUE(QDir(workspace).exists());

    EXPECT_EQ(VantrelAI_ReleaseTask(id), 1);
    EXPECT_EQ(taskTestLastError(), "");
    EXPECT_FALSE(QDir(workspace).exists());
    EXPECT_EQ(VantrelAI_ReleaseTask(id), 0);
    EXPECT_EQ(taskTestLastError(), "Unknown or released AI task ID.");
    EXPECT_EQ(VantrelAI_GetTaskStatusUtf8(id), nullptr);
    EXPECT_EQ(taskTestLastError(), "Unknown or released AI task ID.");
    EXPECT_EQ(VantrelAI_GetTaskResultUtf8(id), nullptr);
    EXPECT_EQ(taskTestLastError(), "Unknown or released AI task ID.");
    EXPECT_EQ(VantrelAI_CancelTask(id), 0);
    EXPECT_EQ(taskTestLastError(), "Unknown or released AI task ID.");
}

TEST_F(VantrelAITask, RunningTaskHasNoResult)
{
    const std::uint64_t id = start(kVantrelAITaskLong);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(state(taskTestWaitFor(id, {"running"})), QStringLiteral("running"));
    EXPECT_EQ(VantrelAI_GetTaskResultUtf8(id), nullptr);
    EXPECT_EQ(taskTestLastError(), "AI task has no completed result.");
    EXPECT_EQ(VantrelAI_ReleaseTask(id), 1);
}

TEST_F(VantrelAITask, ReleaseOfARunningTaskWaitsForItsWorker)
{
    const std::uint64_t id = start(kVantrelAITaskLong);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(state(taskTestWaitFor(id, {"running"})), QStringLiteral("running"));
    for (int i = 0; i < 400 && taskTestWorkflowLog().runs.load() == taskTestWorkflowLog().ended.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int endedBefore = taskTestWorkflowLog().ended.load();
    ASSERT_EQ(taskTestWorkflowLog().runs.load(), endedBefore + 1) << "the workflow is not running";
    EXPECT_EQ(VantrelAI_ReleaseTask(id), 1);
    EXPECT_EQ(taskTestWorkflowLog().ended.load(), endedBefore + 1);
    EXPECT_EQ(TaskTestSeam::liveTaskCount(), 0u);
}

TEST_F(VantrelAITask, DeadlineOfOneMillisecond)
{
    const std::uint64_t id = start(QJsonObject{{QStringLiteral("maximumMilliseconds"), 1},
                                               {QStringLiteral("sleepMilliseconds"), 2000}});
    ASSERT_NE(id, 0u);
    const QJsonObject status = taskTestWaitForEnd(id);
    EXPECT_EQ(state(status), QStringLiteral("failed"));
    EXPECT_EQ(status.value(QStringLiteral("error")).toString(), QStringLiteral("AI task deadline exceeded."));
    EXPECT_EQ(status.value(QStringLiteral("message")).toString(), QStringLiteral("AI task deadline exceeded."));
    EXPECT_EQ(VantrelAI_ReleaseTask(id), 1);
}

TEST_F(VantrelAITask, FailureAfterCancelEndsCancelled)
{
    const std::uint64_t id = start(QJsonObject{{QStringLiteral("failAfterCancel"), true}});
    ASSERT_NE(id, 0u);
    ASSERT_EQ(state(taskTestWaitFor(id, {"running"})), QStringLiteral("running"));
    EXPECT_EQ(VantrelAI_CancelTask(id), 1);
    const QJsonObject status = taskTestWaitForEnd(id);
    EXPECT_EQ(state(status), QStringLiteral("cancelled"));
    EXPECT_EQ(status.value(QStringLiteral("error")).toString(), QStringLiteral("Test workflow stopped."));
    EXPECT_EQ(VantrelAI_ReleaseTask(id), 1);
}

TEST_F(VantrelAITask, FailedTaskKeepsItsStageAndLosesItsWorkspace)
{
    const QJsonArray stages{QJsonArray{40, QStringLiteral("Stage A")}, QJsonArray{20, QStringLiteral("Stage B")}};
    const std::uint64_t id = start(QJsonObject{{QStringLiteral("stages"), stages}, {QStringLiteral("fail"), QStringLiteral("standard")}});
    ASSERT_NE(id, 0u);
    const QJsonObject status = taskTestWaitForEnd(id);
    EXPECT_EQ(state(status), QStringLiteral("failed"));
    EXPECT_EQ(status.value(QStringLiteral("percent")).toInt(), 40);
    // The workflow failed with its workspace path as the message.
    const QString workspace = status.value(QStringLiteral("error")).toString();
    EXPECT_EQ(status.value(QStringLiteral("message")).toString(), workspace);
    EXPECT_TRUE(workspace.startsWith(QDir::tempPath())) << workspace.toStdString();
    EXPECT_FALSE(QDir(workspace).exists());
    EXPECT_EQ(VantrelAI_GetTaskResultUtf8(id), nullptr);
    EXPECT_EQ(taskTestLastError(), "AI task has no completed result.");
    EXPECT_EQ(VantrelAI_CancelTask(id), 0);
    EXPECT_EQ(taskTestLastError(), "AI task is already terminal.");
    EXPECT_EQ(VantrelAI_ReleaseTask(id), 1);
}

TEST_F(VantrelAITask, StageWithALowerPercentChangesOnlyTheMessage)
{
    const QJsonArray stages{QJsonArray{40, QStringLiteral("Stage A")}, QJsonArray{20, QStringLiteral("Stage B")}};
    const std::uint64_t id = start(QJsonObject{{QStringLiteral("stages"), stages}, {QStringLiteral("sleepMilliseconds"), 20000}});
    ASSERT_NE(id, 0u);
    QJsonObject status;
    for (int i = 0; i < 2000 && status.value(QStringLiteral("message")).toString() != QStringLiteral("Stage B"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        status = taskTestStatus(id);
    }
    EXPECT_EQ(state(status), QStringLiteral("running"));
    EXPECT_EQ(status.value(QStringLiteral("message")).toString(), QStringLiteral("Stage B"));
    EXPECT_EQ(status.value(QStringLiteral("percent")).toInt(), 40);
    EXPECT_EQ(VantrelAI_ReleaseTask(id), 1);
}

TEST_F(VantrelAITask, NonStandardExceptionFails)
{
    const std::uint64_t id = start(QJsonObject{{QStringLiteral("fail"), QStringLiteral("other")}});
    ASSERT_NE(id, 0u);
    const QJsonObject status = taskTestWaitForEnd(id);
    EXPECT_EQ(state(status), QStringLiteral("failed"));
    EXPECT_EQ(status.value(QStringLiteral("error")).toString(), QStringLiteral("Unknown native AI task failure."));
    EXPECT_EQ(VantrelAI_ReleaseTask(id), 1);
}

TEST_F(VantrelAITask, LiveLimitAndIdsNeverReused)
{
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 32; ++i) {
        ids.push_back(start(kVantrelAITaskLong));
        ASSERT_NE(ids.back(), 0u);
        if (i > 0) {
            EXPECT_EQ(ids[i], ids[i - 1] + 1);
        }
    }
    EXPECT_EQ(start(kVantrelAITaskLong), 0u);
    EXPECT_EQ(taskTestLastError(), "Too many live AI tasks. Release unused task IDs.");
    // Refused starts take no id; a released place is taken by the next id.
    EXPECT_EQ(VantrelAI_ReleaseTask(ids[5]), 1);
    const std::uint64_t next = start(kVantrelAITaskLong);
    EXPECT_EQ(next, ids.back() + 1);
    ids[5] = next;
    for (const std::uint64_t id : ids)
        EXPECT_EQ(VantrelAI_ReleaseTask(id), 1);
    EXPECT_EQ(TaskTestSeam::liveTaskCount(), 0u);
}

TEST_F(VantrelAITask, FailureAfterTheThreadExistsKeepsTheProcessAlive)
{
    const std::uint64_t before = start();
    ASSERT_NE(before, 0u);
    EXPECT_EQ(VantrelAI_ReleaseTask(before), 1);
    TaskTestSeam::setStartHook([] { throw std::runtime_error("Start hook failed."); });
    EXPECT_EQ(start(kVantrelAITaskLong), 0u);
    EXPECT_EQ(taskTestLastError(), "Start hook failed.");
    EXPECT_EQ(TaskTestSeam::liveTaskCount(), 0u);
    TaskTestSeam::setStartHook([] { throw 5; });
    EXPECT_EQ(start(kVantrelAITaskLong), 0u);
    EXPECT_EQ(taskTestLastError(), "Cannot start AI task.");
    TaskTestSeam::setStartHook({});
    // Both failed starts used up their ids.
    const std::uint64_t after = start();
    EXPECT_EQ(after, before + 3);
    EXPECT_EQ(VantrelAI_ReleaseTask(after), 1);
}

TEST_F(VantrelAITask, ExitWithALiveTaskJoinsItsWorker)
{
    // queued: the child exits while the worker has not reached its task yet.
    for (const bool queued : {false, true}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (queued)
                TaskTestSeam::setWorkerEntryHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
            const std::uint64_t id = taskTestStart(kVantrelAITaskLong);
            if (id == 0)
                _exit(3);
            for (int i = 0; !queued && i < 2000 && taskTestWorkflowLog().runs.load() == taskTestWorkflowLog().ended.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Static destruction must cancel and join the worker before the registry goes.
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << (queued ? "queued" : "running");
    }
}

TEST_F(VantrelAITask, IdSpaceEndsBelowTwoToThe53)
{
    // In a child: ids are never reused, so the parent must not use up its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TaskTestSeam::setNextTaskId(kTaskIdLimit - 1);
        const std::uint64_t last = taskTestStart();
        int code = last == 9007199254740991ULL ? 0 : 3;
        const QJsonObject status = taskTestStatus(last);
        if (status.value(QStringLiteral("taskId")).toInteger() != 9007199254740991LL)
            code = 4;
        if (taskTestStart() != 0 || taskTestLastError() != "AI task ID space exhausted.")
            code = 5;
        if (VantrelAI_ReleaseTask(last) != 1)
            code = 6;
        if (taskTestStart() != 0)
            code = 7;
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(VantrelAITask, EightHostThreadsReleaseRunningTasks)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> hosts;
    for (int h = 0; h < 8; ++h) {
        hosts.emplace_back([&failures, h] {
            for (int round = 0; round < 6; ++round) {
                std::uint64_t ids[3] = {};
                for (std::uint64_t& id : ids) {
                    id = taskTestStart(QJsonObject{{QStringLiteral("sleepMilliseconds"), 20000},
                                                   {QStringLiteral("stages"), QJsonArray{QJsonArray{h, QStringLiteral("Host")}}}});
                    if (id == 0)
                        ++failures;
                }
                if (round % 2 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(15));
                for (const std::uint64_t id : ids) {
                    if (id == 0)
                        continue;
                    if (taskTestStatus(id).isEmpty())
                        ++failures;
                    if (round % 3 == 1 && VantrelAI_CancelTask(id) != 1
                        && taskTestLastError() != "AI task is already terminal.")
                        ++failures;
                    if (VantrelAI_ReleaseTask(id) != 1)
                        ++failures;
                }
            }
        });
    }
    for (std::thread& host : hosts)
        host.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(TaskTestSeam::liveTaskCount(), 0u);
}

TEST_F(VantrelAITask, ReleaseWhileAnotherCallHoldsTheTask)
{
    const std::uint64_t id = start(kVantrelAITaskLong);
    ASSERT_NE(id, 0u);
    // Status calls on other threads race the release; whichever drops the task last joins it.
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        while (!stop.load())
            VantrelAI_FreeTaskString(VantrelAI_GetTaskStatusUtf8(id));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(VantrelAI_ReleaseTask(id), 1);
    stop = true;
    poller.join();
    EXPECT_EQ(TaskTestSeam::liveTaskCount(), 0u);
}

TEST_F(VantrelAITask, LastErrorIsPerThreadAndEitherFreeFits)
{
    EXPECT_EQ(VantrelAI_StartTaskUtf8(nullptr), 0u);
    EXPECT_EQ(taskTestLastError(), "Task JSON is null.");
    // Reading does not clear it.
    EXPECT_EQ(taskTestLastError(), "Task JSON is null.");
    std::string other = "<unset>";
    std::thread([&other] { other = taskTestLastError(); }).join();
    EXPECT_EQ(other, "");
    VantrelAI_FreeTaskString(nullptr);
    EXPECT_EQ(taskTestLastError(), "Task JSON is null.");
}
