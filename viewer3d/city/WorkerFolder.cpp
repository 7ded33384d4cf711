#include "viewer3d/city/WorkerFolder.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantrel3D::worker_detail {

namespace {

class WorkerFd {
public:
    explicit WorkerFd(int fd) : m_fd(fd) {}
    WorkerFd(const WorkerFd&) = delete;
    WorkerFd& operator=(const WorkerFd&) = delete;
    ~WorkerFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Names are collected before descending, so no directory stays open across
// levels however deep the worker nested its folders.
bool removeWorkerPath(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    if ((info.st_mode & S_IRWXU) != S_IRWXU)
        ::chmod(path.c_str(), (info.st_mode & 07777) | S_IRWXU);
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    bool removed = true;
    for (const std::string& name : names)
        removed = removeWorkerPath(path + '/' + name) && removed;
    return (::rmdir(path.c_str()) == 0 || errno == ENOENT) && removed;
}

} // namespace

std::optional<QByteArray> readWorkerFile(const QString& path, qint64 maxBytes)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || maxBytes < 0)
        return std::nullopt;
    const WorkerFd dir(
        ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0)
        return std::nullopt;
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const WorkerFd file(::openat(dir.get(), QFile::encodeName(name).constData(),
        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;

    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(std::min<qint64>(std::max<qint64>(status.st_size, 0), maxBytes)));
    constexpr qint64 chunk = 1 << 16;
    while (bytes.size() < maxBytes) {
        const qint64 want = std::min(chunk, maxBytes - bytes.size());
        const qsizetype at = bytes.size();
        bytes.resize(at + want);
        const ssize_t got = ::read(file.get(), bytes.data() + at, static_cast<size_t>(want));
        if (got < 0 && errno == EINTR) {
            bytes.resize(at);
            continue;
        }
        if (got < 0)
            return std::nullopt;
        bytes.resize(at + got);
        if (got == 0)
            break;
    }
    return bytes;
}

WorkerFolder::WorkerFolder()
{
    m_dir.setAutoRemove(false);
}

WorkerFolder::~WorkerFolder()
{
    remove();
}

std::optional<QByteArray> WorkerFolder::read(const QString& name, qint64 maxBytes) const
{
    if (!m_dir.isValid() || m_removed || name.isEmpty() || name.contains(QLatin1Char('/')))
        return std::nullopt;
    return readWorkerFile(m_dir.filePath(name), maxBytes);
}

bool WorkerFolder::remove()
{
    if (!m_dir.isValid() || m_removed)
        return true;
    m_removed = true;
    return removeWorkerPath(QFile::encodeName(m_dir.path()).toStdString());
}

} // namespace Vantrel3D::worker_detail
