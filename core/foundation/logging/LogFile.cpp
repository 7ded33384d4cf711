#include "core/foundation/logging/LogFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantrel::Core::Common {

LogFile::~LogFile()
{
    close();
}

void LogFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    m_nativePath.clear();
}

bool LogFile::open(const QString& path, qint64& size)
{
    if (m_path != path) {
        close();
        m_path = path;
        m_nativePath = QFile::encodeName(path);
    }
    const char* native = m_nativePath.constData();
    struct stat st {};
    // The open file only serves while the path still names it; while it is
    // held open its inode cannot be reused, so device and inode identify it.
    if (m_fd >= 0 && ::stat(native, &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode) {
        size = st.st_size;
        return true;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    int fd = -1;
    do {
        fd = ::open(native, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    size = st.st_size;
    return true;
}

void LogFile::write(const QByteArray& bytes)
{
    if (m_fd < 0)
        return;
    // One write per line keeps appends of other processes from splitting it.
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            close();
            return;
        }
        data += written;
        left -= written;
    }
}

} // namespace Vantrel::Core::Common
