#include "cloud/access/CloudCacheEntryFile.h"
#include "cloud/access/CloudRangeCache.h"
#include "tests/support/TestFileSizeLimit.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace Vantrel::Cloud {

struct CloudRangeCacheTestAccess
{
    static bool beginFetch(CloudRangeCache& cache, const QString& key) { return cache.beginFetch(key); }
    static void finishFetch(CloudRangeCache& cache, const QString& key) { cache.finishFetch(key); }
    static bool ownedHere(CloudRangeCache& cache, const QString& key)
    {
        return cache.isFetchOwnedByCurrentThread(key);
    }
};

} // namespace Vantrel::Cloud

using namespace Vantrel::Cloud;
using Access = CloudRangeCacheTestAccess;

namespace {

// Fixed header and metadata of an entry file with null etag, date and type.
constexpr qint64 EntryOverhead = 53;

CloudRangeResponse responseOf(qsizetype bytes, char fill = 'x')
{
    CloudRangeResponse r;
    r.data = QByteArray(bytes, fill);
    r.statusCode = 206;
    return r;
}

struct Clock
{
    std::shared_ptr<std::atomic<qint64>> now = std::make_shared<std::atomic<qint64>>(1'000'000'000'000);
    void install(CloudRangeCache& cache) const
    {
        auto n = now;
        cache.setClockForTesting([n] { return n->load(); });
    }
    void advance(qint64 ms) const { *now += ms; }
};

class CloudRangeCacheTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    CloudCacheOptions options() const
    {
        CloudCacheOptions o;
        o.directory = dir.path();
        return o;
    }
    QStringList entryFiles() const
    {
        return QDir(dir.path()).entryList({QStringLiteral("*.vrc")}, QDir::Files, QDir::Name);
    }
    // Data size that makes an entry file of 1100 bytes.
    static constexpr qsizetype FileData = 1100 - EntryOverhead;

    CloudCacheOptions diskOnly(qint64 diskBudget) const
    {
        CloudCacheOptions o = options();
        o.maximumDiskBytes = diskBudget;
        o.memoryEnabled = false;
        return o;
    }
    // Entries "1" (30 s old) and "2" (20 s old), each in an 1100-byte file.
    void putTwoAgedFiles(CloudRangeCache& cache) const
    {
        cache.put(QStringLiteral("1"), responseOf(FileData));
        age(cache.entryFilePath(QStringLiteral("1")), 30);
        cache.put(QStringLiteral("2"), responseOf(FileData));
        age(cache.entryFilePath(QStringLiteral("2")), 20);
    }
    void age(const QString& path, int secondsAgo) const
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo),
                                  QFileDevice::FileModificationTime));
    }
};

} // namespace

TEST_F(CloudRangeCacheTest, NegativeLimitsAreRefused)
{
    for (int field = 0; field < 3; ++field) {
        CloudCacheOptions o = options();
        (field == 0 ? o.maximumMemoryBytes : field == 1 ? o.maximumDiskBytes : o.maximumAgeSeconds) = -1;
        try {
            CloudRangeCache cache(o);
            FAIL() << "field " << field;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Cloud cache limits cannot be negative");
        }
    }
}

TEST_F(CloudRangeCacheTest, PutStoresInBothTiersAndReplacementAdjustsTotals)
{
    CloudRangeCache cache(options());
    cache.put(QStringLiteral("a"), responseOf(1000));
    CloudCacheStatistics s = cache.statistics();
    EXPECT_EQ(s.memoryBytes, 1000);
    EXPECT_EQ(s.diskBytes, 1000 + EntryOverhead);
    EXPECT_EQ(QFileInfo(cache.entryFilePath(QStringLiteral("a"))).size(), 1000 + EntryOverhead);
    EXPECT_EQ(s.writes, 1);

    cache.put(QStringLiteral("a"), responseOf(400, 'y'));
    s = cache.statistics();
    EXPECT_EQ(s.memoryBytes, 400);
    EXPECT_EQ(s.diskBytes, 400 + EntryOverhead);
    EXPECT_EQ(s.writes, 2);
    CloudRangeResponse out;
    ASSERT_TRUE(cache.get(QStringLiteral("a"), out));
    EXPECT_EQ(out.data, QByteArray(400, 'y'));
    EXPECT_TRUE(out.fromCache);
    EXPECT_EQ(cache.statistics().memoryHits, 1);
}

TEST_F(CloudRangeCacheTest, EntryThatCannotBeWrittenKeepsTheOldFile)
{
    CloudRangeCache cache(options());
    cache.put(QStringLiteral("a"), responseOf(10, 'o'));
    const QString path = cache.entryFilePath(QStringLiteral("a"));
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray old = before.readAll();
    EXPECT_EQ(Vantrel::Testing::runUnderFileSizeLimit(200, [&] { cache.put(QStringLiteral("a"), responseOf(1000, 'n')); }),
              2);
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), old);
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(CloudRangeCacheTest, EmptyDataStoresNothing)
{
    CloudRangeCache cache(options());
    cache.put(QStringLiteral("a"), CloudRangeResponse());
    const CloudCacheStatistics s = cache.statistics();
    EXPECT_EQ(s.writes, 0);
    EXPECT_EQ(s.memoryBytes, 0);
    EXPECT_TRUE(entryFiles().isEmpty());
}

TEST_F(CloudRangeCacheTest, ExpiryBoundaries)
{
    struct Case
    {
        const char* name;
        qint64 maxAge;
        qint64 elapsedMs;
        bool memoryTier; // read back from memory, else from a fresh cache on the folder
        bool served;
    } cases[] = {
        {"never expires", 0, 10'000'000'000, true, true},
        {"memory at exactly 60 s", 60, 60'000, true, true},
        {"memory 1 ms later", 60, 60'001, true, false},
        {"disk at exactly 60 s", 60, 60'000, false, true},
        {"disk 1 ms later", 60, 60'001, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        CloudCacheOptions o;
        o.directory = folder.path();
        o.maximumAgeSeconds = c.maxAge;
        Clock clock;
        CloudRangeCache writer(o);
        clock.install(writer);
        writer.put(QStringLiteral("k"), responseOf(10));
        clock.advance(c.elapsedMs);

        CloudRangeCache reader(o);
        clock.install(reader);
        CloudRangeCache& cache = c.memoryTier ? writer : reader;
        CloudRangeResponse out;
        EXPECT_EQ(cache.get(QStringLiteral("k"), out), c.served);
        const CloudCacheStatistics s = cache.statistics();
        EXPECT_EQ(s.misses, c.served ? 0 : 1);
        EXPECT_EQ(QFile::exists(writer.entryFilePath(QStringLiteral("k"))), c.served);
        if (!c.served) {
            EXPECT_EQ(s.memoryBytes, 0);
            EXPECT_EQ(s.diskBytes, 0);
            EXPECT_EQ(s.evictions, 0);
        }
    }
}

TEST_F(CloudRangeCacheTest, PromotedEntryKeepsTheStoredTimeOfItsFile)
{
    CloudCacheOptions o = options();
    o.maximumAgeSeconds = 60;
    Clock clock;
    {
        CloudRangeCache writer(o);
        clock.install(writer);
        writer.put(QStringLiteral("k"), responseOf(10));
    }
    CloudRangeCache cache(o);
    clock.install(cache);
    clock.advance(30'000);
    CloudRangeResponse out;
    ASSERT_TRUE(cache.get(QStringLiteral("k"), out));
    EXPECT_EQ(cache.statistics().diskHits, 1);
    EXPECT_EQ(cache.statistics().memoryBytes, 10);
    ASSERT_TRUE(cache.get(QStringLiteral("k"), out));
    EXPECT_EQ(cache.statistics().memoryHits, 1);
    clock.advance(30'001);
    EXPECT_FALSE(cache.get(QStringLiteral("k"), out));
    EXPECT_EQ(cache.statistics().memoryBytes, 0);
    EXPECT_FALSE(QFile::exists(cache.entryFilePath(QStringLiteral("k"))));
}

TEST_F(CloudRangeCacheTest, EntryLargerThanTheMemoryBudgetIsEvictedButWrittenToDisk)
{
    CloudCacheOptions o = options();
    o.maximumMemoryBytes = 100;
    CloudRangeCache cache(o);
    cache.put(QStringLiteral("big"), responseOf(150));
    const CloudCacheStatistics s = cache.statistics();
    EXPECT_EQ(s.memoryBytes, 0);
    EXPECT_EQ(s.evictions, 1);
    EXPECT_EQ(s.writes, 1);
    EXPECT_TRUE(QFile::exists(cache.entryFilePath(QStringLiteral("big"))));
}

TEST_F(CloudRangeCacheTest, MemoryEvictionDropsTheLeastRecentlyUsed)
{
    CloudCacheOptions o = options();
    o.maximumMemoryBytes = 30;
    o.diskEnabled = false;
    CloudRangeCache cache(o);
    cache.put(QStringLiteral("a"), responseOf(10));
    cache.put(QStringLiteral("b"), responseOf(10));
    cache.put(QStringLiteral("c"), responseOf(10));
    CloudRangeResponse out;
    ASSERT_TRUE(cache.get(QStringLiteral("a"), out)); // a becomes the most recent
    cache.put(QStringLiteral("d"), responseOf(10));
    EXPECT_FALSE(cache.get(QStringLiteral("b"), out));
    EXPECT_TRUE(cache.get(QStringLiteral("a"), out));
    EXPECT_EQ(cache.statistics().evictions, 1);
}

TEST_F(CloudRangeCacheTest, DiskBudgetKeepsTheNewestFiles)
{
    CloudRangeCache cache(diskOnly(3000));
    putTwoAgedFiles(cache);
    cache.put(QStringLiteral("3"), responseOf(FileData));
    EXPECT_FALSE(QFile::exists(cache.entryFilePath(QStringLiteral("1"))));
    EXPECT_TRUE(QFile::exists(cache.entryFilePath(QStringLiteral("2"))));
    EXPECT_TRUE(QFile::exists(cache.entryFilePath(QStringLiteral("3"))));
    EXPECT_EQ(cache.statistics().evictions, 1);
    EXPECT_EQ(cache.statistics().diskBytes, 2200);
}

TEST_F(CloudRangeCacheTest, DiskHitRenewsTheFile)
{
    CloudRangeCache cache(diskOnly(3000));
    putTwoAgedFiles(cache);
    CloudRangeResponse out;
    ASSERT_TRUE(cache.get(QStringLiteral("1"), out));
    cache.put(QStringLiteral("3"), responseOf(FileData));
    EXPECT_TRUE(QFile::exists(cache.entryFilePath(QStringLiteral("1"))));
    EXPECT_FALSE(QFile::exists(cache.entryFilePath(QStringLiteral("2"))));
}

TEST_F(CloudRangeCacheTest, DamagedFilesAreDeletedAtLookup)
{
    struct Case
    {
        const char* name;
        int byteIndex;
        char value;
    } cases[] = {{"magic", 0, 'X'}, {"version 2", 7, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudCacheOptions o = options();
        o.memoryEnabled = false;
        CloudRangeCache writer(o);
        writer.put(QStringLiteral("k"), responseOf(10));
        const QString path = writer.entryFilePath(QStringLiteral("k"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(c.byteIndex);
        f.write(&c.value, 1);
        f.close();

        CloudRangeCache cache(o);
        EXPECT_EQ(cache.statistics().diskBytes, 10 + EntryOverhead);
        CloudRangeResponse out;
        EXPECT_FALSE(cache.get(QStringLiteral("k"), out));
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(cache.statistics().misses, 1);
        EXPECT_EQ(cache.statistics().diskBytes, 0);
    }
}

TEST_F(CloudRangeCacheTest, DiskDisabledReadsAndWritesNoFile)
{
    {
        CloudRangeCache writer(options());
        writer.put(QStringLiteral("old"), responseOf(10));
    }
    CloudCacheOptions o = options();
    o.diskEnabled = false;
    CloudRangeCache cache(o);
    EXPECT_EQ(cache.statistics().diskBytes, 0);
    CloudRangeResponse out;
    EXPECT_FALSE(cache.get(QStringLiteral("old"), out));
    cache.put(QStringLiteral("new"), responseOf(10));
    EXPECT_FALSE(QFile::exists(cache.entryFilePath(QStringLiteral("new"))));
    cache.clear();
    EXPECT_TRUE(QFile::exists(cache.entryFilePath(QStringLiteral("old"))));
    EXPECT_EQ(cache.statistics().diskBytes, 0);
    cache.remove(QStringLiteral("old"));
    EXPECT_FALSE(QFile::exists(cache.entryFilePath(QStringLiteral("old"))));
}

TEST_F(CloudRangeCacheTest, ZeroDiskBudgetStillServesFiles)
{
    {
        CloudRangeCache writer(options());
        writer.put(QStringLiteral("old"), responseOf(10));
    }
    CloudCacheOptions o = options();
    o.maximumDiskBytes = 0;
    CloudRangeCache cache(o);
    CloudRangeResponse out;
    EXPECT_TRUE(cache.get(QStringLiteral("old"), out));
    cache.put(QStringLiteral("new"), responseOf(10));
    EXPECT_FALSE(QFile::exists(cache.entryFilePath(QStringLiteral("new"))));
}

TEST_F(CloudRangeCacheTest, RemoveAndClearKeepTheCounters)
{
    CloudRangeCache cache(options());
    cache.put(QStringLiteral("a"), responseOf(10));
    cache.put(QStringLiteral("b"), responseOf(10));
    cache.remove(QStringLiteral("a"));
    CloudRangeResponse out;
    EXPECT_FALSE(cache.get(QStringLiteral("a"), out));
    EXPECT_EQ(cache.statistics().memoryBytes, 10);
    EXPECT_EQ(cache.statistics().diskBytes, 10 + EntryOverhead);
    cache.clear();
    const CloudCacheStatistics s = cache.statistics();
    EXPECT_EQ(s.memoryBytes, 0);
    EXPECT_EQ(s.diskBytes, 0);
    EXPECT_EQ(s.writes, 2);
    EXPECT_EQ(s.misses, 1);
    EXPECT_TRUE(entryFiles().isEmpty());
}

TEST_F(CloudRangeCacheTest, ResponseTooLargeForTheEntryFormatSkipsTheDisk)
{
    CloudRangeCache cache(options());
    CloudCacheEntryFile::setMaximumFieldBytesForTesting(10);
    cache.put(QStringLiteral("big"), responseOf(11));
    cache.put(QStringLiteral("small"), responseOf(10));
    CloudCacheEntryFile::setMaximumFieldBytesForTesting(-1);
    EXPECT_FALSE(QFile::exists(cache.entryFilePath(QStringLiteral("big"))));
    EXPECT_TRUE(QFile::exists(cache.entryFilePath(QStringLiteral("small"))));
    EXPECT_EQ(cache.statistics().writes, 2);
    CloudRangeResponse out;
    EXPECT_TRUE(cache.get(QStringLiteral("big"), out));
    EXPECT_EQ(out.data.size(), 11);
}

TEST_F(CloudRangeCacheTest, EntryFilesAndFoldersArePrivate)
{
    CloudCacheOptions o = options();
    o.directory = QDir(dir.path()).filePath(QStringLiteral("a/b"));
    ::umask(022);
    CloudRangeCache cache(o);
    cache.put(QStringLiteral("k"), responseOf(10));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(cache.entryFilePath(QStringLiteral("k"))).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    for (const char* sub : {"a", "a/b"}) {
        ASSERT_EQ(::stat(QFile::encodeName(QDir(dir.path()).filePath(QString::fromLatin1(sub))).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << sub;
    }
}

namespace {

// Points the application cache location into a temporary folder for one test.
class DefaultFolderTest : public ::testing::Test
{
protected:
    QTemporaryDir home;
    QByteArray saved;
    void SetUp() override
    {
        saved = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path()));
    }
    void TearDown() override
    {
        if (saved.isEmpty())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", saved);
    }
    QString base() const { return QStandardPaths::writableLocation(QStandardPaths::CacheLocation); }
};

} // namespace

TEST_F(DefaultFolderTest, EmptyDirectorySelectsTheCacheLocation)
{
    ASSERT_TRUE(base().startsWith(home.path()));
    CloudRangeCache cache;
    EXPECT_EQ(cache.options().directory, QDir(base()).filePath(QStringLiteral("Vantrel/Cloud")));
    EXPECT_TRUE(cache.options().diskEnabled);
    cache.put(QStringLiteral("k"), responseOf(10));
    EXPECT_TRUE(QFile::exists(cache.entryFilePath(QStringLiteral("k"))));
}

TEST_F(DefaultFolderTest, ForeignOrLinkedDefaultFolderTurnsTheDiskTierOff)
{
    QTemporaryDir elsewhere;
    struct Case
    {
        const char* name;
        bool link;
        const char* level; // which level someone else made
    } cases[] = {
        {"folder owned by nobody", false, "Vantrel/Cloud"},
        {"parent owned by nobody", false, "Vantrel"},
        {"folder is a symlink", true, "Vantrel/Cloud"},
        {"parent is a symlink", true, "Vantrel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(base()).removeRecursively();
        const QString target = QDir(base()).filePath(QString::fromLatin1(c.level));
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (c.link) {
            ASSERT_TRUE(QFile::link(elsewhere.path(), target));
        } else {
            if (::geteuid() != 0)
                continue; // only root can make a folder owned by another user
            ASSERT_TRUE(QDir().mkpath(target));
            ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
        }
        CloudRangeCache cache;
        EXPECT_FALSE(cache.options().diskEnabled);
        cache.put(QStringLiteral("k"), responseOf(10));
        EXPECT_EQ(cache.statistics().memoryBytes, 10);
        EXPECT_EQ(cache.statistics().writes, 1);
        EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_FALSE(QFile::exists(cache.entryFilePath(QStringLiteral("k"))));
    }
}

TEST_F(CloudRangeCacheTest, BeginFetchMakesTheSecondThreadWait)
{
    CloudRangeCache cache(options());
    const QString key = QStringLiteral("k");
    EXPECT_FALSE(Access::beginFetch(cache, key));
    EXPECT_TRUE(Access::ownedHere(cache, key));
    std::atomic<int> second{-1};
    std::atomic<bool> ownedThere{true};
    std::atomic<bool> started{false};
    std::thread other([&] {
        ownedThere = Access::ownedHere(cache, key);
        started = true;
        second = Access::beginFetch(cache, key) ? 1 : 0;
    });
    // A busy machine can start the thread late: give it time once it runs.
    while (!started.load())
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(second.load(), -1); // still waiting
    Access::finishFetch(cache, key);
    other.join();
    ASSERT_EQ(second.load(), 1); // otherwise the key stays taken and the next call would wait
    EXPECT_FALSE(ownedThere.load());
    // The waiter did not take the key: the next caller owns it.
    EXPECT_FALSE(Access::beginFetch(cache, key));
    Access::finishFetch(cache, key);
}

TEST_F(CloudRangeCacheTest, ClearDuringADownloadKeepsTheLaterPut)
{
    CloudRangeCache cache(options());
    cache.put(QStringLiteral("old"), responseOf(10));
    EXPECT_FALSE(Access::beginFetch(cache, QStringLiteral("k")));
    cache.clear();
    cache.put(QStringLiteral("k"), responseOf(20));
    Access::finishFetch(cache, QStringLiteral("k"));
    CloudRangeResponse out;
    EXPECT_TRUE(cache.get(QStringLiteral("k"), out));
    EXPECT_FALSE(cache.get(QStringLiteral("old"), out));
    EXPECT_EQ(cache.statistics().memoryBytes, 20);
}

TEST_F(CloudRangeCacheTest, ConcurrentPutsAndGetsKeepTotalsConsistent)
{
    CloudCacheOptions o = options();
    o.maximumMemoryBytes = 2000;
    CloudRangeCache cache(o);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            CloudRangeResponse out;
            for (int i = 0; i < 50; ++i) {
                const QString key = QStringLiteral("k%1").arg((t * 7 + i) % 20);
                cache.put(key, responseOf(100 + i));
                cache.get(key, out);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    const CloudCacheStatistics s = cache.statistics();
    EXPECT_LE(s.memoryBytes, 2000);
    qint64 onDisk = 0;
    for (const QFileInfo& f : QDir(dir.path()).entryInfoList({QStringLiteral("*.vrc")}, QDir::Files))
        onDisk += f.size();
    EXPECT_EQ(s.diskBytes, onDisk);
}
