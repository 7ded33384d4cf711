#include "support/viewer3d/analyses/BooleanResultFixtures.h"

#include "support/EventWait.h"
#include "tests/support/ProcessGone.h"
#include "viewer3d/analyses/BooleanWorkerJob.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using Vantrel3D::BooleanJobState;
using Vantrel3D::BooleanWorkerJob;
using Vantrel3D::BooleanWorkerRequest;
using Vantrel3D::ValidatedBooleanResult;
using Vantrel3D::Vec3d;

constexpr std::uint64_t kBooleanJobRevision = 7;

// One operand snapshot in the form the library hands to the worker.
struct BooleanJobOperand {
    QByteArray json;
    QString sha256;
    std::vector<std::pair<QString, QString>> features;
    Vec3d first;
};

BooleanJobOperand booleanJobBox(Vec3d low, double side, const QString& featureId, bool inward = false)
{
    Vantrel3DTest::BooleanMesh mesh;
    mesh.cube(low, side, inward);
    QJsonArray positions;
    for (const Vec3d& p : mesh.positions)
        positions.append(QJsonArray {p.x, p.y, p.z});
    QJsonArray triangles;
    QJsonArray sources;
    BooleanJobOperand operand;
    for (const auto& t : mesh.triangles) {
        triangles.append(
            QJsonArray {static_cast<qint64>(t[0]), static_cast<qint64>(t[1]), static_cast<qint64>(t[2])});
        sources.append(QJsonObject {{"featureId", featureId}, {"layerId", "city"}});
        operand.features.emplace_back("city", featureId);
    }
    operand.json = QJsonDocument(QJsonObject {{"positions", positions}, {"triangleSources", sources},
                                     {"triangles", triangles}})
                       .toJson(QJsonDocument::Compact);
    operand.sha256 = QString::fromLatin1(QCryptographicHash::hash(operand.json, QCryptographicHash::Sha256).toHex());
    operand.first = mesh.positions.front();
    return operand;
}

// The box operands the tests use: A of side 10, B disjoint from it, C
// strictly inside it, D overlapping it.
BooleanJobOperand booleanJobA() { return booleanJobBox({100, 200, 30}, 10, "A"); }
BooleanJobOperand booleanJobDisjoint() { return booleanJobBox({120, 200, 30}, 4, "B"); }
BooleanJobOperand booleanJobNested() { return booleanJobBox({102, 203, 31}, 2, "C"); }
BooleanJobOperand booleanJobOverlapping() { return booleanJobBox({105, 205, 35}, 10, "D"); }

QString booleanJobScript(const char* name)
{
    return QString::fromLocal8Bit(qgetenv("VANTREL_TEST_SOURCE_DIR")) + "/tests/viewer3d/analyses/workers/" + name;
}

BooleanWorkerRequest booleanJobRequest(const QString& operation, const BooleanJobOperand& a,
    const BooleanJobOperand& b, const char* script = "boolean_worker.py")
{
    BooleanWorkerRequest request;
    request.interpreter = "/usr/bin/python3";
    request.worker = booleanJobScript(script);
    request.inputs = {a.json, b.json};
    request.expectation.operation = operation;
    request.expectation.origin = a.first;
    request.expectation.sources[0] = {a.sha256, a.features.size(), a.features};
    request.expectation.sources[1] = {b.sha256, b.features.size(), b.features};
    request.revision = kBooleanJobRevision;
    return request;
}

struct BooleanJobOutcome {
    int calls = 0;
    BooleanJobState state = BooleanJobState::Idle;
    std::optional<ValidatedBooleanResult> result;
    QString message;
    // What the job itself reported while onFinished ran.
    BooleanJobState stateInside = BooleanJobState::Idle;
    QByteArray bytesInside;
};

BooleanWorkerJob::FinishedCallback booleanJobRecorder(
    BooleanJobOutcome& outcome, BooleanWorkerJob* job = nullptr, bool deleteJob = false)
{
    return [&outcome, job, deleteJob](BooleanJobState state, std::optional<ValidatedBooleanResult> result,
               QString message) {
        ++outcome.calls;
        outcome.state = state;
        outcome.result = std::move(result);
        outcome.message = std::move(message);
        if (job) {
            outcome.stateInside = job->state();
            outcome.bytesInside = job->resultBytes();
            if (deleteJob)
                delete job;
        }
    };
}

std::function<std::uint64_t()> booleanJobCurrent()
{
    return [] { return kBooleanJobRevision; };
}

// Runs the event loop until `done`; true then.
bool booleanJobSpin(const std::function<bool()>& done)
{
    return Vantrel::Support::waitUntil(done);
}

// Waits for the completion and then a little longer, so that a second call
// would be seen.
bool booleanJobWait(const BooleanJobOutcome& outcome)
{
    const bool done = booleanJobSpin([&outcome] { return outcome.calls > 0; });
    QElapsedTimer settle;
    settle.start();
    booleanJobSpin([&settle] { return settle.elapsed() > 100; });
    return done;
}

class BooleanWorkerJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        QDir root(m_root.path());
        for (const char* folder : {"tmp", "outside", "modules-one", "modules-two"})
            ASSERT_TRUE(root.mkpath(folder));
        QFile keep(m_root.filePath("outside/keep.txt"));
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.write("keep");
        keep.close();
        ASSERT_TRUE(QFileInfo::exists(booleanJobScript("boolean_worker.py")));
        // Job folders are made under TMPDIR: an empty folder afterwards shows
        // that nothing was left behind.
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_root.filePath("tmp").toLocal8Bit());
        qputenv("VANTREL_TEST_BOOLEAN_LOG", logPath().toLocal8Bit());
        qputenv("VANTREL_TEST_HOSTILE_OUTSIDE", m_root.filePath("outside").toLocal8Bit());
    }

    void TearDown() override
    {
        if (m_oldTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_oldTmp);
        for (const char* name : {"VANTREL_TEST_BOOLEAN_LOG", "VANTREL_TEST_HOSTILE_OUTSIDE",
                 "VANTREL_TEST_HOSTILE_MODE", "VANTREL_TEST_HOSTILE_ERROR"})
            qunsetenv(name);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString logPath() const { return m_root.filePath("run.json"); }

    QJsonObject runLog() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    void clearLog() const
    {
        QFile::remove(logPath());
        QFile::remove(logPath() + ".result");
    }

    QStringList leftInTmp() const
    {
        return QDir(m_root.filePath("tmp")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // The worker's process (and its forked child) ended.
    void expectWorkerGone() const
    {
        const QJsonObject log = runLog();
        ASSERT_TRUE(log.contains("pid"));
        EXPECT_TRUE(Vantrel::Testing::processGone(log.value("pid").toInteger()));
        if (log.contains("child"))
            EXPECT_TRUE(Vantrel::Testing::processGone(log.value("child").toInteger()));
    }

    // The worker's pid was reaped: the library has seen its end.
    bool workerReaped() const
    {
        const QJsonObject log = runLog();
        return log.contains("pid") && !QFileInfo::exists(QStringLiteral("/proc/%1").arg(log.value("pid").toInteger()));
    }

    static void setHostile(const char* mode) { qputenv("VANTREL_TEST_HOSTILE_MODE", mode); }

    QTemporaryDir m_root;
    QByteArray m_oldTmp;
};

TEST_F(BooleanWorkerJobTest, GoodUnionOfTwoBoxesSucceeds)
{
    const BooleanWorkerRequest request = booleanJobRequest("union", booleanJobA(), booleanJobDisjoint());
    BooleanWorkerJob job;
    EXPECT_EQ(job.state(), BooleanJobState::Idle);
    BooleanJobOutcome outcome;
    job.start(request, booleanJobCurrent(), booleanJobRecorder(outcome, &job));
    EXPECT_EQ(job.state(), BooleanJobState::Running);
    EXPECT_EQ(outcome.calls, 0) << "nothing is delivered before the worker ends";
    ASSERT_TRUE(booleanJobWait(outcome));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.state, BooleanJobState::Succeeded);
    EXPECT_EQ(outcome.message, QString());
    EXPECT_EQ(outcome.stateInside, BooleanJobState::Succeeded) << "final when onFinished runs";
    ASSERT_TRUE(outcome.result.has_value());
    EXPECT_EQ(outcome.result->geometry.triangles.size(), 24u);
    EXPECT_DOUBLE_EQ(outcome.result->volumeCubicMetres, 1000.0 + 64.0);

    QFile written(logPath() + ".result");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_EQ(job.resultBytes(), bytes);
    EXPECT_EQ(outcome.bytesInside, bytes);
    const ValidatedBooleanResult again
        = Vantrel3D::readValidatedBooleanResult(job.resultBytes(), request.expectation, {});
    EXPECT_EQ(again.provenance.size(), 24u);
    EXPECT_TRUE(leftInTmp().isEmpty()) << leftInTmp().join(", ").toStdString();
    expectWorkerGone();
}

TEST_F(BooleanWorkerJobTest, CommandLineCarriesTheModuleFoldersAndNineArguments)
{
    BooleanWorkerRequest request = booleanJobRequest("intersection", booleanJobA(), booleanJobNested());
    request.modulePaths = {m_root.filePath("modules-one"), m_root.filePath("modules-two")};
    BooleanWorkerJob job;
    BooleanJobOutcome outcome;
    job.start(request, booleanJobCurrent(), booleanJobRecorder(outcome));
    ASSERT_TRUE(booleanJobWait(outcome));
    EXPECT_EQ(outcome.state, BooleanJobState::Succeeded) << outcome.message.toStdString();

    const QJsonObject log = runLog();
    const QJsonArray cmdline = log.value("cmdline").toArray();
    ASSERT_EQ(cmdline.size(), 14) << "the interpreter and its 13 arguments";
    EXPECT_EQ(cmdline[1].toString(), "-c");
    EXPECT_EQ(cmdline[2].toString(),
        "import json,runpy,sys;sys.path[:0]=json.loads(sys.argv.pop(1));sys.argv=sys.argv[1:];"
        "runpy.run_path(sys.argv[0],run_name='__main__')");
    EXPECT_EQ(cmdline[3].toString(),
        "[\"" + m_root.filePath("modules-one") + "\",\"" + m_root.filePath("modules-two") + "\"]");
    EXPECT_EQ(cmdline[4].toString(), request.worker);

    const QJsonArray path = log.value("path").toArray();
    ASSERT_GE(path.size(), 2);
    EXPECT_EQ(path[0].toString(), m_root.filePath("modules-one"));
    EXPECT_EQ(path[1].toString(), m_root.filePath("modules-two"));

    const QJsonArray argv = log.value("argv").toArray();
    ASSERT_EQ(argv.size(), 10) << "the script and the nine job arguments";
    const QString folder = QFileInfo(argv[1].toString()).path();
    EXPECT_EQ(QFileInfo(folder).path(), m_root.filePath("tmp"));
    const QStringList expected {request.worker, folder + "/a.json", folder + "/b.json", "--operation",
        "intersection", "--output", folder + "/result.json", "--internal-worker", "--error-output",
        folder + "/error.json"};
    for (qsizetype i = 0; i < argv.size(); ++i)
        EXPECT_EQ(argv[i].toString(), expected[i]) << i;
    EXPECT_NE(log.value("pgid").toInteger(), static_cast<qint64>(::getpgrp())) << "a process group of its own";
    EXPECT_TRUE(leftInTmp().isEmpty());

    // An empty list arrives as [].
    clearLog();
    request.modulePaths.clear();
    BooleanWorkerJob second;
    BooleanJobOutcome secondOutcome;
    second.start(request, booleanJobCurrent(), booleanJobRecorder(secondOutcome));
    ASSERT_TRUE(booleanJobWait(secondOutcome));
    EXPECT_EQ(runLog().value("cmdline").toArray()[3].toString(), "[]");
}

TEST_F(BooleanWorkerJobTest, NestedAndDisjointBoxesThroughTheWorker)
{
    const struct {
        const char* operation;
        BooleanJobOperand (*b)();
        double volume;
        std::size_t triangles;
        bool empty;
    } rows[] = {
        {"union", booleanJobNested, 1000.0, 12, false},
        {"intersection", booleanJobNested, 8.0, 12, false},
        {"difference", booleanJobNested, 992.0, 24, false},
        {"intersection", booleanJobDisjoint, 0.0, 0, true},
        {"difference", booleanJobDisjoint, 1000.0, 12, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.operation);
        BooleanWorkerJob job;
        BooleanJobOutcome outcome;
        job.start(booleanJobRequest(row.operation, booleanJobA(), row.b()), booleanJobCurrent(),
            booleanJobRecorder(outcome));
        ASSERT_TRUE(booleanJobWait(outcome));
        ASSERT_EQ(outcome.state, BooleanJobState::Succeeded) << outcome.message.toStdString();
        ASSERT_TRUE(outcome.result.has_value());
        EXPECT_EQ(outcome.result->empty, row.empty);
        EXPECT_NEAR(outcome.result->volumeCubicMetres, row.volume, 1e-9);
        EXPECT_EQ(outcome.result->geometry.triangles.size(), row.triangles);
    }
    // A nested cube inside a difference comes back turned over.
    BooleanWorkerJob job;
    BooleanJobOutcome outcome;
    job.start(booleanJobRequest("difference", booleanJobA(), booleanJobNested()), booleanJobCurrent(),
        booleanJobRecorder(outcome));
    ASSERT_TRUE(booleanJobWait(outcome));
    ASSERT_TRUE(outcome.result.has_value());
    EXPECT_TRUE(outcome.result->provenance.back().reversed);
    EXPECT_EQ(outcome.result->provenance.back().operand, 1u);
    EXPECT_TRUE(leftInTmp().isEmpty());
}

TEST_F(BooleanWorkerJobTest, WorkerRejectionsOfRealOperands)
{
    const struct {
        BooleanJobOperand b;
        const char* message;
    } rows[] = {
        {booleanJobBox({120, 200, 30}, 4, "B", true),
            "Geometry B has incorrectly oriented shell faces. Correct the shell orientation in the source model and "
            "reload it. No result was created; the source and previous result are unchanged."},
        {booleanJobOverlapping(),
            "The result contains touching or intersecting boundary surfaces that cannot form a supported solid. This "
            "can occur when solids meet only along an edge or at a point. Review the geometry or choose another "
            "operation. No result was created; the source and previous result are unchanged."},
    };
    for (const auto& row : rows) {
        BooleanWorkerJob job;
        BooleanJobOutcome outcome;
        job.start(booleanJobRequest("union", booleanJobA(), row.b), booleanJobCurrent(), booleanJobRecorder(outcome));
        ASSERT_TRUE(booleanJobWait(outcome));
        EXPECT_EQ(outcome.state, BooleanJobState::Failed);
        EXPECT_EQ(outcome.message.toStdString(), row.message);
        EXPECT_FALSE(outcome.result.has_value());
        EXPECT_TRUE(job.resultBytes().isEmpty());
    }
    EXPECT_TRUE(leftInTmp().isEmpty());
}

TEST_F(BooleanWorkerJobTest, StartOptionsAndTimeoutRange)
{
    const char* invalid = "Invalid Boolean job options";
    const struct {
        int timeoutMs;
        bool revisionSet;
        const char* message; // during start; nullptr: accepted
    } rows[] = {
        {0, true, invalid},
        {-1, true, invalid},
        {300001, true, invalid},
        {60000, false, invalid},
        {1, true, nullptr},
        {300000, true, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.timeoutMs);
        clearLog();
        BooleanWorkerRequest request = booleanJobRequest("union", booleanJobA(), booleanJobDisjoint());
        request.timeoutMs = row.timeoutMs;
        BooleanWorkerJob job;
        BooleanJobOutcome outcome;
        job.start(request, row.revisionSet ? booleanJobCurrent() : std::function<std::uint64_t()>(),
            booleanJobRecorder(outcome));
        if (row.message) {
            EXPECT_EQ(outcome.calls, 1) << "delivered before start returns";
            EXPECT_EQ(outcome.state, BooleanJobState::Failed);
            EXPECT_EQ(outcome.message.toStdString(), row.message);
            EXPECT_EQ(job.state(), BooleanJobState::Failed);
            continue;
        }
        EXPECT_EQ(job.state(), BooleanJobState::Running);
        ASSERT_TRUE(booleanJobWait(outcome));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.state, row.timeoutMs == 1 ? BooleanJobState::TimedOut : BooleanJobState::Succeeded)
            << outcome.message.toStdString();
    }
    // Without onFinished the job just ends.
    BooleanWorkerJob job;
    job.start(booleanJobRequest("union", booleanJobA(), booleanJobDisjoint()), booleanJobCurrent(), {});
    EXPECT_EQ(job.state(), BooleanJobState::Failed);
    EXPECT_TRUE(leftInTmp().isEmpty());
}

TEST_F(BooleanWorkerJobTest, RefusalsBeforeLaunchMakeNoFolderOrProcess)
{
    const BooleanJobOperand a = booleanJobA();
    const BooleanJobOperand b = booleanJobDisjoint();
    BooleanWorkerRequest relativeWorker = booleanJobRequest("union", a, b);
    relativeWorker.worker = "tests/viewer3d/analyses/workers/boolean_worker.py";
    BooleanWorkerRequest relativeInterpreter = booleanJobRequest("union", a, b);
    relativeInterpreter.interpreter = "python3";
    BooleanWorkerRequest emptyWorker = booleanJobRequest("union", a, b);
    emptyWorker.worker.clear();
    BooleanWorkerRequest changedByte = booleanJobRequest("union", a, b);
    changedByte.inputs[0][changedByte.inputs[0].size() - 2] = '9';
    BooleanWorkerRequest upperHash = booleanJobRequest("union", a, b);
    upperHash.expectation.sources[1].sha256 = upperHash.expectation.sources[1].sha256.toUpper();
    BooleanWorkerRequest oversized = booleanJobRequest("union", a, b);
    oversized.inputs[1] = QByteArray(16777217, ' ');
    oversized.expectation.sources[1].sha256
        = QString::fromLatin1(QCryptographicHash::hash(oversized.inputs[1], QCryptographicHash::Sha256).toHex());
    const char* paths = "Boolean runtime paths must be absolute";
    const char* mismatch = "Boolean submitted snapshot hash mismatch";
    const struct {
        const char* name;
        BooleanWorkerRequest request;
        std::uint64_t revision;
        BooleanJobState state;
        const char* message;
    } rows[] = {
        {"relative worker", relativeWorker, kBooleanJobRevision, BooleanJobState::Failed, paths},
        {"relative interpreter", relativeInterpreter, kBooleanJobRevision, BooleanJobState::Failed, paths},
        {"empty worker", emptyWorker, kBooleanJobRevision, BooleanJobState::Failed, paths},
        {"stale", booleanJobRequest("union", a, b), kBooleanJobRevision + 1, BooleanJobState::Stale,
            "Scene changed before Boolean submission"},
        {"one byte", changedByte, kBooleanJobRevision, BooleanJobState::Failed, mismatch},
        {"upper-case hash", upperHash, kBooleanJobRevision, BooleanJobState::Failed, mismatch},
        {"over 16 MiB", oversized, kBooleanJobRevision, BooleanJobState::Failed, mismatch},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        clearLog();
        BooleanWorkerJob job;
        BooleanJobOutcome outcome;
        const std::uint64_t revision = row.revision;
        job.start(row.request, [revision] { return revision; }, booleanJobRecorder(outcome, &job));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.state, row.state);
        EXPECT_EQ(outcome.stateInside, row.state);
        EXPECT_EQ(outcome.message.toStdString(), row.message);
        EXPECT_TRUE(leftInTmp().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(logPath())) << "no process";
        // One-shot: the state stays.
        try {
            job.start(booleanJobRequest("union", a, b), booleanJobCurrent(), booleanJobRecorder(outcome));
            ADD_FAILURE() << "second start accepted";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "Boolean job is one-shot");
        }
        EXPECT_EQ(job.state(), row.state);
        EXPECT_EQ(outcome.calls, 1);
    }
}

TEST_F(BooleanWorkerJobTest, SecondStartAfterSuccessThrows)
{
    BooleanWorkerJob job;
    BooleanJobOutcome outcome;
    job.start(booleanJobRequest("union", booleanJobA(), booleanJobDisjoint()), booleanJobCurrent(),
        booleanJobRecorder(outcome));
    EXPECT_THROW(job.start(booleanJobRequest("union", booleanJobA(), booleanJobDisjoint()), booleanJobCurrent(),
                     booleanJobRecorder(outcome)),
        std::logic_error)
        << "also while running";
    ASSERT_TRUE(booleanJobWait(outcome));
    EXPECT_THROW(job.start(booleanJobRequest("union", booleanJobA(), booleanJobDisjoint()), booleanJobCurrent(),
                     booleanJobRecorder(outcome)),
        std::logic_error);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(job.state(), BooleanJobState::Succeeded);
}

TEST_F(BooleanWorkerJobTest, MissingInterpreterFailsOnce)
{
    BooleanWorkerRequest request = booleanJobRequest("union", booleanJobA(), booleanJobDisjoint());
    request.interpreter = m_root.filePath("no-such-python");
    BooleanWorkerJob job;
    BooleanJobOutcome outcome;
    job.start(request, booleanJobCurrent(), booleanJobRecorder(outcome));
    ASSERT_TRUE(booleanJobWait(outcome));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.state, BooleanJobState::Failed);
    EXPECT_EQ(outcome.message, "Cannot start Boolean interpreter");
    EXPECT_TRUE(leftInTmp().isEmpty());
}

TEST_F(BooleanWorkerJobTest, CancelBeforeWhileAndAfter)
{
    BooleanWorkerJob idle;
    idle.cancel();
    EXPECT_EQ(idle.state(), BooleanJobState::Idle) << "cancel before start does nothing";

    setHostile("hang");
    BooleanWorkerJob job;
    BooleanJobOutcome outcome;
    job.cancel();
    job.start(booleanJobRequest("union", booleanJobA(), booleanJobDisjoint(), "hostile_worker.py"),
        booleanJobCurrent(), booleanJobRecorder(outcome, &job));
    ASSERT_TRUE(booleanJobSpin([this] { return runLog().contains("child"); }));
    job.cancel();
    job.cancel();
    EXPECT_EQ(job.state(), BooleanJobState::Running) << "delivered once the process has ended";
    ASSERT_TRUE(booleanJobWait(outcome));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.state, BooleanJobState::Cancelled);
    EXPECT_EQ(outcome.message, "Boolean operation cancelled");
    expectWorkerGone();
    EXPECT_TRUE(leftInTmp().isEmpty());
    job.cancel();
    EXPECT_EQ(job.state(), BooleanJobState::Cancelled);
    EXPECT_EQ(outcome.calls, 1) << "cancel after completion does nothing";
}

TEST_F(BooleanWorkerJobTest, TimeOutAndCancelDeliverWhicheverCameFirst)
{
    setHostile("hang");
    {
        // Cancelled first; the time-out passes before the process's end is seen.
        BooleanWorkerRequest request
            = booleanJobRequest("union", booleanJobA(), booleanJobDisjoint(), "hostile_worker.py");
        request.timeoutMs = 300;
        BooleanWorkerJob job;
        BooleanJobOutcome outcome;
        job.start(request, booleanJobCurrent(), booleanJobRecorder(outcome));
        job.cancel();
        QThread::msleep(400);
        ASSERT_TRUE(booleanJobWait(outcome));
        EXPECT_EQ(outcome.state, BooleanJobState::Cancelled);
        EXPECT_EQ(outcome.calls, 1);
    }
    {
        // Timed out first; a cancel while the killed process is ending changes nothing.
        clearLog();
        BooleanWorkerRequest request
            = booleanJobRequest("union", booleanJobA(), booleanJobDisjoint(), "hostile_worker.py");
        request.timeoutMs = 1000;
        BooleanWorkerJob job;
        BooleanJobOutcome outcome;
        job.start(request, booleanJobCurrent(), booleanJobRecorder(outcome));
        ASSERT_TRUE(booleanJobSpin([this] { return runLog().contains("pid"); }));
        const qint64 pid = runLog().value("pid").toInteger();
        ASSERT_TRUE(booleanJobSpin([pid] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                return true;
            const QByteArray text = stat.readAll();
            return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
        }));
        job.cancel();
        ASSERT_TRUE(booleanJobWait(outcome));
        EXPECT_EQ(outcome.state, BooleanJobState::TimedOut);
        EXPECT_EQ(outcome.message, "Boolean worker timed out");
        EXPECT_EQ(outcome.calls, 1);
        expectWorkerGone();
    }
    EXPECT_TRUE(leftInTmp().isEmpty());
}

TEST_F(BooleanWorkerJobTest, CleanExitAfterTheTimeOutIsTimedOut)
{
    setHostile("slowexit");
    BooleanWorkerRequest request = booleanJobRequest("union", booleanJobA(), booleanJobDisjoint(), "hostile_worker.py");
    request.timeoutMs = 300;
    BooleanWorkerJob job;
    BooleanJobOutcome outcome;
    job.start(request, booleanJobCurrent(), booleanJobRecorder(outcome));
    // The loop is held until the worker has written a valid answer and exited.
    QThread::msleep(2500);
    ASSERT_TRUE(booleanJobWait(outcome));
    EXPECT_EQ(outcome.state, BooleanJobState::TimedOut);
    EXPECT_EQ(outcome.message, "Boolean worker timed out");
    EXPECT_FALSE(outcome.result.has_value());
    EXPECT_TRUE(job.resultBytes().isEmpty());
    EXPECT_TRUE(leftInTmp().isEmpty());
}

TEST_F(BooleanWorkerJobTest, RevisionChangesAtEachStage)
{
    enum class Stage { Running, AtEnd, Verifying };
    const struct {
        Stage stage;
        const char* mode;
        const char* message;
    } rows[] = {
        {Stage::Running, "hang", "Scene changed during Boolean operation"},
        {Stage::AtEnd, "fork", "Scene changed before Boolean result delivery"},
        {Stage::Verifying, "fork", "Scene changed while reading Boolean result"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        clearLog();
        setHostile(row.mode);
        int afterEnd = 0;
        const Stage stage = row.stage;
        const auto revision = [this, stage, &afterEnd]() -> std::uint64_t {
            if (stage == Stage::Running)
                return runLog().contains("child") ? kBooleanJobRevision + 1 : kBooleanJobRevision;
            // The first call after the worker was reaped is the end check.
            if (!workerReaped())
                return kBooleanJobRevision;
            ++afterEnd;
            const bool changed = stage == Stage::AtEnd || afterEnd >= 2;
            return changed ? kBooleanJobRevision + 1 : kBooleanJobRevision;
        };
        BooleanWorkerJob job;
        BooleanJobOutcome outcome;
        job.start(booleanJobRequest("union", booleanJobA(), booleanJobDisjoint(), "hostile_worker.py"), revision,
            booleanJobRecorder(outcome));
        ASSERT_TRUE(booleanJobWait(outcome));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.state, BooleanJobState::Stale);
        EXPECT_EQ(outcome.message, row.message);
        EXPECT_FALSE(outcome.result.has_value());
        EXPECT_TRUE(job.resultBytes().isEmpty());
        expectWorkerGone();
        EXPECT_TRUE(leftInTmp().isEmpty());
    }
}

TEST_F(BooleanWorkerJobTest, TimeRunningOutDuringVerification)
{
    BooleanWorkerRequest request = booleanJobRequest("union", booleanJobA(), booleanJobDisjoint());
    request.timeoutMs = 2000;
    QElapsedTimer clock;
    int afterEnd = 0;
    const auto revision = [this, &clock, &afterEnd]() -> std::uint64_t {
        // The second call after the worker's end is the first read checkpoint.
        if (workerReaped() && ++afterEnd == 2) {
            while (clock.elapsed() <= 2100)
                QThread::msleep(20);
        }
        return kBooleanJobRevision;
    };
    BooleanWorkerJob job;
    BooleanJobOutcome outcome;
    clock.start();
    job.start(request, revision, booleanJobRecorder(outcome));
    ASSERT_TRUE(booleanJobWait(outcome));
    EXPECT_EQ(outcome.state, BooleanJobState::TimedOut);
    EXPECT_EQ(outcome.message, "Boolean result read timed out");
    EXPECT_TRUE(job.resultBytes().isEmpty());
}

TEST_F(BooleanWorkerJobTest, VerificationRefusalKeepsNoBytes)
{
    BooleanWorkerRequest request = booleanJobRequest("union", booleanJobA(), booleanJobDisjoint());
    request.expectation.sources[1].features[3].second = "someone else";
    BooleanWorkerJob job;
    BooleanJobOutcome outcome;
    job.start(request, booleanJobCurrent(), booleanJobRecorder(outcome));
    ASSERT_TRUE(booleanJobWait(outcome));
    EXPECT_EQ(outcome.state, BooleanJobState::Failed);
    EXPECT_EQ(outcome.message, "Boolean feature identity changed");
    EXPECT_FALSE(outcome.result.has_value());
    EXPECT_TRUE(job.resultBytes().isEmpty());
}

TEST_F(BooleanWorkerJobTest, FailureReportTexts)
{
    const QString generic = "Boolean worker rejected the operation";
    const QString shell = "Geometry %1 has incorrectly oriented shell faces. Correct the shell orientation in the "
                          "source model and reload it. No result was created; the source and previous result are "
                          "unchanged.";
    const QString contact = "The result contains touching or intersecting boundary surfaces that cannot form a "
                            "supported solid. This can occur when solids meet only along an edge or at a point. "
                            "Review the geometry or choose another operation. No result was created; the source "
                            "and previous result are unchanged.";
    const auto report = [](const char* schema, const char* stage, const char* reason, int size = 0) {
        QByteArray bytes = QJsonDocument(QJsonObject {{"schema", schema}, {"stage", stage}, {"reason", reason}})
                               .toJson(QJsonDocument::Compact);
        if (size > 0)
            bytes.insert(1, QByteArray(size - bytes.size(), ' '));
        return bytes;
    };
    const char* schema = "vantrel.boolean-failure/1";
    const struct {
        const char* name;
        const char* mode;
        QByteArray error;
        QString message;
    } rows[] = {
        {"stage B", "error", report(schema, "B", "shell-orientation-mismatch"), shell.arg("B")},
        {"stage A", "error", report(schema, "A", "shell-orientation-mismatch"), shell.arg("A")},
        {"output", "error", report(schema, "output", "extra-triangle-contact"), contact},
        {"4096 bytes", "error", report(schema, "B", "shell-orientation-mismatch", 4096), shell.arg("B")},
        {"5000 bytes", "error", report(schema, "B", "shell-orientation-mismatch", 5000), generic},
        {"stage C", "error", report(schema, "C", "shell-orientation-mismatch"), generic},
        {"upper-case schema", "error", report("VANTREL.BOOLEAN-FAILURE/1", "B", "shell-orientation-mismatch"), generic},
        {"output with shell reason", "error", report(schema, "output", "shell-orientation-mismatch"), generic},
        {"stage A contact", "error", report(schema, "A", "extra-triangle-contact"), generic},
        {"array", "error", "[1,2]", generic},
        {"not JSON", "error", "{schema", generic},
        {"crash", "crash", "", generic},
        {"error as FIFO", "errorfifo", "", generic},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        clearLog();
        setHostile(row.mode);
        qputenv("VANTREL_TEST_HOSTILE_ERROR", row.error);
        BooleanWorkerJob job;
        BooleanJobOutcome outcome;
        job.start(booleanJobRequest("union", booleanJobA(), booleanJobDisjoint(), "hostile_worker.py"),
            booleanJobCurrent(), booleanJobRecorder(outcome));
        ASSERT_TRUE(booleanJobWait(outcome));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.state, BooleanJobState::Failed);
        EXPECT_EQ(outcome.message.toStdString(), row.message.toStdString());
        EXPECT_TRUE(leftInTmp().isEmpty());
        expectWorkerGone();
    }
}

TEST_F(BooleanWorkerJobTest, HostileAnswers)
{
    const char* missing = "Missing Boolean result";
    const struct {
        const char* mode;
        BooleanJobState state;
        const char* message;
    } rows[] = {
        {"garbage", BooleanJobState::Failed, "Invalid Boolean JSON"},
        {"fifo", BooleanJobState::Failed, missing},
        {"resultlink", BooleanJobState::Failed, missing},
        {"devzero", BooleanJobState::Failed, missing},
        {"linkfolder", BooleanJobState::Failed, "Boolean worker rejected the operation"},
        {"fork", BooleanJobState::Succeeded, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        clearLog();
        setHostile(row.mode);
        BooleanWorkerJob job;
        BooleanJobOutcome outcome;
        job.start(booleanJobRequest("union", booleanJobA(), booleanJobDisjoint(), "hostile_worker.py"),
            booleanJobCurrent(), booleanJobRecorder(outcome));
        ASSERT_TRUE(booleanJobWait(outcome));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.state, row.state);
        EXPECT_EQ(outcome.message.toStdString(), row.message);
        EXPECT_TRUE(leftInTmp().isEmpty()) << leftInTmp().join(", ").toStdString();
        expectWorkerGone();
    }
    EXPECT_TRUE(QFileInfo::exists(m_root.filePath("outside/keep.txt"))) << "links are not followed on removal";
    EXPECT_TRUE(QFileInfo::exists(m_root.filePath("outside/result.json")));
}

// Resident set peak of this process in KiB.
qint64 booleanJobPeakKib()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    }
    return -1;
}

TEST_F(BooleanWorkerJobTest, HugeResultIsReadBounded)
{
    setHostile("big");
    // Start the peak afresh from the current resident set.
    {
        QFile clear("/proc/self/clear_refs");
        ASSERT_TRUE(clear.open(QIODevice::WriteOnly));
        clear.write("5");
    }
    const qint64 before = booleanJobPeakKib();
    BooleanWorkerJob job;
    BooleanJobOutcome outcome;
    job.start(booleanJobRequest("union", booleanJobA(), booleanJobDisjoint(), "hostile_worker.py"),
        booleanJobCurrent(), booleanJobRecorder(outcome));
    ASSERT_TRUE(booleanJobWait(outcome));
    EXPECT_EQ(outcome.state, BooleanJobState::Failed);
    EXPECT_EQ(outcome.message, "Boolean result exceeds byte limit");
    const qint64 after = booleanJobPeakKib();
    ASSERT_GT(before, 0);
    EXPECT_LT(after - before, 40 * 1024) << "at most 16 MiB + 1 byte of the 64 MiB file is read";
    EXPECT_TRUE(leftInTmp().isEmpty());
}

TEST_F(BooleanWorkerJobTest, ThrowingRevisionCallbackFailsTheJob)
{
    const struct {
        const char* mode;
        int throwAt; // 0: at start; 1: while running; 2: at the end
    } rows[] = {{"hang", 0}, {"hang", 1}, {"fork", 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.throwAt);
        clearLog();
        setHostile(row.mode);
        const int throwAt = row.throwAt;
        const auto revision = [this, throwAt]() -> std::uint64_t {
            if (throwAt == 0 || (throwAt == 1 && runLog().contains("child")) || (throwAt == 2 && workerReaped()))
                throw std::runtime_error("revision unavailable \xc3\xa9");
            return kBooleanJobRevision;
        };
        BooleanWorkerJob job;
        BooleanJobOutcome outcome;
        job.start(booleanJobRequest("union", booleanJobA(), booleanJobDisjoint(), "hostile_worker.py"), revision,
            booleanJobRecorder(outcome));
        ASSERT_TRUE(booleanJobWait(outcome));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.state, BooleanJobState::Failed);
        EXPECT_EQ(outcome.message, QString::fromUtf8("revision unavailable \xc3\xa9"));
        if (throwAt > 0)
            expectWorkerGone();
        EXPECT_TRUE(leftInTmp().isEmpty());
    }
}

TEST_F(BooleanWorkerJobTest, DeletingTheJobInsideOnFinished)
{
    // From the process's finished signal, from start itself, and from cancel.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        clearLog();
        setHostile(way == 2 ? "hang" : "fork");
        auto* job = new BooleanWorkerJob;
        BooleanJobOutcome outcome;
        BooleanWorkerRequest request
            = booleanJobRequest("union", booleanJobA(), booleanJobDisjoint(), "hostile_worker.py");
        if (way == 1)
            request.timeoutMs = 0;
        job->start(request, booleanJobCurrent(), booleanJobRecorder(outcome, job, true));
        if (way == 2) {
            ASSERT_TRUE(booleanJobSpin([this] { return runLog().contains("child"); }));
            job->cancel();
        }
        ASSERT_TRUE(booleanJobWait(outcome));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.state,
            way == 0 ? BooleanJobState::Succeeded : way == 1 ? BooleanJobState::Failed : BooleanJobState::Cancelled);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (way != 1)
            expectWorkerGone();
        EXPECT_TRUE(leftInTmp().isEmpty());
    }
}

TEST_F(BooleanWorkerJobTest, DestroyingARunningJobKillsTheWorkerAndCallsNothing)
{
    setHostile("hang");
    BooleanJobOutcome outcome;
    {
        QObject parent;
        auto* job = new BooleanWorkerJob(&parent);
        job->start(booleanJobRequest("union", booleanJobA(), booleanJobDisjoint(), "hostile_worker.py"),
            booleanJobCurrent(), booleanJobRecorder(outcome));
        ASSERT_TRUE(booleanJobSpin([this] { return runLog().contains("child"); }));
    }
    QElapsedTimer settle;
    settle.start();
    booleanJobSpin([&settle] { return settle.elapsed() > 300; });
    EXPECT_EQ(outcome.calls, 0);
    expectWorkerGone();
    EXPECT_TRUE(leftInTmp().isEmpty());
}

} // namespace
