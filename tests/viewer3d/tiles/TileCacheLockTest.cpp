#include "viewer3d/tiles/TileCacheLock.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace Vantrel3D;
using namespace Qt::StringLiterals;

namespace {

QString lockPath(const QTemporaryDir& folder)
{
    return QDir(folder.path()).filePath(u"cache.lock"_s);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeLockFile(const QString& path, const QByteArray& text, int secondsAgo)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
}

// The pid of a process that has already ended.
qint64 endedPid()
{
    QProcess process;
    process.start(u"true"_s, QStringList{});
    if (!process.waitForStarted(10000))
        return 0;
    const qint64 pid = process.processId();
    return process.waitForFinished(10000) ? pid : 0;
}

} // namespace

TEST(TileCacheLockTest, WritesWhatQLockFileWrites)
{
    QTemporaryDir ours;
    QTemporaryDir qt;
    const TileCacheLock lock(lockPath(ours));
    QLockFile reference(lockPath(qt));
    ASSERT_TRUE(lock.isLocked());
    ASSERT_TRUE(reference.tryLock(0));
    EXPECT_EQ(fileBytes(lockPath(ours)), fileBytes(lockPath(qt)));
    EXPECT_EQ(TileCacheLock::text(), fileBytes(lockPath(qt)));
}

TEST(TileCacheLockTest, ExcludesOthersUntilReleased)
{
    QTemporaryDir folder;
    {
        const TileCacheLock lock(lockPath(folder));
        ASSERT_TRUE(lock.isLocked());
        EXPECT_FALSE(TileCacheLock(lockPath(folder)).isLocked());
        QLockFile qtLock(lockPath(folder));
        EXPECT_FALSE(qtLock.tryLock(0));
        EXPECT_TRUE(QFileInfo::exists(lockPath(folder)));
    }
    EXPECT_FALSE(QFileInfo::exists(lockPath(folder)));
    QLockFile qtLock(lockPath(folder));
    ASSERT_TRUE(qtLock.tryLock(0));
    EXPECT_FALSE(TileCacheLock(lockPath(folder)).isLocked());
    qtLock.unlock();
    EXPECT_TRUE(TileCacheLock(lockPath(folder)).isLocked());
    EXPECT_FALSE(QFileInfo::exists(lockPath(folder)));
}

TEST(TileCacheLockTest, StaleLocksAreTakenOverFreshOnesAreNot)
{
    const qint64 dead = endedPid();
    ASSERT_GT(dead, 0);
    QByteArray deadText = TileCacheLock::text();
    deadText = QByteArray::number(dead) + deadText.mid(deadText.indexOf('\n'));
    struct Case {
        const char* name;
        QByteArray text;
        int secondsAgo;
        bool taken;
    };
    const Case cases[] = {
        {"holder ended", deadText, 0, true},
        {"older than 30 s", "garbage", 60, true},
        {"fresh and unreadable", "garbage", 0, false},
        {"fresh, live holder", TileCacheLock::text(), 0, false},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        writeLockFile(lockPath(folder), c.text, c.secondsAgo);
        {
            const TileCacheLock lock(lockPath(folder));
            EXPECT_EQ(lock.isLocked(), c.taken) << c.name;
        }
        // A lock taken over is released like any other; one not taken stays.
        EXPECT_EQ(QFileInfo::exists(lockPath(folder)), !c.taken) << c.name;
    }
}

TEST(TileCacheLockTest, MissingFolderIsNotLocked)
{
    QTemporaryDir folder;
    const TileCacheLock lock(QDir(folder.path()).filePath(u"missing/cache.lock"_s));
    EXPECT_FALSE(lock.isLocked());
}
