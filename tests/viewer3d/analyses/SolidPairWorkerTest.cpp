#include "SolidWorkerFixtures.h"

#include "viewer3d/analyses/SolidPairWorker.h"
#include "viewer3d/analyses/SolidSnapshot.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using Vantrel3D::BooleanJobState;
using Vantrel3D::SolidPairRequest;
using Vantrel3D::SolidPairWorker;
using Vantrel3DTest::SolidWorker::Outcome;
using Vantrel3DTest::SolidWorker::box;
using Vantrel3DTest::SolidWorker::current;
using Vantrel3DTest::SolidWorker::recorder;
using Vantrel3DTest::SolidWorker::script;

const QString kSolidPairGeneric = "Cannot complete query. The calculation runtime failed or returned an unrecognized "
                                  "report; no geometry diagnosis is available.";

// A of side 10 and C strictly inside it.
SolidPairRequest solidPairWorkerRequest()
{
    SolidPairRequest request;
    request.interpreter = "/usr/bin/python3";
    request.worker = script("solid_pair_worker.py");
    request.inputs = {Vantrel3D::snapshotSolidGeometry3D(box({0, 0, 0}, {10, 10, 10}), {}),
        Vantrel3D::snapshotSolidGeometry3D(box({2, 3, 4}, {5, 6, 7}), {})};
    return request;
}

class SolidPairWorkerTest : public Vantrel3DTest::SolidWorker::Environment { };

TEST_F(SolidPairWorkerTest, NestedBoxesSucceedWithTheSixArguments)
{
    SolidPairRequest request = solidPairWorkerRequest();
    request.modulePaths = {m_root.path()};
    SolidPairWorker worker;
    EXPECT_EQ(worker.state(), BooleanJobState::Idle);
    Outcome outcome;
    worker.start(request, current(), recorder(outcome));
    EXPECT_EQ(worker.state(), BooleanJobState::Running);
    EXPECT_TRUE(worker.result().isEmpty());
    EXPECT_FALSE(worker.typedResult().has_value());
    ASSERT_TRUE(Vantrel3DTest::SolidWorker::wait(outcome));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.state, BooleanJobState::Succeeded) << outcome.message.toStdString();
    EXPECT_EQ(outcome.message, QString());
    EXPECT_EQ(worker.result().value("status").toString(), "resolved-disjoint-boundaries");
    const auto typed = worker.typedResult();
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->contains, true);
    EXPECT_EQ(typed->within, false);
    EXPECT_EQ(typed->intersects, true);

    const QJsonArray argv = runLog().value("argv").toArray();
    ASSERT_EQ(argv.size(), 7) << "the script and its six arguments";
    const QString folder = QFileInfo(argv[1].toString()).path();
    EXPECT_EQ(QFileInfo(folder).path(), m_root.filePath("tmp"));
    const QStringList expected {request.worker, folder + "/a.json", folder + "/b.json", "--output",
        folder + "/result.json", "--failure-output", folder + "/failure.json"};
    for (qsizetype i = 0; i < argv.size(); ++i)
        EXPECT_EQ(argv[i].toString(), expected[i]) << i;
    EXPECT_TRUE(runLog().value("path").toArray().contains(m_root.path())) << "module folders on the search path";
    EXPECT_TRUE(leftInTmp().isEmpty()) << leftInTmp().join(", ").toStdString();
    expectWorkerGone();
}

TEST_F(SolidPairWorkerTest, SecondStartThrowsAndLeavesTheFirstQuery)
{
    SolidPairWorker worker;
    Outcome outcome;
    worker.start(solidPairWorkerRequest(), current(), recorder(outcome));
    Outcome second;
    try {
        worker.start(solidPairWorkerRequest(), current(), recorder(second));
        FAIL() << "no exception";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Solid relation worker is one-shot");
    }
    EXPECT_THROW(worker.startGeometry(solidPairWorkerRequest(), box({0, 0, 0}, {1, 1, 1}), box({0, 0, 0}, {1, 1, 1}),
                     current(), recorder(second), {}),
        std::logic_error);
    EXPECT_EQ(worker.state(), BooleanJobState::Running);
    ASSERT_TRUE(Vantrel3DTest::SolidWorker::wait(outcome));
    EXPECT_EQ(outcome.state, BooleanJobState::Succeeded);
    EXPECT_EQ(second.calls, 0);
    EXPECT_THROW(worker.start(solidPairWorkerRequest(), current(), recorder(second)), std::logic_error);
}

TEST_F(SolidPairWorkerTest, RefusalsDuringStartMakeNoFolderOrProcess)
{
    enum class Change { None, Timeout0, Timeout300001, RelativeWorker, RelativeInterpreter, EmptyA, EmptyB,
        HugeB, NoIsCurrent, Stale };
    const struct {
        Change change;
        BooleanJobState state;
        const char* message;
    } rows[] = {
        {Change::Timeout0, BooleanJobState::Failed, "Invalid solid relation query request."},
        {Change::Timeout300001, BooleanJobState::Failed, "Invalid solid relation query request."},
        {Change::NoIsCurrent, BooleanJobState::Failed, "Invalid solid relation query request."},
        {Change::Stale, BooleanJobState::Stale, "Scene changed. Reopen the query."},
        {Change::RelativeWorker, BooleanJobState::Failed, "Solid relation runtime paths must be absolute."},
        {Change::RelativeInterpreter, BooleanJobState::Failed, "Solid relation runtime paths must be absolute."},
        {Change::EmptyA, BooleanJobState::Failed, "Invalid solid snapshot size."},
        {Change::EmptyB, BooleanJobState::Failed, "Invalid solid snapshot size."},
        {Change::HugeB, BooleanJobState::Failed, "Invalid solid snapshot size."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        clearLog();
        SolidPairRequest request = solidPairWorkerRequest();
        std::function<bool()> isCurrent = current();
        switch (row.change) {
        case Change::Timeout0: request.timeoutMs = 0; break;
        case Change::Timeout300001: request.timeoutMs = 300001; break;
        case Change::RelativeWorker: request.worker = "workers/solid_pair_worker.py"; break;
        case Change::RelativeInterpreter: request.interpreter = "python3"; break;
        case Change::EmptyA: request.inputs[0].clear(); break;
        case Change::EmptyB: request.inputs[1].clear(); break;
        case Change::HugeB: request.inputs[1] = QByteArray(16777217, ' '); break;
        case Change::NoIsCurrent: isCurrent = nullptr; break;
        case Change::Stale: isCurrent = [] { return false; }; break;
        case Change::None: break;
        }
        SolidPairWorker worker;
        Outcome outcome;
        worker.start(request, isCurrent, recorder(outcome));
        EXPECT_EQ(outcome.calls, 1) << "delivered before start returns";
        EXPECT_EQ(outcome.state, row.state);
        EXPECT_EQ(outcome.message, row.message);
        EXPECT_EQ(worker.state(), row.state);
        EXPECT_TRUE(worker.result().isEmpty());
        EXPECT_TRUE(leftInTmp().isEmpty());
        Vantrel3DTest::SolidWorker::wait(outcome);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_FALSE(QFile::exists(logPath())) << "no process was started";
        // One-shot also after a start that ended at once.
        EXPECT_THROW(worker.start(solidPairWorkerRequest(), current(), recorder(outcome)), std::logic_error);
    }

    // Without onFinished the worker just ends Failed.
    SolidPairWorker silent;
    silent.start(solidPairWorkerRequest(), current(), nullptr);
    EXPECT_EQ(silent.state(), BooleanJobState::Failed);
}

TEST_F(SolidPairWorkerTest, TimeoutBoundsAreAccepted)
{
    for (const int timeoutMs : {1, 300000}) {
        SCOPED_TRACE(timeoutMs);
        SolidPairRequest request = solidPairWorkerRequest();
        request.timeoutMs = timeoutMs;
        SolidPairWorker worker;
        Outcome outcome;
        worker.start(request, current(), recorder(outcome));
        ASSERT_TRUE(Vantrel3DTest::SolidWorker::wait(outcome));
        EXPECT_NE(outcome.message, "Invalid solid relation query request.");
        EXPECT_EQ(outcome.state, timeoutMs == 1 ? BooleanJobState::TimedOut : BooleanJobState::Succeeded)
            << outcome.message.toStdString();
        if (timeoutMs == 1)
            EXPECT_EQ(outcome.message, "Solid relation query timed out.");
        EXPECT_TRUE(leftInTmp().isEmpty());
    }
}

TEST_F(SolidPairWorkerTest, MissingInterpreterFailsOnce)
{
    SolidPairRequest request = solidPairWorkerRequest();
    request.interpreter = m_root.filePath("no-such-python");
    SolidPairWorker worker;
    Outcome outcome;
    worker.start(request, current(), recorder(outcome));
    ASSERT_TRUE(Vantrel3DTest::SolidWorker::wait(outcome));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.state, BooleanJobState::Failed);
    EXPECT_EQ(outcome.message, "Cannot start solid relation query runtime.");
    EXPECT_TRUE(leftInTmp().isEmpty());
}

TEST_F(SolidPairWorkerTest, CancelBeforeWhileAndAfter)
{
    SolidPairWorker worker;
    worker.cancel();
    EXPECT_EQ(worker.state(), BooleanJobState::Idle);

    setMode("hang");
    Outcome outcome;
    worker.start(solidPairWorkerRequest(), current(), recorder(outcome));
    ASSERT_TRUE(Vantrel3DTest::SolidWorker::spin([this] { return childForked(); }));
    worker.cancel();
    worker.cancel();
    ASSERT_TRUE(Vantrel3DTest::SolidWorker::wait(outcome));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.state, BooleanJobState::Cancelled);
    EXPECT_EQ(outcome.message, "Solid relation query cancelled.");
    EXPECT_TRUE(worker.result().isEmpty());
    EXPECT_FALSE(worker.typedResult().has_value());
    expectWorkerGone();
    EXPECT_TRUE(leftInTmp().isEmpty());
    worker.cancel();
    EXPECT_EQ(worker.state(), BooleanJobState::Cancelled);
    EXPECT_EQ(outcome.calls, 1);
}

TEST_F(SolidPairWorkerTest, EndsOtherThanAnAnswer)
{
    const QString budget = "Calculation budget exceeded. Geometry validity or the requested relation could not be "
                           "established. No result was produced.";
    const struct {
        const char* mode;
        BooleanJobState state;
        QString message;
    } rows[] = {
        {"noresult", BooleanJobState::Failed, "Missing solid relation query result."},
        {"fifo", BooleanJobState::Failed, "Missing solid relation query result."},
        {"budget", BooleanJobState::Failed, budget},
        {"foreign", BooleanJobState::Failed, kSolidPairGeneric},
        {"exit3", BooleanJobState::Failed, kSolidPairGeneric},
        {"crash", BooleanJobState::Failed, kSolidPairGeneric},
        {"fork", BooleanJobState::Succeeded, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        clearLog();
        setMode(row.mode);
        SolidPairWorker worker;
        Outcome outcome;
        worker.start(solidPairWorkerRequest(), current(), recorder(outcome));
        ASSERT_TRUE(Vantrel3DTest::SolidWorker::wait(outcome));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.state, row.state);
        EXPECT_EQ(outcome.message, row.message);
        EXPECT_EQ(worker.result().isEmpty(), row.state != BooleanJobState::Succeeded);
        EXPECT_EQ(worker.typedResult().has_value(), row.state == BooleanJobState::Succeeded);
        expectWorkerGone();
        EXPECT_TRUE(leftInTmp().isEmpty()) << leftInTmp().join(", ").toStdString();
    }
}

TEST_F(SolidPairWorkerTest, GeometryFailureNamesSolidB)
{
    SolidPairRequest request = solidPairWorkerRequest();
    request.inputs[1] = Vantrel3D::snapshotSolidGeometry3D(Vantrel3DTest::SolidWorker::tetrahedron(), {});
    SolidPairWorker worker;
    Outcome outcome;
    worker.start(request, current(), recorder(outcome));
    ASSERT_TRUE(Vantrel3DTest::SolidWorker::wait(outcome));
    EXPECT_EQ(outcome.state, BooleanJobState::Failed);
    EXPECT_EQ(outcome.message,
        "Cannot classify solid B. The surface has open edges or edges shared by more than two faces. No result was "
        "produced. The source was not changed.");
    EXPECT_FALSE(worker.typedResult().has_value());
}

TEST_F(SolidPairWorkerTest, CleanExitAfterTheTimeOutIsTimedOut)
{
    setMode("slowexit");
    SolidPairRequest request = solidPairWorkerRequest();
    request.timeoutMs = 300;
    SolidPairWorker worker;
    Outcome outcome;
    worker.start(request, current(), recorder(outcome));
    // The loop is held until the worker has written a valid answer and exited.
    QThread::msleep(2500);
    ASSERT_TRUE(Vantrel3DTest::SolidWorker::wait(outcome));
    EXPECT_EQ(outcome.state, BooleanJobState::TimedOut);
    EXPECT_EQ(outcome.message, "Solid relation query timed out.");
    EXPECT_TRUE(worker.result().isEmpty());
    EXPECT_TRUE(leftInTmp().isEmpty());
}

TEST_F(SolidPairWorkerTest, SceneChangesWhileRunningAndThrowingPredicate)
{
    // 0: the scene changes while the worker runs; 1: the predicate throws then.
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way);
        clearLog();
        setMode("hang");
        const auto isCurrent = [this, way] {
            if (!childForked())
                return true;
            if (way == 1)
                throw std::runtime_error("scene unavailable \xc3\xa9");
            return false;
        };
        SolidPairWorker worker;
        Outcome outcome;
        worker.start(solidPairWorkerRequest(), isCurrent, recorder(outcome));
        ASSERT_TRUE(Vantrel3DTest::SolidWorker::wait(outcome));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.state, way == 0 ? BooleanJobState::Stale : BooleanJobState::Failed);
        EXPECT_EQ(outcome.message,
            way == 0 ? QString("Scene changed. Reopen the query.") : QString::fromUtf8("scene unavailable \xc3\xa9"));
        expectWorkerGone();
        EXPECT_TRUE(leftInTmp().isEmpty());
    }
}

TEST_F(SolidPairWorkerTest, StartGeometryRefusalsLeaveTheWorkerIdle)
{
    SolidPairWorker worker;
    Outcome outcome;
    EXPECT_THROW(worker.startGeometry(solidPairWorkerRequest(), box({0, 0, 0}, {1, 1, 1}),
                     Vantrel3DTest::SolidWorker::point({0, 0, 0}), current(), recorder(outcome), {}),
        std::invalid_argument);
    EXPECT_THROW(worker.startGeometry(solidPairWorkerRequest(), box({0, 0, 0}, {1, 1, 1}), box({0, 0, 0}, {1, 1, 1}),
                     current(), recorder(outcome), [] { throw std::runtime_error("stop"); }),
        std::runtime_error);
    EXPECT_EQ(worker.state(), BooleanJobState::Idle);
    EXPECT_EQ(outcome.calls, 0);

    // Touching in a face, through the snapshots made here.
    worker.startGeometry(solidPairWorkerRequest(), box({0, 0, 0}, {1, 1, 1}), box({1, 0, 0}, {2, 1, 1}), current(),
        recorder(outcome), {});
    ASSERT_TRUE(Vantrel3DTest::SolidWorker::wait(outcome));
    EXPECT_EQ(outcome.state, BooleanJobState::Succeeded) << outcome.message.toStdString();
    ASSERT_TRUE(worker.typedResult().has_value());
    EXPECT_EQ(worker.typedResult()->touches, true);
    EXPECT_EQ(worker.typedResult()->intersectionDimension, 2);
}

TEST_F(SolidPairWorkerTest, DeletingTheWorkerInsideOnFinishedAndWhileRunning)
{
    setMode("fork");
    auto* worker = new SolidPairWorker;
    int calls = 0;
    worker->start(solidPairWorkerRequest(), current(), [&calls, worker](BooleanJobState state, const QString&) {
        ++calls;
        EXPECT_EQ(worker->state(), state) << "final when onFinished runs";
        delete worker;
    });
    ASSERT_TRUE(Vantrel3DTest::SolidWorker::spin([&calls] { return calls > 0; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(calls, 1);
    expectWorkerGone();

    clearLog();
    setMode("hang");
    Outcome outcome;
    {
        SolidPairWorker running;
        running.start(solidPairWorkerRequest(), current(), recorder(outcome));
        ASSERT_TRUE(Vantrel3DTest::SolidWorker::spin([this] { return childForked(); }));
    }
    EXPECT_EQ(outcome.calls, 0);
    expectWorkerGone();
    EXPECT_TRUE(leftInTmp().isEmpty());
}

} // namespace
