#include "cloud/access/CloudCacheFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Vantrel::Cloud {

namespace {

const QString SubPath = QStringLiteral("Vantrel/Cloud");

bool isOwnRealDirectory(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

} // namespace

QString CloudCacheFolder::defaultBase()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return base;
}

QString CloudCacheFolder::defaultPath()
{
    return QDir(defaultBase()).filePath(SubPath);
}

bool CloudCacheFolder::makePrivatePath(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(clean).isDir();
}

bool CloudCacheFolder::prepareDefault(const QString& base)
{
    if (!makePrivatePath(base))
        return false;
    // Another local user could have made either folder (or a symlink) first to plant
    // entries or to point clear() elsewhere, so each level is checked before use.
    QString current = QDir(base).absolutePath();
    for (const QString& part : SubPath.split(QLatin1Char('/'))) {
        current = QDir(current).filePath(part);
        ::mkdir(QFile::encodeName(current).constData(), 0700);
        if (!isOwnRealDirectory(current))
            return false;
    }
    return true;
}

bool CloudCacheFolder::isTrustedDefault(const QString& base)
{
    QString current = QDir(base).absolutePath();
    for (const QString& part : SubPath.split(QLatin1Char('/'))) {
        current = QDir(current).filePath(part);
        if (!isOwnRealDirectory(current))
            return false;
    }
    return true;
}

} // namespace Vantrel::Cloud
