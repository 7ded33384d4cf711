#include "viewer3d/models/ModelFileRead.h"
#include "ModelFileReadHookReset.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <stdexcept>
#include <string>

using namespace Vantrel3D;

namespace {
void writeReadFixture(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

std::string readOutcome(std::vector<SourceStamp>& stamps, const QString& path, std::uint64_t limit,
                        QByteArray* bytes = nullptr)
{
    try {
        const QByteArray read = readModelFile(stamps, path, limit);
        if (bytes)
            *bytes = read;
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "ok";
}

using Vantrel3DTest::HookReset;
} // namespace

TEST(ModelFileRead, Table)
{
    QTemporaryDir dir;
    writeReadFixture(dir.filePath(QStringLiteral("empty")), {});
    writeReadFixture(dir.filePath(QStringLiteral("ten")), "0123456789");
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
    struct Case {
        const char* file;
        std::uint64_t limit;
        const char* expected;
    } cases[] = {
        {"empty", 100, "Model input exceeds the file/buffer size limit."},
        {"ten", 10, "ok"},
        {"ten", 9, "Model input exceeds the file/buffer size limit."},
        {"missing", 100, "Cannot open model or buffer file."},
        {".", 100, "Cannot open model or buffer file."},
        // A FIFO would block the open for good.
        {"fifo", 100, "Cannot open model or buffer file."},
    };
    for (const Case& c : cases) {
        std::vector<SourceStamp> stamps;
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        QByteArray bytes;
        EXPECT_EQ(readOutcome(stamps, path, c.limit, &bytes), c.expected) << c.file;
        ASSERT_EQ(stamps.size(), 1u) << "the stamp is recorded before anything else";
        EXPECT_EQ(stamps[0], sourceStamp(path));
        if (std::string(c.expected) == "ok")
            EXPECT_EQ(bytes, "0123456789");
    }
}

TEST(ModelFileRead, FileGrowingDuringTheReadIsRefusedWithoutReadingItAll)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grow.bin"));
    writeReadFixture(path, QByteArray(1000, 'a'));
    HookReset reset;
    setModelFileReadHookForTesting([](const QString& p) {
        QFile file(p);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QByteArray(8 << 20, 'b'));
    });
    std::vector<SourceStamp> stamps;
    EXPECT_EQ(readOutcome(stamps, path, 2000), "Incomplete model file read.");
}

TEST(ModelFileRead, FileShrinkingDuringTheReadIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shrink.bin"));
    writeReadFixture(path, QByteArray(1000, 'a'));
    HookReset reset;
    setModelFileReadHookForTesting([](const QString& p) { QFile::resize(p, 10); });
    std::vector<SourceStamp> stamps;
    EXPECT_EQ(readOutcome(stamps, path, 2000), "Incomplete model file read.");
}
