#include "core/foundation/serialization/SavedFile.h"

#include "tests/support/TestFileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Vantrel::Core::Serialization::SavedFile;
using Vantrel::Testing::runBoolUnderFileSizeLimit;

namespace {

QByteArray savedFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void savedFilePut(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

TEST(SavedFile, WritesAndReplaces)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    EXPECT_TRUE(SavedFile::write(path, "first"));
    EXPECT_TRUE(SavedFile::write(path, "second"));
    EXPECT_EQ(savedFileBytes(path), "second");
    EXPECT_FALSE(SavedFile::write(dir.filePath(QStringLiteral("missing/a.txt")), "x"));

    QSaveFile unopened(path);
    EXPECT_FALSE(SavedFile::commit(unopened));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.txt")});
}

// Small writes stay in Qt's buffer until the final flush; a flush that cannot
// be written must fail the save and keep the old file.
TEST(SavedFile, FlushFailureKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    const QByteArray old(300, 'o');
    savedFilePut(path, old);

    const int buffered = runBoolUnderFileSizeLimit(1000, [&] {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return true; // counted as a wrong answer below
        for (int i = 0; i < 40; ++i)
            file.write(QByteArray(100, 'n'));
        return SavedFile::commit(file);
    });
    EXPECT_EQ(buffered, 0);
    EXPECT_EQ(runBoolUnderFileSizeLimit(1000, [&] { return SavedFile::write(path, QByteArray(64 * 1024, 'w')); }), 0);
    EXPECT_EQ(runBoolUnderFileSizeLimit(1000, [&] { return SavedFile::write(path, QByteArray(999, 'w')); }), 1);
    EXPECT_EQ(savedFileBytes(path), QByteArray(999, 'w'));
    savedFilePut(path, old);
    EXPECT_EQ(runBoolUnderFileSizeLimit(1000, [&] { return SavedFile::write(path, QByteArray(1001, 'w')); }), 0);
    EXPECT_EQ(savedFileBytes(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.txt")});
}
