#include "viewer3d/city/WorkerProcess.h"

#include <csignal>

#include <sys/types.h>
#include <unistd.h>

namespace Vantrel3D::worker_detail {

WorkerProcess::WorkerProcess()
{
    m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

WorkerProcess::~WorkerProcess()
{
    terminate();
}

void WorkerProcess::start(QIODevice::OpenMode mode)
{
    m_process.start(mode);
    // The child leads its group from before exec; the pid is known once forked.
    if (m_process.state() != QProcess::NotRunning && m_process.processId() > 0)
        m_group = m_process.processId();
}

void WorkerProcess::killGroup()
{
    if (m_group > 0)
        ::kill(-static_cast<pid_t>(m_group), SIGKILL);
    m_group = 0;
}

void WorkerProcess::kill()
{
    killGroup();
    if (running())
        m_process.kill();
}

void WorkerProcess::terminate()
{
    kill();
    if (running())
        m_process.waitForFinished(-1);
}

} // namespace Vantrel3D::worker_detail
