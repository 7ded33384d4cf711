#include "viewer3d/city/CityCacheFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

namespace Vantrel3D::citycache {

QString cityCacheFolder(const QString& cacheDirectory)
{
    if (!cacheDirectory.isEmpty())
        return cacheDirectory;
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/vantrel-city-parts-v1");
}

std::unique_ptr<QLockFile> tryCityCacheLock(const QString& folder, const CityCacheKind& kind)
{
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(QLatin1String(kind.lockName)));
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

bool evictCityCacheFiles(const QString& folder, const CityCacheKind& kind, const QString& finalPath, qint64 newSize)
{
    const QFileInfoList files = QDir(folder).entryInfoList(
        QStringList {QLatin1String(kind.pattern)}, QDir::Files | QDir::NoSymLinks, QDir::Time);
    const QString finalAbsolute = QFileInfo(finalPath).absoluteFilePath();
    qint64 total = 0;
    qint64 count = 0;
    for (const QFileInfo& file : files) {
        if (file.absoluteFilePath() != finalAbsolute) {
            total += file.size();
            ++count;
        }
    }
    for (auto it = files.crbegin(); it != files.crend(); ++it) {
        if (count <= kind.othersKept && newSize + total <= kind.bytesKept)
            break;
        if (it->absoluteFilePath() == finalAbsolute)
            continue;
        if (!QFile::remove(it->absoluteFilePath()))
            return false;
        total -= it->size();
        --count;
    }
    return true;
}

QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace Vantrel3D::citycache
