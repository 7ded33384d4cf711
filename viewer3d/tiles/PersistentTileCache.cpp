#include "viewer3d/tiles/PersistentTileCache.h"

#include "viewer3d/tiles/Sha256.h"
#include "viewer3d/tiles/TileCacheLock.h"
#include "viewer3d/tiles/TilesetJsonChecks.h"
#include "core/foundation/serialization/SavedFile.h"
#include "core/foundation/serialization/JsonText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace Vantrel3D {

namespace {

constexpr qint64 maxHeaderBytes = 32768;
constexpr qint64 maxPayloadBytes = 67108864;

void checkCancel(const std::atomic<bool>& cancel)
{
    require(!cancel.load(), QStringLiteral("Tile cache cancelled"));
}

// Taken without waiting; released when it goes out of scope.
void lockOrThrow(const TileCacheLock& lock)
{
    require(lock.isLocked(), QStringLiteral("Tile disk cache is busy; retry"));
}

struct ListedEntry {
    QString name;
    qint64 size = 0;
    qint64 modifiedMs = 0;
};

// 64 lower-case hex digits and ".tilecache": the names of entry files.
bool isEntryName(const char* name)
{
    static constexpr char suffix[] = ".tilecache";
    for (int i = 0; i < 64; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return std::strcmp(name + 64, suffix) == 0;
}

// The entry files of the folder other than `skipName`: plain files (no links) named by a key.
// One lstat per name, relative to the open folder; times as UTC milliseconds, since
// QFileInfo would hand out local-time QDateTimes whose comparison costs a time-zone lookup.
QList<ListedEntry> listEntries(const QString& root, const QString& skipName)
{
    QList<ListedEntry> entries;
    DIR* folder = ::opendir(QFile::encodeName(root).constData());
    if (!folder)
        return entries;
    const QByteArray skip = QFile::encodeName(skipName);
    const int folderFd = ::dirfd(folder);
    while (const dirent* item = ::readdir(folder)) {
        if (!isEntryName(item->d_name) || skip == item->d_name)
            continue;
        struct stat status;
        if (::fstatat(folderFd, item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        entries.push_back({QString::fromLatin1(item->d_name), qint64(status.st_size),
                           qint64(status.st_mtim.tv_sec) * 1000 + qint64(status.st_mtim.tv_nsec) / 1000000});
    }
    ::closedir(folder);
    return entries;
}

QString entryFilePath(const QString& root, const QString& key)
{
    return QDir(root).filePath(key + QStringLiteral(".tilecache"));
}

std::optional<CachedTileResponse> dropEntry(QFile& file)
{
    file.close();
    file.remove();
    return std::nullopt;
}

} // namespace

bool acceptableHttpUrl(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))
        && !url.host(QUrl::FullyDecoded).isEmpty() && url.userInfo().isEmpty() && !url.hasFragment();
}

PersistentTileCache::PersistentTileCache(QString cacheRoot, qint64 budget, int entries, QByteArray keyPartition)
    : root(cacheRoot.isEmpty() ? defaultRoot() : std::move(cacheRoot))
    , budgetBytes(budget)
    , maxEntries(entries)
    , partition(std::move(keyPartition))
{
    require(budgetBytes >= 1 && maxEntries >= 1, QStringLiteral("Invalid persistent tile cache limits"));
}

QString PersistentTileCache::defaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Vantrel3D/tiles-v1");
}

QString PersistentTileCache::entryKey(const QUrl& url) const
{
    QByteArray bytes = url.toEncoded(QUrl::FullyEncoded);
    if (!partition.isEmpty()) {
        bytes.append('\0');
        bytes.append(partition);
    }
    return sha256Hex(bytes);
}

QString PersistentTileCache::entryPath(const QUrl& url) const
{
    return entryFilePath(root, entryKey(url));
}

std::optional<CachedTileResponse> PersistentTileCache::get(const QUrl& url, qint64 limit,
                                                           const std::atomic<bool>& cancel) const
{
    checkCancel(cancel);
    if (!QFileInfo(root).isDir())
        return std::nullopt;
    const TileCacheLock lock(QDir(root).filePath(QStringLiteral("cache.lock")));
    lockOrThrow(lock);

    const QString key = entryKey(url);
    const QString path = entryFilePath(root, key);
    // A link to nothing is no entry: a miss, like any missing file; only a link to a file throws.
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    if (info.isSymLink())
        throw std::runtime_error("Tile cache symlink is not supported");
    QFile file(path);
    if (info.size() < 4 || info.size() > 4 + maxHeaderBytes + maxPayloadBytes)
        return dropEntry(file);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray lengthBytes = file.read(4);
    if (lengthBytes.size() < 4)
        return dropEntry(file);
    const quint32 headerLength = qFromLittleEndian<quint32>(lengthBytes.constData());
    if (headerLength > maxHeaderBytes || qint64(headerLength) > info.size() - 4)
        return dropEntry(file);
    const QJsonObject header = Vantrel::Core::Serialization::JsonText::parse(file.read(headerLength)).object();
    // Sized from the file rather than the 64 MiB bound, so a small entry costs a small buffer.
    const qint64 expected = std::min<qint64>(info.size() - 4 - headerLength, maxPayloadBytes) + 1;
    const QByteArray payload = file.read(expected);
    if (!file.atEnd() || payload.size() > maxPayloadBytes)
        return dropEntry(file);

    const QUrl finalUrl(header.value(QStringLiteral("finalUrl")).toString(), QUrl::TolerantMode);
    const bool valid = header.value(QStringLiteral("version")) == QJsonValue(1)
        && header.value(QStringLiteral("key")).toString() == key
        && header.value(QStringLiteral("bytes")).toDouble(-1) == double(payload.size())
        && header.value(QStringLiteral("sha256")).toString() == sha256Hex(payload)
        && header.value(QStringLiteral("finalUrl")).isString() && acceptableHttpUrl(finalUrl);
    if (!valid)
        return dropEntry(file);
    file.close();
    require(payload.size() <= limit, QStringLiteral("Offline tile response exceeds size limit"));
    checkCancel(cancel);
    QFile touch(path);
    if (touch.open(QIODevice::ReadWrite))
        touch.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return CachedTileResponse{payload, finalUrl};
}

void PersistentTileCache::put(const QUrl& url, const CachedTileResponse& response, const std::atomic<bool>& cancel) const
{
    checkCancel(cancel);
    put(url, response, sha256Hex(response.payload), cancel);
}

void PersistentTileCache::put(const QUrl& url, const CachedTileResponse& response, const QString& payloadSha256,
                              const std::atomic<bool>& cancel) const
{
    checkCancel(cancel);
    require(acceptableHttpUrl(url) && acceptableHttpUrl(response.finalUrl), QStringLiteral("Invalid persistent tile URL"));
    require(QDir().mkpath(root), QStringLiteral("Cannot create persistent tile cache"));
    const TileCacheLock lock(QDir(root).filePath(QStringLiteral("cache.lock")));
    lockOrThrow(lock);

    const QString key = entryKey(url);
    QJsonObject header;
    header.insert(QStringLiteral("version"), 1);
    header.insert(QStringLiteral("key"), key);
    header.insert(QStringLiteral("finalUrl"), QString::fromLatin1(response.finalUrl.toEncoded(QUrl::FullyEncoded)));
    header.insert(QStringLiteral("bytes"), double(response.payload.size()));
    header.insert(QStringLiteral("sha256"), payloadSha256);
    const QByteArray headerBytes =
        Vantrel::Core::Serialization::JsonText::write(QJsonDocument(header), QJsonDocument::Compact);
    require(headerBytes.size() <= maxHeaderBytes && response.payload.size() <= maxPayloadBytes,
            QStringLiteral("Persistent tile response too large"));
    const qint64 entrySize = 4 + headerBytes.size() + response.payload.size();
    require(entrySize <= budgetBytes, QStringLiteral("Response exceeds persistent tile budget"));
    const QString path = entryFilePath(root, key);
    require(!QFileInfo(path).isSymLink(), QStringLiteral("Tile cache symlink is not supported"));

    QList<ListedEntry> candidates = listEntries(root, QFileInfo(path).fileName());
    qint64 held = 0;
    for (const ListedEntry& entry : candidates)
        held += entry.size;
    const auto mustEvict = [&](qsizetype next) {
        return next < candidates.size() && (held + entrySize > budgetBytes || candidates.size() - next + 1 > maxEntries);
    };
    if (mustEvict(0)) {
        // Oldest first; equal times in descending name order.
        std::sort(candidates.begin(), candidates.end(), [](const ListedEntry& a, const ListedEntry& b) {
            return a.modifiedMs != b.modifiedMs ? a.modifiedMs < b.modifiedMs : a.name > b.name;
        });
    }
    qsizetype next = 0;
    while (mustEvict(next)) {
        checkCancel(cancel);
        require(QFile::remove(QDir(root).filePath(candidates[next].name)), QStringLiteral("Cannot evict old tile cache entry"));
        held -= candidates[next].size;
        ++next;
    }
    checkCancel(cancel);

    QSaveFile file(path);
    require(file.open(QIODevice::WriteOnly), QStringLiteral("Cannot write persistent tile cache"));
    char lengthBytes[4];
    qToLittleEndian<quint32>(quint32(headerBytes.size()), lengthBytes);
    require(file.write(lengthBytes, 4) == 4 && file.write(headerBytes) == headerBytes.size()
                && file.write(response.payload) == response.payload.size(),
            QStringLiteral("Cannot write persistent tile cache"));
    if (cancel.load()) {
        file.cancelWriting();
        throw std::runtime_error("Tile cache cancelled");
    }
    require(Vantrel::Core::Serialization::SavedFile::commit(file), QStringLiteral("Cannot commit persistent tile cache"));
}

} // namespace Vantrel3D
