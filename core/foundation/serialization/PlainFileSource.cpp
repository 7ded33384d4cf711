#include "core/foundation/serialization/PlainFileSource.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace Vantrel::Core::Serialization {

namespace {

bool isSpecial(mode_t mode)
{
    return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

} // namespace

bool PlainFileSource::open(QFile& file, const QString& path)
{
    if (path.isEmpty())
        return false;
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return false;
    }
    // Regular files never block; reads go on as usual.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0)
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    file.setFileName(path);
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return false;
    }
    return true;
}

bool PlainFileSource::isSafeDatasetPath(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (path.isEmpty() || ::stat(native.constData(), &status) != 0)
        return true;
    if (S_ISDIR(status.st_mode))
        return true;
    if (!S_ISREG(status.st_mode))
        return false;
    const QFileInfo info(path);
    const QByteArray prefix = QFile::encodeName(info.baseName());
    if (prefix.isEmpty())
        return true;
    DIR* folder = ::opendir(QFile::encodeName(info.absolutePath()).constData());
    if (folder == nullptr)
        return true;
    bool safe = true;
    while (const dirent* entry = ::readdir(folder)) {
        if (std::strncmp(entry->d_name, prefix.constData(), size_t(prefix.size())) != 0)
            continue;
        // The viewer's own index caches are never read by GDAL; where they
        // are read they are checked themselves (a special file there only
        // makes the cache a miss).
        const size_t nameLength = std::strlen(entry->d_name);
        if (nameLength >= 6 && std::strcmp(entry->d_name + nameLength - 6, ".pgidx") == 0)
            continue;
        if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) {
            if (entry->d_type == DT_FIFO || entry->d_type == DT_SOCK || entry->d_type == DT_CHR
                || entry->d_type == DT_BLK) {
                safe = false;
                break;
            }
            continue;
        }
        // Links and file systems without types: what the name leads to.
        struct stat sibling {};
        const QByteArray siblingPath = QFile::encodeName(info.absolutePath()) + '/' + entry->d_name;
        if (::stat(siblingPath.constData(), &sibling) == 0 && isSpecial(sibling.st_mode)) {
            safe = false;
            break;
        }
    }
    ::closedir(folder);
    return safe;
}

} // namespace Vantrel::Core::Serialization
