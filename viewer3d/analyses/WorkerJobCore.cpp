#include "viewer3d/analyses/WorkerJobCore.h"
#include "core/foundation/serialization/JsonText.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <exception>
#include <stdexcept>

namespace Vantrel3D::worker_detail {

namespace {

constexpr int kWorkerPollMs = 20;
constexpr int kWorkerTimeoutLimitMs = 300000;

// Puts the module folders (argument 3) in front of the module search path,
// drops "-c" and the folders from the argument vector and runs the script.
const char* const kWorkerBootstrap = "import json,runpy,sys;sys.path[:0]=json.loads(sys.argv.pop(1));"
                                     "sys.argv=sys.argv[1:];runpy.run_path(sys.argv[0],run_name='__main__')";

[[noreturn]] void workerJobFail(const char* message)
{
    throw std::runtime_error(message);
}

QString workerJobText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

// Counts the handlers of this object on the stack, so that release() knows
// whether it may delete at once.
class WorkerJobCore::HandlerScope {
public:
    explicit HandlerScope(WorkerJobCore& core) : m_core(core) { ++m_core.m_handlers; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
    ~HandlerScope() { --m_core.m_handlers; }

private:
    WorkerJobCore& m_core;
};

WorkerJobCore::WorkerJobCore(const WorkerJobTexts& texts) : m_texts(texts)
{
    m_timer.setInterval(kWorkerPollMs);
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &WorkerJobCore::tick);
    connect(&m_worker.process(), &QProcess::finished, this, &WorkerJobCore::processFinished);
    connect(&m_worker.process(), &QProcess::errorOccurred, this, &WorkerJobCore::processError);
}

WorkerJobCore::~WorkerJobCore()
{
    disconnect(&m_worker.process(), nullptr, this, nullptr);
    m_timer.stop();
    // The whole group is dead before its folder goes.
    m_worker.terminate();
    m_folder.reset();
}

void WorkerJobCore::release()
{
    if (m_handlers == 0) {
        delete this;
        return;
    }
    m_released = true;
    disconnect(&m_worker.process(), nullptr, this, nullptr);
    m_timer.stop();
    m_worker.kill();
    deleteLater();
}

void WorkerJobCore::cancel()
{
    const HandlerScope scope(*this);
    if (m_state == BooleanJobState::Running)
        abort(BooleanJobState::Cancelled, QString::fromUtf8(m_texts.cancelled));
}

void WorkerJobCore::storePendingState(BooleanJobState state)
{
    m_pending.state = state;
    m_pending.stored = true;
}

bool WorkerJobCore::timedOut() const
{
    return m_elapsed.isValid() && m_elapsed.elapsed() >= m_timeoutMs;
}

void WorkerJobCore::launch()
{
    const HandlerScope scope(*this);
    m_state = BooleanJobState::Running;
    m_elapsed.start();
    try {
        const WorkerLaunch settings = launchSettings();
        if (!callbacksSet() || settings.timeoutMs < 1 || settings.timeoutMs > kWorkerTimeoutLimitMs)
            workerJobFail(m_texts.options);
        m_timeoutMs = settings.timeoutMs;
        if (stale()) {
            complete(BooleanJobState::Stale, QString::fromUtf8(m_texts.staleBeforeLaunch));
            return;
        }
        if (QDir::isRelativePath(settings.interpreter) || QDir::isRelativePath(settings.worker))
            workerJobFail(m_texts.paths);
        checkInputs();

        m_folder = std::make_unique<WorkerFolder>();
        if (!m_folder->isValid())
            workerJobFail(m_texts.directory);
        for (const auto& input : inputFiles()) {
            QFile file(m_folder->filePath(input.first));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
                || file.write(input.second) != input.second.size()) {
                workerJobFail(m_texts.write);
            }
        }

        const QByteArray modulePaths = Vantrel::Core::Serialization::JsonText::write(
            QJsonDocument(QJsonArray::fromStringList(settings.modulePaths)), QJsonDocument::Compact);
        QStringList arguments {QStringLiteral("-c"), QString::fromUtf8(kWorkerBootstrap),
            QString::fromUtf8(modulePaths), settings.worker};
        arguments += jobArguments();
        QProcess& process = m_worker.process();
        process.setProgram(settings.interpreter);
        process.setArguments(arguments);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        m_timer.start();
        m_worker.start(QIODevice::ReadWrite);
    } catch (const std::exception& error) {
        complete(BooleanJobState::Failed, workerJobText(error));
    }
}

void WorkerJobCore::complete(BooleanJobState state, const QString& message)
{
    if (m_state != BooleanJobState::Running || m_released)
        return;
    m_state = state;
    m_timer.stop();
    // Nothing the worker started may race the folder's removal.
    m_worker.kill();
    m_folder.reset();
    deliver(state, message);
    // The job may be gone now: nothing more is touched here.
}

void WorkerJobCore::abort(BooleanJobState state, const QString& message)
{
    if (m_state != BooleanJobState::Running || m_released || m_pending.stored)
        return;
    m_pending.state = state;
    m_pending.message = message;
    m_pending.stored = true;
    m_timer.stop();
    if (!m_worker.running())
        complete(state, message);
    else
        m_worker.kill();
}

void WorkerJobCore::tick()
{
    const HandlerScope scope(*this);
    if (m_state != BooleanJobState::Running || m_released)
        return;
    // An exception must not leave a Qt slot.
    try {
        if (stale())
            abort(BooleanJobState::Stale, QString::fromUtf8(m_texts.staleWhileRunning));
        else if (timedOut())
            abort(BooleanJobState::TimedOut, QString::fromUtf8(m_texts.timedOut));
    } catch (const std::exception& error) {
        abort(BooleanJobState::Failed, workerJobText(error));
    }
}

void WorkerJobCore::processFinished(int exitCode, QProcess::ExitStatus status)
{
    const HandlerScope scope(*this);
    if (m_state != BooleanJobState::Running || m_released)
        return;
    // What the worker left running must not change its answer while it is read.
    m_worker.killGroup();
    if (m_pending.stored) {
        const QString message = m_pending.message;
        complete(m_pending.state, message);
        return;
    }
    try {
        if (stale()) {
            complete(BooleanJobState::Stale, QString::fromUtf8(m_texts.staleAtEnd));
            return;
        }
        if (timedOut()) {
            complete(BooleanJobState::TimedOut, QString::fromUtf8(m_texts.timedOut));
            return;
        }
        if (status == QProcess::NormalExit && exitCode == 0) {
            QString message;
            try {
                message = readAnswer();
            } catch (const std::exception& error) {
                complete(m_pending.stored ? m_pending.state : BooleanJobState::Failed, workerJobText(error));
                return;
            }
            complete(BooleanJobState::Succeeded, message);
            return;
        }
        complete(BooleanJobState::Failed, failureText(exitCode, status));
    } catch (const std::exception& error) {
        complete(BooleanJobState::Failed, workerJobText(error));
    }
}

void WorkerJobCore::processError(QProcess::ProcessError error)
{
    const HandlerScope scope(*this);
    if (error != QProcess::FailedToStart)
        return;
    try {
        complete(BooleanJobState::Failed, QString::fromUtf8(m_texts.start));
    } catch (const std::exception&) {
        // Thrown by the host's callback; it must not leave a Qt slot.
    }
}

} // namespace Vantrel3D::worker_detail
