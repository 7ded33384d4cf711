// Memory and disk tile caches of the XYZ tile provider.
#include "formats/web/xyz/XyzTileProvider.h"

#include "formats/web/xyz/XyzTileProviderState.h"
#include "core/foundation/serialization/SavedFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>

namespace Vantrel::Formats::Raster::Xyz {

bool XyzTileProvider::refusesTile(int z, int x, int y) const
{
    return z < 0 || x < 0 || y < 0 || templateCopy().isEmpty();
}

QString XyzTileProvider::cacheKey(const QString& urlTemplate, int tileSize, int z, int x, int y)
{
    return QStringLiteral("%1/%2/%3/%4/%5").arg(urlTemplate).arg(tileSize).arg(z).arg(x).arg(y);
}

QString XyzTileProvider::cacheKeyFor(int z, int x, int y) const
{
    QString urlTemplate;
    int size = 0;
    {
        QMutexLocker lock(&state->mutex);
        urlTemplate = state->urlTemplate;
        size = state->tileSize;
    }
    return cacheKey(urlTemplate, size, z, x, y);
}

QImage XyzTileProvider::readMemoryTile(int z, int x, int y) const
{
    if (refusesTile(z, x, y))
        return {};
    const QString key = cacheKeyFor(z, x, y);
    QMutexLocker lock(&state->mutex);
    QImage image = state->memoryTileCache.find(key);
    if (image.isNull())
        ++state->memoryMisses;
    else
        ++state->memoryHits;
    return image;
}

QImage XyzTileProvider::readCachedTile(int z, int x, int y) const
{
    const QImage memory = readMemoryTile(z, x, y);
    if (!memory.isNull() || refusesTile(z, x, y) || !localCacheEnabled())
        return memory;

    const QString key = cacheKeyFor(z, x, y);
    qint64 readMs = 0;
    qint64 decodeMs = 0;
    const QImage image = loadTileFromDisk(tileCachePath(z, x, y), &readMs, &decodeMs);

    QMutexLocker lock(&state->mutex);
    state->diskReadMs += readMs;
    state->decodeMs += decodeMs;
    if (image.isNull()) {
        ++state->diskMisses;
        return {};
    }
    ++state->diskHits;
    state->memoryTileCache.insert(key, image);
    return image;
}

QString XyzTileProvider::providerCacheId(const QString& urlTemplate)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(urlTemplate.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString XyzTileProvider::sanitizeCacheFolderName(QString name)
{
    static const QRegularExpression reserved(QStringLiteral(R"([<>:"/\\|?*])"));
    static const QRegularExpression blanks(QStringLiteral(R"(\s+)"));
    static const QRegularExpression dotsOnly(QStringLiteral(R"(^[.\s]*$)"));
    name = name.trimmed();
    name.replace(reserved, QStringLiteral("_"));
    name.replace(blanks, QStringLiteral(" "));
    // "." and ".." (and any name of only dots and blanks) would leave the cache root.
    if (dotsOnly.match(name).hasMatch())
        return {};
    return name;
}

QString XyzTileProvider::defaultCacheDirectory() const
{
    QString root = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (root.isEmpty())
        root = QDir::currentPath();
    QString folder = sanitizeCacheFolderName(defaultCacheFolderName());
    if (folder.isEmpty())
        folder = providerCacheId(templateCopy());
    return QDir(root).filePath(QStringLiteral("Cache/%1").arg(folder));
}

QString XyzTileProvider::tileCachePath(int z, int x, int y) const
{
    QString directory;
    QString urlTemplate;
    int size = 0;
    {
        QMutexLocker lock(&state->mutex);
        directory = state->cacheDirectory;
        urlTemplate = state->urlTemplate;
        size = state->tileSize;
    }
    if (directory.isEmpty())
        directory = defaultCacheDirectory();
    // The template's own folder keeps services that share a directory (every
    // unnamed WMS layer has the same folder name) from serving each other's tiles.
    const QString relative = QStringLiteral("%1/%2/%3/%4/%5.tile")
                                 .arg(providerCacheId(urlTemplate))
                                 .arg(size)
                                 .arg(z)
                                 .arg(x)
                                 .arg(y);
    return QDir(directory).filePath(relative);
}

QImage XyzTileProvider::loadTileFromDisk(const QString& path, qint64* readMs, qint64* decodeMs)
{
    QElapsedTimer readTimer;
    readTimer.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (readMs)
            *readMs = readTimer.elapsed();
        return {};
    }
    const QByteArray bytes = file.readAll();
    if (readMs)
        *readMs = readTimer.elapsed();
    QElapsedTimer decodeTimer;
    decodeTimer.start();
    QImage image;
    image.loadFromData(bytes);
    if (decodeMs)
        *decodeMs = decodeTimer.elapsed();
    return image;
}

bool XyzTileProvider::saveTileToDisk(const QString& path, const QByteArray& bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    // Written to a temporary file and renamed, so that a concurrent reader
    // never decodes half a tile into a partly grey image.
    return Core::Serialization::SavedFile::write(path, bytes);
}

} // namespace Vantrel::Formats::Raster::Xyz
