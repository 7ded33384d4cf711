#include "viewer3d/city/CityCacheFolder.h"

#include "viewer3d/city/CityJsonIndexRule.h"
#include "viewer3d/city/CityJsonSourceStamp.h"
#include "core/foundation/serialization/SavedFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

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

bool writeCityCacheFile(const QString& folder, const CityCacheKind& kind, const QString& path,
    const QByteArray& bytes, const QString& sourcePath, const QByteArray& stamp, const std::function<void()>& cancel)
{
    if (!QDir().mkpath(folder))
        return false;
    const std::unique_ptr<QLockFile> lock = tryCityCacheLock(folder, kind);
    if (!lock)
        return false;
    cityjson_detail::poll(cancel);
    if (!evictCityCacheFiles(folder, kind, path, bytes.size()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size())
        return false;
    cityjson_detail::poll(cancel);
    try {
        if (cityJsonSourceStamp(sourcePath) != stamp)
            return false;
    } catch (const std::runtime_error&) {
        return false; // the source vanished: nothing to cache it under
    }
    return Vantrel::Core::Serialization::SavedFile::commit(file);
}

} // namespace Vantrel3D::citycache

namespace Vantrel3D {

QString cityJsonPackagePath(const QString& sourcePath, QString cacheDirectory)
{
    const QByteArray digest = citycache::sha256Hex(cityJsonSourceStamp(sourcePath));
    return QDir(citycache::cityCacheFolder(cacheDirectory)).filePath(QString::fromLatin1(digest) + QStringLiteral(".vrcitypack"));
}

} // namespace Vantrel3D
