#pragma once

#include "viewer3d/analyses/BooleanJobState.h"
#include "viewer3d/city/WorkerFolder.h"
#include "viewer3d/city/WorkerProcess.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <utility>
#include <vector>

namespace Vantrel3D::worker_detail {

// The messages a job reports at the common steps.
struct WorkerJobTexts {
    const char* options;
    const char* staleBeforeLaunch;
    const char* paths;
    const char* directory;
    const char* write;
    const char* start;
    const char* staleWhileRunning;
    const char* timedOut;
    const char* cancelled;
    const char* staleAtEnd;
};

// The runtime a request names.
struct WorkerLaunch {
    QString interpreter;
    QString worker;
    QStringList modulePaths;
    int timeoutMs = 0;
};

// What every job backed by the external geometry worker shares: launch, the
// 20 ms poll, time-out and staleness checks, abort and completion, and
// destruction. A job class owns one object derived from this (parentless)
// and hands it back through release(); the derived class supplies the
// request-specific steps. Internal to the library; one thread, with a Qt
// event loop.
class WorkerJobCore : public QObject {
public:
    WorkerJobCore(const WorkerJobCore&) = delete;
    WorkerJobCore& operator=(const WorkerJobCore&) = delete;

    BooleanJobState state() const { return m_state; }
    void cancel();
    // The owning job is being destroyed: nothing is called any more. Deletes
    // at once, or by deleteLater when a handler of this object is running
    // (the host may destroy the job from inside onFinished, which can run
    // inside the process's own finished signal).
    void release();

protected:
    explicit WorkerJobCore(const WorkerJobTexts& texts);
    ~WorkerJobCore() override;

    // Everything of the start sequence after the job took over its request
    // and callbacks. Never throws; a failure completes the job.
    void launch();
    // A checkpoint of the answer's verification chose the final state.
    void storePendingState(BooleanJobState state);
    bool timedOut() const;
    const WorkerFolder& folder() const { return *m_folder; }

    virtual WorkerLaunch launchSettings() const = 0;
    virtual bool callbacksSet() const = 0;
    // May throw; the exception's text fails the job.
    virtual bool stale() = 0;
    // Throws std::runtime_error with the job's text.
    virtual void checkInputs() = 0;
    // File names and bytes written into the folder before launch.
    virtual std::vector<std::pair<QString, QByteArray>> inputFiles() const = 0;
    // The arguments after the worker script.
    virtual QStringList jobArguments() const = 0;
    // A normal exit with code 0: read and verify the answer and keep it;
    // returns the success message. Throws on refusal.
    virtual QString readAnswer() = 0;
    // Any other end of the process.
    virtual QString failureText(int exitCode, QProcess::ExitStatus status) = 0;
    // Takes the completion callback out of the job and calls it once.
    virtual void deliver(BooleanJobState state, const QString& message) = 0;

private:
    class HandlerScope;

    void complete(BooleanJobState state, const QString& message);
    void abort(BooleanJobState state, const QString& message);
    void tick();
    void processFinished(int exitCode, QProcess::ExitStatus status);
    void processError(QProcess::ProcessError error);

    const WorkerJobTexts m_texts;
    BooleanJobState m_state = BooleanJobState::Idle;
    struct {
        BooleanJobState state = BooleanJobState::Failed;
        bool stored = false;
        QString message;
    } m_pending;
    int m_timeoutMs = 0;
    int m_handlers = 0;
    bool m_released = false;
    WorkerProcess m_worker;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    std::unique_ptr<WorkerFolder> m_folder;
};

} // namespace Vantrel3D::worker_detail
