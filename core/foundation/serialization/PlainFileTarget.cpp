#include "core/foundation/serialization/PlainFileTarget.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>

namespace Vantrel::Core::Serialization {

bool PlainFileTarget::isWritable(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    // lstat sees the link itself, dangling or not.
    if (::lstat(native.constData(), &status) != 0)
        return errno == ENOENT;
    return S_ISREG(status.st_mode);
}

} // namespace Vantrel::Core::Serialization
