#include "viewer3d/tiles/TileCacheLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Vantrel3D {

namespace {

// The executable's file name as QLockFile records and later compares it.
QString programName()
{
    char target[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target);
    QByteArray path = length > 0 ? QByteArray(target, length) : QByteArray();
    const QByteArray deleted = " (deleted)";
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return QFileInfo(QFile::decodeName(path)).fileName();
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

QByteArray TileCacheLock::text()
{
    // Everything but the pid is read once: the host and boot ids come from files.
    static const QByteArray rest = programName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n'
        + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n';
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n' + rest;
}

TileCacheLock::TileCacheLock(const QString& path)
    : m_path(QFile::encodeName(path))
{
    const int fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) {
            m_takenOver = std::make_unique<QLockFile>(path);
            if (!m_takenOver->tryLock(0))
                m_takenOver.reset();
        }
        return;
    }
    // Another process holding the flock is removing the file as stale: not ours.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    if (!writeAll(fd, text())) {
        ::unlink(m_path.constData());
        ::close(fd);
        return;
    }
    m_fd = fd;
}

TileCacheLock::~TileCacheLock()
{
    // Unlinked while still flocked, so the file never exists unlocked.
    if (m_fd >= 0) {
        ::unlink(m_path.constData());
        ::close(m_fd);
    }
}

bool TileCacheLock::isLocked() const
{
    return m_fd >= 0 || m_takenOver != nullptr;
}

} // namespace Vantrel3D
