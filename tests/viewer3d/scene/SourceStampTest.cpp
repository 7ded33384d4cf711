#include "viewer3d/scene/SourceStamp.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Vantrel3D;

namespace {
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
} // namespace

TEST(SourceStamp, RegularFileHasSizeTimeAndCanonicalPath)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.bin"));
    writeFile(path, "12345");
    const SourceStamp stamp = sourceStamp(path);
    EXPECT_EQ(stamp.absolutePath, path);
    EXPECT_FALSE(stamp.canonicalPath.isEmpty());
    EXPECT_EQ(stamp.size, 5);
    EXPECT_GT(stamp.modifiedMs, 0);
    EXPECT_TRUE(sourceUnchanged(stamp));
}

TEST(SourceStamp, MissingFileAndFolderHaveNoSize)
{
    QTemporaryDir dir;
    const SourceStamp missing = sourceStamp(dir.filePath(QStringLiteral("none")));
    EXPECT_TRUE(missing.canonicalPath.isEmpty());
    EXPECT_EQ(missing.size, -1);
    EXPECT_EQ(missing.modifiedMs, -1);
    EXPECT_TRUE(sourceUnchanged(missing));
    const SourceStamp folder = sourceStamp(dir.path());
    EXPECT_EQ(folder.size, -1);
    EXPECT_EQ(folder.modifiedMs, -1);
}

TEST(SourceStamp, DeletedTouchedResizedOrRelinkedFileIsChanged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.bin"));
    writeFile(path, "abc");
    const SourceStamp before = sourceStamp(path);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(before.modifiedMs + 5000),
                                 QFileDevice::FileModificationTime));
    file.close();
    EXPECT_FALSE(sourceUnchanged(before));

    const SourceStamp touched = sourceStamp(path);
    writeFile(path, "abcd");
    EXPECT_FALSE(sourceUnchanged(touched));

    const SourceStamp grown = sourceStamp(path);
    QFile::remove(path);
    EXPECT_FALSE(sourceUnchanged(grown));
    EXPECT_TRUE(sourceUnchanged(sourceStamp(path)));

    writeFile(dir.filePath(QStringLiteral("one")), "x");
    writeFile(dir.filePath(QStringLiteral("two")), "y");
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("one")), link));
    const SourceStamp linked = sourceStamp(link);
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("two")), link));
    EXPECT_FALSE(sourceUnchanged(linked));
}
