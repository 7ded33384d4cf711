#include "viewer3d/tiles/PersistentTileCache.h"

#include "tests/viewer3d/NotCancelled.h"
#include "support/viewer3d/tiles/TilesetTestFiles.h"
#include "tests/support/TestFileSizeLimit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;
using namespace Qt::StringLiterals;
using TilesetTestFiles::failureOf;

namespace {

using Vantrel3DTest::notCancelled;

QUrl url(const QString& path)
{
    return QUrl(u"https://tiles.example.com/"_s + path);
}

QByteArray entryBytes(const QByteArray& header, const QByteArray& payload)
{
    char length[4];
    qToLittleEndian<quint32>(quint32(header.size()), length);
    return QByteArray(length, 4) + header + payload;
}

QByteArray header(const PersistentTileCache& cache, const QUrl& u, const QByteArray& payload, const QString& finalUrl)
{
    QJsonObject h;
    h.insert(u"bytes"_s, double(payload.size()));
    h.insert(u"finalUrl"_s, finalUrl);
    h.insert(u"key"_s, cache.entryKey(u));
    h.insert(u"sha256"_s, QString::fromLatin1(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex()));
    h.insert(u"version"_s, 1);
    return QJsonDocument(h).toJson(QJsonDocument::Compact);
}

void setAge(const QString& path, int secondsAgo)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo), QFileDevice::FileModificationTime);
}

} // namespace

TEST(PersistentTileCacheTest, RoundTripAndFormat)
{
    QTemporaryDir folder;
    const PersistentTileCache cache(folder.filePath(u"cache"_s));
    EXPECT_FALSE(cache.get(url(u"a.glb"_s), 100, notCancelled).has_value());
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(u"cache"_s))); // nothing created by get

    cache.put(url(u"a.glb"_s), {"payload", url(u"final/a.glb"_s)}, notCancelled);
    const auto hit = cache.get(url(u"a.glb"_s), 100, notCancelled);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->payload, "payload");
    EXPECT_EQ(hit->finalUrl, url(u"final/a.glb"_s));

    // The file is the length, the compact header in key order and the payload.
    QFile file(cache.entryPath(url(u"a.glb"_s)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes, entryBytes(header(cache, url(u"a.glb"_s), "payload", url(u"final/a.glb"_s).toString()), "payload"));
    EXPECT_TRUE(QFileInfo(cache.entryPath(url(u"a.glb"_s))).fileName().endsWith(u".tilecache"_s));
    EXPECT_EQ(QFileInfo(cache.entryPath(url(u"a.glb"_s))).fileName().size(), 64 + 10);

    // Partitions never share entries.
    const PersistentTileCache other(folder.filePath(u"cache"_s), 536870912, 2048, "application/json");
    EXPECT_NE(other.entryPath(url(u"a.glb"_s)), cache.entryPath(url(u"a.glb"_s)));
    EXPECT_FALSE(other.get(url(u"a.glb"_s), 100, notCancelled).has_value());

    EXPECT_EQ(failureOf([&] { (void)cache.get(url(u"a.glb"_s), 6, notCancelled); }), "Offline tile response exceeds size limit");
    EXPECT_TRUE(cache.get(url(u"a.glb"_s), 7, notCancelled).has_value());
    EXPECT_EQ(failureOf([] { PersistentTileCache(u"x"_s, 0); }), "Invalid persistent tile cache limits");
    EXPECT_EQ(failureOf([] { PersistentTileCache(u"x"_s, 1, 0); }), "Invalid persistent tile cache limits");
    EXPECT_TRUE(PersistentTileCache().root.endsWith(u"/Vantrel3D/tiles-v1"_s));
    std::atomic<bool> cancel{true};
    EXPECT_EQ(failureOf([&] { (void)cache.get(url(u"a.glb"_s), 100, cancel); }), "Tile cache cancelled");
    EXPECT_EQ(failureOf([&] { cache.put(url(u"b.glb"_s), {"x", url(u"b.glb"_s)}, cancel); }), "Tile cache cancelled");
}

TEST(PersistentTileCacheTest, EntryThatCannotBeWrittenIsNotCommitted)
{
    QTemporaryDir folder;
    const PersistentTileCache cache(folder.filePath(u"cache"_s));
    cache.put(url(u"a.glb"_s), {"old", url(u"a.glb"_s)}, notCancelled);
    const QString path = cache.entryPath(url(u"a.glb"_s));
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray old = before.readAll();
    // The whole entry stays in Qt's write buffer until the commit's flush.
    EXPECT_EQ(Vantrel::Testing::runUnderFileSizeLimit(
                  100, [&] { cache.put(url(u"a.glb"_s), {QByteArray(2000, 'p'), url(u"a.glb"_s)}, notCancelled); },
                  "Cannot commit persistent tile cache"),
              0);
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), old);
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden).filter(u".tilecache"_s).size(), 1);
}

TEST(PersistentTileCacheTest, DamagedEntriesAreDeletedOnRead)
{
    QTemporaryDir folder;
    const PersistentTileCache cache(folder.path());
    const QUrl u = url(u"t.terrain"_s);
    const QString path = cache.entryPath(u);
    const QString good = url(u"t.terrain"_s).toString();
    struct Case {
        const char* name;
        QByteArray bytes;
        bool kept;
    };
    QByteArray flipped = entryBytes(header(cache, u, "abcdef", good), "abcdef");
    flipped[flipped.size() - 1] = 'X';
    const QByteArray bigHeader = header(cache, u, "p", good);
    const Case cases[] = {
        {"valid", entryBytes(header(cache, u, "abcdef", good), "abcdef"), true},
        {"three bytes", "abc", false},
        {"header too long", entryBytes(QByteArray(32769, ' '), "p"), false},
        {"header beyond file", QByteArray("\x10\0\0\0{}", 6), false},
        {"flipped payload byte", flipped, false},
        {"other key", entryBytes(header(cache, url(u"other"_s), "p", good), "p"), false},
        {"version 2", entryBytes(header(cache, u, "p", good).replace("\"version\":1", "\"version\":2"), "p"), false},
        {"wrong length", entryBytes(header(cache, u, "pp", good), "p"), false},
        {"final url with user", entryBytes(header(cache, u, "p", u"https://me@h/x"_s), "p"), false},
        {"final url file", entryBytes(header(cache, u, "p", u"file:///etc/passwd"_s), "p"), false},
        {"not json", entryBytes("nope", "p"), false},
        // Header of exactly 32768 bytes: padding spaces after the object still parse.
        {"header 32768", entryBytes(bigHeader + QByteArray(32768 - bigHeader.size(), ' '), "p"), true},
    };
    for (const Case& c : cases) {
        TilesetTestFiles::writeFile(path, c.bytes);
        EXPECT_EQ(cache.get(u, 1 << 20, notCancelled).has_value(), c.kept) << c.name;
        EXPECT_EQ(QFileInfo::exists(path), c.kept) << c.name;
    }

    // A file moved to another URL's name fails the key test.
    cache.put(url(u"one"_s), {"1", url(u"one"_s)}, notCancelled);
    ASSERT_TRUE(QFile::rename(cache.entryPath(url(u"one"_s)), cache.entryPath(url(u"two"_s))));
    EXPECT_FALSE(cache.get(url(u"two"_s), 10, notCancelled).has_value());
    EXPECT_FALSE(QFileInfo::exists(cache.entryPath(url(u"two"_s))));
}

TEST(PersistentTileCacheTest, SizeLimitsOfHeaderAndPayload)
{
    QTemporaryDir folder;
    const PersistentTileCache cache(folder.path(), 200000000);
    // A final URL that makes the header exactly 32768 bytes, then one more.
    const QByteArray base = header(cache, url(u"h"_s), "p", url(u"x"_s).toString());
    const QString longPath = QString(32768 - base.size() + 1, u'x');
    EXPECT_EQ(failureOf([&] { cache.put(url(u"h"_s), {"p", url(longPath)}, notCancelled); }), "");
    EXPECT_EQ(QFileInfo(cache.entryPath(url(u"h"_s))).size(), 4 + 32768 + 1);
    EXPECT_EQ(failureOf([&] { cache.put(url(u"h"_s), {"p", url(longPath + u'x')}, notCancelled); }),
              "Persistent tile response too large");

    QByteArray payload(67108864, 'z');
    EXPECT_EQ(failureOf([&] { cache.put(url(u"big"_s), {payload, url(u"big"_s)}, notCancelled); }), "");
    const auto read = cache.get(url(u"big"_s), 67108864, notCancelled);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->payload.size(), 67108864);
    payload.append('z');
    EXPECT_EQ(failureOf([&] { cache.put(url(u"big2"_s), {payload, url(u"big2"_s)}, notCancelled); }),
              "Persistent tile response too large");
    // An oversized file written by someone else is deleted on read (sparse).
    {
        QFile file(cache.entryPath(url(u"big3"_s)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(4 + 32768 + 67108864 + 1));
    }
    EXPECT_FALSE(cache.get(url(u"big3"_s), 1 << 30, notCancelled).has_value());
    EXPECT_FALSE(QFileInfo::exists(cache.entryPath(url(u"big3"_s))));
}

TEST(PersistentTileCacheTest, EvictionBudgetAndRecency)
{
    QTemporaryDir folder;
    const PersistentTileCache one(folder.path(), 1 << 20, 1);
    one.put(url(u"a"_s), {"a", url(u"a"_s)}, notCancelled);
    one.put(url(u"a"_s), {"a2", url(u"a"_s)}, notCancelled); // replaces, deletes nothing else
    EXPECT_EQ(one.get(url(u"a"_s), 10, notCancelled)->payload, "a2");
    TilesetTestFiles::writeFile(folder.filePath(u"foreign.tilecache"_s), "x");
    one.put(url(u"b"_s), {"b", url(u"b"_s)}, notCancelled);
    EXPECT_FALSE(QFileInfo::exists(one.entryPath(url(u"a"_s))));
    EXPECT_TRUE(QFileInfo::exists(one.entryPath(url(u"b"_s))));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(u"foreign.tilecache"_s)));

    // Budget refusal evicts nothing.
    const PersistentTileCache small(folder.path(), 200, 10);
    EXPECT_EQ(failureOf([&] { small.put(url(u"c"_s), {QByteArray(200, 'c'), url(u"c"_s)}, notCancelled); }),
              "Response exceeds persistent tile budget");
    EXPECT_TRUE(QFileInfo::exists(one.entryPath(url(u"b"_s))));

    // Recency: a read entry is the newest, so the other one goes first.
    QTemporaryDir second;
    const PersistentTileCache three(second.path(), 1 << 20, 2);
    three.put(url(u"old"_s), {"o", url(u"old"_s)}, notCancelled);
    three.put(url(u"new"_s), {"n", url(u"new"_s)}, notCancelled);
    setAge(three.entryPath(url(u"old"_s)), 100);
    setAge(three.entryPath(url(u"new"_s)), 50);
    ASSERT_TRUE(three.get(url(u"old"_s), 10, notCancelled).has_value());
    three.put(url(u"third"_s), {"t", url(u"third"_s)}, notCancelled);
    EXPECT_TRUE(QFileInfo::exists(three.entryPath(url(u"old"_s))));
    EXPECT_FALSE(QFileInfo::exists(three.entryPath(url(u"new"_s))));
}

// Eviction walks the listed entries oldest first, equal times in descending name order,
// by bytes as well as by count; links named like entries are neither counted nor removed.
TEST(PersistentTileCacheTest, EvictionOrderOfListedEntries)
{
    QTemporaryDir folder;
    const PersistentTileCache writer(folder.path(), 1 << 20, 100);
    const QStringList names{u"p"_s, u"q"_s, u"r"_s};
    for (const QString& name : names)
        writer.put(url(name), {QByteArray(100, 'x'), url(name)}, notCancelled);
    const QDateTime same = QDateTime::currentDateTimeUtc().addSecs(-60);
    for (const QString& name : names) {
        QFile file(writer.entryPath(url(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(same, QFileDevice::FileModificationTime);
    }
    QStringList byNameDescending = names;
    std::sort(byNameDescending.begin(), byNameDescending.end(), [&](const QString& a, const QString& b) {
        return QFileInfo(writer.entryPath(url(a))).fileName() > QFileInfo(writer.entryPath(url(b))).fileName();
    });
    // A link with an entry's name pointing at a big file: not counted against the budget.
    TilesetTestFiles::writeFile(folder.filePath(u"big"_s), QByteArray(4000, 'b'));
    ASSERT_TRUE(QFile::link(folder.filePath(u"big"_s), writer.entryPath(url(u"link"_s))));

    // Room for two entries of ~300 bytes plus the new one: exactly one old entry must go.
    const qint64 entry = QFileInfo(writer.entryPath(url(u"p"_s))).size();
    const PersistentTileCache budget(folder.path(), 3 * entry + 10, 100);
    budget.put(url(u"s"_s), {QByteArray(100, 'y'), url(u"s"_s)}, notCancelled);
    EXPECT_FALSE(QFileInfo::exists(writer.entryPath(url(byNameDescending[0]))));
    EXPECT_TRUE(QFileInfo::exists(writer.entryPath(url(byNameDescending[1]))));
    EXPECT_TRUE(QFileInfo::exists(writer.entryPath(url(byNameDescending[2]))));
    EXPECT_TRUE(QFileInfo(writer.entryPath(url(u"link"_s))).isSymLink());

    // By count the next in that order goes, and the newest entry stays.
    const PersistentTileCache count(folder.path(), 1 << 20, 3);
    count.put(url(u"t"_s), {QByteArray(100, 'z'), url(u"t"_s)}, notCancelled);
    EXPECT_FALSE(QFileInfo::exists(writer.entryPath(url(byNameDescending[1]))));
    EXPECT_TRUE(QFileInfo::exists(writer.entryPath(url(byNameDescending[2]))));
    EXPECT_TRUE(QFileInfo::exists(writer.entryPath(url(u"s"_s))));
    EXPECT_TRUE(QFileInfo::exists(writer.entryPath(url(u"t"_s))));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(u"big"_s)));
}

TEST(PersistentTileCacheTest, LinksAndBadUrls)
{
    QTemporaryDir folder;
    const PersistentTileCache cache(folder.path());
    TilesetTestFiles::writeFile(folder.filePath(u"target"_s), "x");
    ASSERT_TRUE(QFile::link(folder.filePath(u"target"_s), cache.entryPath(url(u"l"_s))));
    EXPECT_EQ(failureOf([&] { (void)cache.get(url(u"l"_s), 10, notCancelled); }), "Tile cache symlink is not supported");
    EXPECT_EQ(failureOf([&] { cache.put(url(u"l"_s), {"x", url(u"l"_s)}, notCancelled); }), "Tile cache symlink is not supported");
    // A dangling link is a miss when read and is left alone; a write through it is still refused.
    ASSERT_TRUE(QFile::link(folder.filePath(u"nowhere"_s), cache.entryPath(url(u"d"_s))));
    EXPECT_EQ(failureOf([&] { EXPECT_FALSE(cache.get(url(u"d"_s), 10, notCancelled).has_value()); }), "");
    EXPECT_TRUE(QFileInfo(cache.entryPath(url(u"d"_s))).isSymLink());
    EXPECT_EQ(failureOf([&] { cache.put(url(u"d"_s), {"x", url(u"d"_s)}, notCancelled); }), "Tile cache symlink is not supported");
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(u"nowhere"_s)));
    for (const QString& bad : {u"https://user@h/x"_s, u"https://h/x#f"_s, u"file:///x"_s, u"https:///x"_s, u"ftp://h/x"_s}) {
        EXPECT_EQ(failureOf([&] { cache.put(QUrl(bad), {"x", url(u"ok"_s)}, notCancelled); }), "Invalid persistent tile URL") << bad.toStdString();
        EXPECT_EQ(failureOf([&] { cache.put(url(u"ok"_s), {"x", QUrl(bad)}, notCancelled); }), "Invalid persistent tile URL") << bad.toStdString();
    }
}

// Helper mode: holds the folder's lock until its standard input closes.
TEST(PersistentTileCacheTest, LockHolderHelper)
{
    const QString folder = qEnvironmentVariable("VANTREL_TILE_CACHE_LOCK_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "child process helper";
    QLockFile lock(QDir(folder).filePath(u"cache.lock"_s));
    ASSERT_TRUE(lock.tryLock(0));
    std::fputs("LOCKED\n", stdout);
    std::fflush(stdout);
    char buffer[16];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
}

TEST(PersistentTileCacheTest, LockHeldByAnotherProcessFailsBoth)
{
    if (!qEnvironmentVariable("VANTREL_TILE_CACHE_LOCK_FOLDER").isEmpty())
        GTEST_SKIP();
    QTemporaryDir folder;
    const PersistentTileCache cache(folder.path());
    cache.put(url(u"a"_s), {"a", url(u"a"_s)}, notCancelled);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"VANTREL_TILE_CACHE_LOCK_FOLDER"_s, folder.path());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=PersistentTileCacheTest.LockHolderHelper"_s});
    ASSERT_TRUE(child.waitForStarted(-1));
    QByteArray output;
    while (!output.contains("LOCKED") && child.waitForReadyRead(20000))
        output += child.readAllStandardOutput();
    ASSERT_TRUE(output.contains("LOCKED"));
    EXPECT_EQ(failureOf([&] { (void)cache.get(url(u"a"_s), 10, notCancelled); }), "Tile disk cache is busy; retry");
    EXPECT_EQ(failureOf([&] { cache.put(url(u"b"_s), {"b", url(u"b"_s)}, notCancelled); }), "Tile disk cache is busy; retry");
    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished(-1));
    EXPECT_TRUE(cache.get(url(u"a"_s), 10, notCancelled).has_value());
}
