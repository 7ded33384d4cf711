#pragma once

#include <QProcess>

namespace Vantrel3D::worker_detail {

// An external worker started in a process group of its own, so that whatever
// it forks can be killed with it: QProcess alone kills only the direct child.
// Internal to the library; lives on the thread that created it.
class WorkerProcess {
public:
    WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;
    // Kills the group and the child and waits for the child's end.
    ~WorkerProcess();

    QProcess& process() { return m_process; }
    const QProcess& process() const { return m_process; }
    bool running() const { return m_process.state() != QProcess::NotRunning; }

    // Starts the program set on process() and remembers its group.
    void start(QIODevice::OpenMode mode = QIODevice::ReadWrite);
    // SIGKILL to every process of the group; once only.
    void killGroup();
    // The group, then the direct child (whose end QProcess reports).
    void kill();
    // kill(), then waits for the child's end without a time limit.
    void terminate();

private:
    QProcess m_process;
    qint64 m_group = 0;
};

} // namespace Vantrel3D::worker_detail
