#include "ai/interop/Task.h"
#include "ai/interop/TaskFrame.h"
#include "ai/runtime/AiModelPackage.h"
#include "tests/ai/runtime/AiTestManifests.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace Vantrel::AI;

template <typename Call>
std::string taskFrameError(Call&& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

QJsonObject taskFrameObject(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

TEST(TaskFrame, NewTask)
{
    const Task task;
    EXPECT_EQ(task.state, QStringLiteral("queued"));
    EXPECT_EQ(task.message, QStringLiteral("Queued"));
    EXPECT_TRUE(task.error.isEmpty());
    EXPECT_EQ(task.percent, 0);
    EXPECT_FALSE(task.cancelRequested.load());
    EXPECT_FALSE(task.worker.joinable());
    EXPECT_TRUE(task.result.isEmpty());
    EXPECT_EQ(task.workspace, nullptr);
}

TEST(TaskFrame, DestructorRemovesTheWorkspace)
{
    QString path;
    {
        Task task;
        task.workspace = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(task.workspace->isValid());
        task.workspace->setAutoRemove(false);
        path = task.workspace->path();
        QFile file(QDir(path).filePath(QStringLiteral("classes.tif")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(QDir(path).exists());
}

TEST(TaskFrame, RunCheck)
{
    Task task;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(taskFrameError([&] { checkTaskRun(task, timer, 3600000); }), "");
    EXPECT_FALSE(taskStopRequested(task, timer, 3600000));
    // A deadline of 0 has passed at once.
    EXPECT_EQ(taskFrameError([&] { checkTaskRun(task, timer, 0); }), "AI task deadline exceeded.");
    EXPECT_TRUE(taskStopRequested(task, timer, 0));
    task.cancelRequested = true;
    EXPECT_EQ(taskFrameError([&] { checkTaskRun(task, timer, 3600000); }), "AI task cancelled.");
    // Cancellation wins over the deadline.
    EXPECT_EQ(taskFrameError([&] { checkTaskRun(task, timer, 0); }), "AI task cancelled.");
    EXPECT_TRUE(taskStopRequested(task, timer, 3600000));
}

TEST(TaskFrame, Sam3StopQueryReadsTheRequestDeadline)
{
    Task task;
    QElapsedTimer timer;
    timer.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(sam3TaskStopRequested(task, timer, taskFrameObject("{}")));
    EXPECT_TRUE(sam3TaskStopRequested(task, timer, taskFrameObject(R"({"maximumMilliseconds":1})")));
    // A value that is not an integral number counts as absent: 600000.
    EXPECT_FALSE(sam3TaskStopRequested(task, timer, taskFrameObject(R"({"maximumMilliseconds":1.5})")));
    task.cancelRequested = true;
    EXPECT_TRUE(sam3TaskStopRequested(task, timer, taskFrameObject("{}")));
}

TEST(TaskFrame, StagesOnlyRaiseThePercent)
{
    Task task;
    task.completedTiles = 3;
    task.totalTiles = 9;
    setTaskStage(task, 40, QStringLiteral("Validating model package"));
    EXPECT_EQ(task.percent, 40);
    setTaskStage(task, 20, QStringLiteral("Lower stage"));
    EXPECT_EQ(task.percent, 40);
    EXPECT_EQ(task.message, QStringLiteral("Lower stage"));
    EXPECT_EQ(task.completedTiles, 3);
    EXPECT_EQ(task.totalTiles, 9);
}

TEST(TaskFrame, ProgressIsClampedAndNeverLowered)
{
    struct Case
    {
        int before;
        int given;
        int completed;
        int total;
        int percent;
        int completedAfter;
        int totalAfter;
    };
    const Case cases[] = {
        {0, 50, 1, 4, 50, 1, 4},
        {60, 50, 2, 4, 60, 2, 4},
        {0, 100, 4, 4, 99, 4, 4},
        {0, 250, 4, 4, 99, 4, 4},
        {10, -5, 1, 4, 10, 1, 4},
        // A total of 0 leaves the counters alone.
        {0, 30, 7, 0, 30, 5, 6},
        {0, 30, 7, -1, 30, 5, 6},
    };
    for (const Case& c : cases) {
        Task task;
        task.percent = c.before;
        task.completedTiles = 5;
        task.totalTiles = 6;
        reportTaskProgress(task, c.given, QStringLiteral("Processed"), c.completed, c.total);
        EXPECT_EQ(task.percent, c.percent) << c.before << " " << c.given;
        EXPECT_EQ(task.message, QStringLiteral("Processed"));
        EXPECT_EQ(task.completedTiles, c.completedAfter);
        EXPECT_EQ(task.totalTiles, c.totalAfter);
    }
}

TEST(TaskFrame, ProgressAdapterSpans)
{
    struct Case
    {
        int span;
        int tilePercent;
        int taskPercent;
    };
    const Case cases[] = {
        {kTaskProgressSpanClassification, 0, 2},   {kTaskProgressSpanClassification, 100, 80},
        {kTaskProgressSpanClassification, 50, 41}, {kTaskProgressSpanSen2sr, 100, 87},
        {kTaskProgressSpanSen2sr, 33, 30},         {kTaskProgressSpanSam3, 100, 90},
        {kTaskProgressSpanSam3, 1, 2},             {kTaskProgressSpanSam3, 99, 89},
        // A run that overshoots still stays below completion.
        {kTaskProgressSpanSam3, 2000000000, 99},   {kTaskProgressSpanSam3, -2000000000, 0},
    };
    for (const Case& c : cases) {
        Task task;
        const AiRasterInferenceProgressCallback adapter = taskProgressAdapter(task, c.span);
        adapter(AiRasterInferenceProgress{3, 7, c.tilePercent, QStringLiteral("Processed AI tile 3 of 7.")});
        EXPECT_EQ(task.percent, c.taskPercent) << c.span << " " << c.tilePercent;
        EXPECT_EQ(task.message, QStringLiteral("Processed AI tile 3 of 7."));
        EXPECT_EQ(task.completedTiles, 3);
        EXPECT_EQ(task.totalTiles, 7);
    }
}

TEST(TaskFrame, Provider)
{
    struct Case
    {
        const char* json;
        AiExecutionProvider provider;
        const char* error;
    };
    const Case cases[] = {
        {"{}", AiExecutionProvider::CPU, ""},
        {R"({"provider":5})", AiExecutionProvider::CPU, ""},
        {R"({"provider":null})", AiExecutionProvider::CPU, ""},
        {R"({"provider":"cpu"})", AiExecutionProvider::CPU, ""},
        {R"({"provider":"CPU"})", AiExecutionProvider::CPU, ""},
        {R"({"provider":"auto"})", AiExecutionProvider::CPU, ""},
        {R"({"provider":" Auto "})", AiExecutionProvider::CPU, ""},
        {R"({"provider":"cuda"})", AiExecutionProvider::CUDA, ""},
        {R"({"provider":"CUDA"})", AiExecutionProvider::CUDA, ""},
        {R"({"provider":"directml"})", AiExecutionProvider::CPU, "Unsupported task provider."},
        {R"({"provider":"coreml"})", AiExecutionProvider::CPU, "Unsupported task provider."},
        {R"({"provider":""})", AiExecutionProvider::CPU, "Unsupported task provider."},
        {R"({"provider":"gpu"})", AiExecutionProvider::CPU, "Unsupported task provider."},
    };
    for (const Case& c : cases) {
        AiExecutionProvider provider = AiExecutionProvider::Auto;
        EXPECT_EQ(taskFrameError([&] { provider = taskExecutionProvider(taskFrameObject(c.json)); }), c.error) << c.json;
        if (*c.error == '\0') {
            EXPECT_EQ(provider, c.provider) << c.json;
        }
    }
}

TEST(TaskFrame, SessionSettings)
{
    const AiSessionOptions defaults = taskSessionOptions(taskFrameObject("{}"), 8);
    EXPECT_EQ(defaults.provider, AiExecutionProvider::CPU);
    EXPECT_EQ(defaults.intraOpThreads, 8);
    EXPECT_EQ(defaults.interOpThreads, 1);
    EXPECT_TRUE(defaults.enableMemoryPattern);
    EXPECT_EQ(defaults.memoryBudgetBytes, 0);
    const AiSessionOptions given = taskSessionOptions(taskFrameObject(R"({"intraOpThreads":12,"provider":"Cuda"})"), 4);
    EXPECT_EQ(given.provider, AiExecutionProvider::CUDA);
    EXPECT_EQ(given.intraOpThreads, 12);
    EXPECT_EQ(given.interOpThreads, 1);
    EXPECT_EQ(taskFrameError([] { taskSessionOptions(taskFrameObject(R"({"provider":"directml"})"), 4); }),
              "Unsupported task provider.");
}

TEST(TaskFrame, PixelBudget)
{
    EXPECT_EQ(taskFrameError([] { checkTaskPixelBudget(4096, 4096, kDynamicWorldPixelBudget); }), "");
    EXPECT_EQ(taskFrameError([] { checkTaskPixelBudget(4097, 4096, kDynamicWorldPixelBudget); }),
              "Raster exceeds the task pixel budget.");
    EXPECT_EQ(taskFrameError([] { checkTaskPixelBudget(16777216, 1, kDynamicWorldPixelBudget); }), "");
    // The product is taken in 64 bits: it does not wrap to a small number.
    EXPECT_EQ(taskFrameError([] { checkTaskPixelBudget(65536, 65536, kDynamicWorldPixelBudget); }),
              "Raster exceeds the task pixel budget.");
    EXPECT_EQ(taskFrameError([] { checkTaskPixelBudget(2147483647, 2147483647, kDynamicWorldPixelBudget); }),
              "Raster exceeds the task pixel budget.");
}

TEST(TaskFrame, WorkspaceFile)
{
    QTemporaryDir workspace;
    ASSERT_TRUE(workspace.isValid());
    EXPECT_EQ(taskWorkspaceFile(workspace, QStringLiteral("classes.tif")),
              QDir(workspace.path()).filePath(QStringLiteral("classes.tif")));
}

TEST(TaskFrame, ModelPackageCheck)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString modelFile = folder.filePath(QStringLiteral("model.onnx"));
    {
        QFile model(modelFile);
        ASSERT_TRUE(model.open(QIODevice::WriteOnly));
        model.write("model bytes, never opened by the check");
    }
    AiModelManifest manifest = Vantrel::AI::Testing::validManifest();
    manifest.modelPath = modelFile;
    AiModelPackage::create(folder.path(), manifest, false);
    EXPECT_EQ(taskFrameError([&] { openTaskModelPackage(folder.path()); }), "");
    {
        QFile model(modelFile);
        ASSERT_TRUE(model.open(QIODevice::Append));
        model.write("changed");
    }
    EXPECT_EQ(taskFrameError([&] { openTaskModelPackage(folder.path()); }), "Model package failed integrity validation.");
    // A folder without a manifest keeps the package's own message.
    QTemporaryDir empty;
    EXPECT_NE(taskFrameError([&] { openTaskModelPackage(empty.path()); }).find("Could not open AI model manifest"),
              std::string::npos);
}
