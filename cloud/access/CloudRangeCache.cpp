#include "cloud/access/CloudRangeCache.h"

#include "cloud/access/CloudCacheEntryFile.h"
#include "cloud/access/CloudCacheFolder.h"
#include "core/foundation/serialization/SavedFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSaveFile>
#include <QThread>
#include <QWaitCondition>

#include <sys/stat.h>

#include <limits>
#include <list>
#include <stdexcept>

namespace Vantrel::Cloud {

namespace {

const QStringList EntryPattern{QStringLiteral("*.vrc")};
constexpr qint64 Int64Max = std::numeric_limits<qint64>::max();

qint64 nonNegative(qint64 bytes)
{
    return bytes < 0 ? 0 : bytes;
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? Int64Max : sum;
}

} // namespace

struct CloudRangeCache::Private
{
    struct MemoryEntry
    {
        CloudRangeResponse response;
        qint64 storedAt = 0;
        std::list<QString>::iterator recency;
    };

    CloudCacheOptions options;
    bool folderTrusted = true; // false: a default folder someone else controls; never touched
    mutable QMutex mutex;
    QWaitCondition fetchEnded;
    QHash<QString, Qt::HANDLE> inFlight; // key -> thread that downloads it
    QHash<QString, MemoryEntry> memory;
    std::list<QString> recency; // most recently used first
    qint64 memoryTotal = 0;
    qint64 diskTotal = 0;
    CloudCacheStatistics counters;
    std::function<qint64()> clock;

    qint64 now() const { return clock ? clock() : QDateTime::currentMSecsSinceEpoch(); }

    bool isExpired(qint64 storedAt) const
    {
        if (options.maximumAgeSeconds <= 0)
            return false;
        qint64 age = 0;
        if (__builtin_sub_overflow(now(), storedAt, &age))
            return true; // stored before any plausible time
        qint64 limit = 0;
        if (__builtin_mul_overflow(options.maximumAgeSeconds, qint64(1000), &limit))
            return false;
        return age > limit;
    }

    QString entryPath(const QString& key) const
    {
        return QDir(options.directory).filePath(CloudCacheEntryFile::fileNameForKey(key));
    }

    QFileInfoList entryFiles(QDir::SortFlags sort) const
    {
        return QDir(options.directory).entryInfoList(EntryPattern, QDir::Files | QDir::NoSymLinks, sort);
    }

    void touch(const QString& key, MemoryEntry& entry)
    {
        recency.erase(entry.recency);
        recency.push_front(key);
        entry.recency = recency.begin();
    }

    void dropMemory(QHash<QString, MemoryEntry>::iterator it)
    {
        memoryTotal -= it->response.data.size();
        recency.erase(it->recency);
        memory.erase(it);
    }

    void storeMemory(const QString& key, const CloudRangeResponse& response, qint64 storedAt)
    {
        auto it = memory.find(key);
        if (it != memory.end())
            dropMemory(it);
        recency.push_front(key);
        MemoryEntry entry{response, storedAt, recency.begin()};
        entry.response.fromCache = false;
        memory.insert(key, std::move(entry));
        memoryTotal += response.data.size();
        evictMemory();
    }

    void evictMemory()
    {
        while (memoryTotal > options.maximumMemoryBytes && !recency.empty()) {
            const QString key = recency.back();
            auto it = memory.find(key);
            if (it == memory.end()) {
                recency.pop_back();
                continue;
            }
            dropMemory(it);
            ++counters.evictions;
        }
    }

    void evictDisk()
    {
        // Within budget the walk below would stop at once; skip listing the folder.
        if (!options.diskEnabled || options.maximumDiskBytes <= 0 || diskTotal <= options.maximumDiskBytes)
            return;
        const QFileInfoList files = entryFiles(QDir::Time | QDir::Reversed);
        for (const QFileInfo& file : files) {
            if (diskTotal <= options.maximumDiskBytes)
                break;
            if (QFile::remove(file.absoluteFilePath())) {
                diskTotal -= file.size();
                ++counters.evictions;
            }
        }
    }

    void rescanDiskUsage()
    {
        diskTotal = 0;
        if (!options.diskEnabled)
            return;
        for (const QFileInfo& file : entryFiles(QDir::NoSort))
            diskTotal = saturatingAdd(diskTotal, file.size());
    }

    bool readDisk(const QString& key, CloudRangeResponse& response)
    {
        const QString path = entryPath(key);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const std::optional<CloudCacheEntryFile::Entry> entry = CloudCacheEntryFile::read(file);
        if (!entry || isExpired(entry->storedAt)) {
            const qint64 size = file.size();
            file.close();
            if (QFile::remove(path))
                diskTotal -= size;
            return false;
        }
        response = entry->response;
        response.fromCache = true;
        ++counters.diskHits;
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
        file.close();
        if (options.memoryEnabled && options.maximumMemoryBytes > 0)
            storeMemory(key, entry->response, entry->storedAt);
        return true;
    }

    bool writeDisk(const QString& key, const CloudRangeResponse& response, qint64 storedAt)
    {
        // Larger fields cannot be represented in the entry format; memory still has them.
        if (!CloudCacheEntryFile::fitsFormat(response))
            return false;
        CloudCacheFolder::makePrivatePath(options.directory);
        const QString path = entryPath(key);
        const QFileInfo old(path);
        const qint64 oldSize = old.exists() ? old.size() : 0;
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // Entries hold data read with the host's credentials: owner only.
        ::fchmod(file.handle(), 0600);
        if (!CloudCacheEntryFile::write(file, storedAt, response) || !Core::Serialization::SavedFile::commit(file))
            return false;
        diskTotal += QFileInfo(path).size() - oldSize;
        evictDisk();
        return true;
    }
};

CloudRangeCache::CloudRangeCache(CloudCacheOptions options)
    : d(std::make_unique<Private>())
{
    d->options = std::move(options);
    CloudCacheOptions& o = d->options;
    if (o.maximumMemoryBytes < 0 || o.maximumDiskBytes < 0 || o.maximumAgeSeconds < 0)
        throw std::invalid_argument("Cloud cache limits cannot be negative");
    if (o.directory.isEmpty()) {
        const QString base = CloudCacheFolder::defaultBase();
        o.directory = CloudCacheFolder::defaultPath();
        d->folderTrusted = o.diskEnabled ? CloudCacheFolder::prepareDefault(base)
                                         : CloudCacheFolder::isTrustedDefault(base);
        if (!d->folderTrusted)
            o.diskEnabled = false;
    } else if (o.diskEnabled) {
        CloudCacheFolder::makePrivatePath(o.directory);
    }
    d->rescanDiskUsage();
    d->evictDisk();
}

CloudRangeCache::~CloudRangeCache() = default;

bool CloudRangeCache::get(const QString& key, CloudRangeResponse& response)
{
    QMutexLocker lock(&d->mutex);
    if (d->options.memoryEnabled) {
        auto it = d->memory.find(key);
        if (it != d->memory.end()) {
            if (d->isExpired(it->storedAt)) {
                d->dropMemory(it);
            } else {
                d->touch(key, *it);
                response = it->response;
                response.fromCache = true;
                ++d->counters.memoryHits;
                return true;
            }
        }
    }
    if (d->options.diskEnabled && d->readDisk(key, response))
        return true;
    ++d->counters.misses;
    return false;
}

void CloudRangeCache::put(const QString& key, const CloudRangeResponse& response)
{
    if (response.data.isEmpty())
        return;
    QMutexLocker lock(&d->mutex);
    const qint64 storedAt = d->now();
    bool stored = false;
    if (d->options.memoryEnabled && d->options.maximumMemoryBytes > 0) {
        d->storeMemory(key, response, storedAt);
        stored = true;
    }
    if (d->options.diskEnabled && d->options.maximumDiskBytes > 0 && d->writeDisk(key, response, storedAt))
        stored = true;
    if (stored)
        ++d->counters.writes;
}

void CloudRangeCache::remove(const QString& key)
{
    QMutexLocker lock(&d->mutex);
    auto it = d->memory.find(key);
    if (it != d->memory.end())
        d->dropMemory(it);
    if (!d->folderTrusted)
        return;
    const QString path = d->entryPath(key);
    const qint64 size = QFileInfo(path).size();
    if (QFile::remove(path))
        d->diskTotal -= size;
}

void CloudRangeCache::clear()
{
    QMutexLocker lock(&d->mutex);
    d->memory.clear();
    d->recency.clear();
    d->memoryTotal = 0;
    if (d->options.diskEnabled) {
        for (const QFileInfo& file : d->entryFiles(QDir::NoSort))
            QFile::remove(file.absoluteFilePath());
    }
    d->diskTotal = 0;
}

CloudCacheStatistics CloudRangeCache::statistics() const
{
    QMutexLocker lock(&d->mutex);
    CloudCacheStatistics snapshot = d->counters;
    snapshot.memoryBytes = d->memoryTotal;
    snapshot.diskBytes = d->diskTotal;
    return snapshot;
}

const CloudCacheOptions& CloudRangeCache::options() const
{
    return d->options;
}

QString CloudRangeCache::entryFilePath(const QString& key) const
{
    return d->entryPath(key);
}

void CloudRangeCache::setClockForTesting(std::function<qint64()> clock)
{
    QMutexLocker lock(&d->mutex);
    d->clock = std::move(clock);
}

bool CloudRangeCache::beginFetch(const QString& key)
{
    QMutexLocker lock(&d->mutex);
    if (!d->inFlight.contains(key)) {
        d->inFlight.insert(key, QThread::currentThreadId());
        return false;
    }
    while (d->inFlight.contains(key))
        d->fetchEnded.wait(&d->mutex);
    return true;
}

void CloudRangeCache::finishFetch(const QString& key)
{
    QMutexLocker lock(&d->mutex);
    d->inFlight.remove(key);
    d->fetchEnded.wakeAll();
}

bool CloudRangeCache::isFetchOwnedByCurrentThread(const QString& key) const
{
    QMutexLocker lock(&d->mutex);
    const auto it = d->inFlight.constFind(key);
    return it != d->inFlight.constEnd() && it.value() == QThread::currentThreadId();
}

void CloudRangeCache::recordCacheTransfer(qint64 bytes)
{
    QMutexLocker lock(&d->mutex);
    d->counters.cacheBytesServed = saturatingAdd(d->counters.cacheBytesServed, nonNegative(bytes));
}

void CloudRangeCache::recordNetworkTransfer(qint64 bytes)
{
    QMutexLocker lock(&d->mutex);
    ++d->counters.networkRequests;
    d->counters.networkBytes = saturatingAdd(d->counters.networkBytes, nonNegative(bytes));
}

} // namespace Vantrel::Cloud
