#include "viewer3d/scene/CanonicalTerrainFile.h"

#include "TerrainTempFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

using Vantrel3D::CanonicalTerrainFile;
using Vantrel3D::writeCanonicalTerrainFile;

namespace {

std::string canonicalFileError(const QSize& size, const QList<float>& samples, const std::function<void()>& tick)
{
    try {
        writeCanonicalTerrainFile(size, samples, tick);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(CanonicalTerrainFile, TwoByTwoLatticeIsSixteenBytesInRowOrder)
{
    TerrainTempFolder temp;
    ASSERT_TRUE(temp.isValid());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const QList<float> samples{1.5f, -2.0f, nan, -9999.0f};
    int ticks = 0;
    const auto file = writeCanonicalTerrainFile(QSize(2, 2), samples, [&] { ++ticks; });
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size, QSize(2, 2));
    EXPECT_EQ(ticks, 3); // one per row and one after the flush

    const QFileInfo info(file->path);
    EXPECT_EQ(QFileInfo(info.absolutePath()).canonicalFilePath(), QFileInfo(temp.path()).canonicalFilePath());
    EXPECT_TRUE(QRegularExpression("^vantrel-terrain-.{6}\\.bin$").match(info.fileName()).hasMatch())
        << info.fileName().toStdString();
    // Created private to the user.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    QFile read(file->path);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    const QByteArray bytes = read.readAll();
    ASSERT_EQ(bytes.size(), 16);
    float back[4];
    std::memcpy(back, bytes.constData(), sizeof back);
    EXPECT_EQ(back[0], 1.5f);
    EXPECT_EQ(back[1], -2.0f);
    EXPECT_TRUE(std::isnan(back[2])); // missing heights are stored as they came
    EXPECT_EQ(back[3], -9999.0f);
}

TEST(CanonicalTerrainFile, SampleAtColumnAndRowLiesAtItsOffset)
{
    TerrainTempFolder temp;
    ASSERT_TRUE(temp.isValid());
    const int width = 7;
    const int height = 5;
    QList<float> samples;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            samples.append(float(r * 100 + c));
    const auto file = writeCanonicalTerrainFile(QSize(width, height), samples, {});
    QFile read(file->path);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.size(), width * height * 4);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            ASSERT_TRUE(read.seek((qint64(r) * width + c) * 4));
            float value = 0.0f;
            ASSERT_EQ(read.read(reinterpret_cast<char*>(&value), 4), 4);
            EXPECT_EQ(value, float(r * 100 + c));
        }
    }
}

TEST(CanonicalTerrainFile, BadLatticesAreRefusedBeforeAnyFileExists)
{
    TerrainTempFolder temp;
    ASSERT_TRUE(temp.isValid());
    struct Case {
        QSize size;
        int count;
    };
    const Case cases[] = {
        {QSize(1, 4), 4},   // one column
        {QSize(4, 1), 4},   // one row
        {QSize(3, 3), 8},   // one sample short
        {QSize(3, 3), 10},  // one sample over
        {QSize(0, 0), 0},
        {QSize(-2, -2), 4},
    };
    for (const Case& c : cases) {
        int ticks = 0;
        EXPECT_EQ(canonicalFileError(c.size, QList<float>(c.count, 1.0f), [&] { ++ticks; }),
                  "Invalid canonical terrain samples")
            << c.size.width() << "x" << c.size.height() << " with " << c.count;
        EXPECT_EQ(ticks, 0);
    }
    EXPECT_TRUE(temp.files().isEmpty());
}

TEST(CanonicalTerrainFile, CancelledWriteLeavesNoFile)
{
    TerrainTempFolder temp;
    ASSERT_TRUE(temp.isValid());
    const QList<float> samples(16 * 16, 3.0f);
    for (int cancelAt : {1, 2, 16, 17}) { // first row, second row, last row, after the flush
        int ticks = 0;
        const auto tick = [&] {
            if (++ticks == cancelAt)
                throw std::runtime_error("Loading cancelled");
        };
        EXPECT_EQ(canonicalFileError(QSize(16, 16), samples, tick), "Loading cancelled") << cancelAt;
        EXPECT_TRUE(temp.files().isEmpty()) << cancelAt;
    }
}

TEST(CanonicalTerrainFile, LastOwnerRemovesTheFile)
{
    TerrainTempFolder temp;
    ASSERT_TRUE(temp.isValid());
    auto file = writeCanonicalTerrainFile(QSize(2, 3), QList<float>(6, 0.0f), {});
    const QString path = file->path;
    ASSERT_TRUE(QFile::exists(path));
    std::shared_ptr<CanonicalTerrainFile> copy = file;
    file.reset();
    EXPECT_TRUE(QFile::exists(path)); // the copy keeps it
    copy.reset();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(temp.files().isEmpty());
}

TEST(CanonicalTerrainFile, EachWriteGetsAFreshFile)
{
    TerrainTempFolder temp;
    ASSERT_TRUE(temp.isValid());
    const auto first = writeCanonicalTerrainFile(QSize(2, 2), QList<float>(4, 1.0f), {});
    const auto second = writeCanonicalTerrainFile(QSize(2, 2), QList<float>(4, 2.0f), {});
    EXPECT_NE(first->path, second->path);
    EXPECT_EQ(temp.files().size(), 2);
}

TEST(CanonicalTerrainFile, UncreatableFileIsReported)
{
    TerrainTempFolder temp;
    ASSERT_TRUE(temp.isValid());
    // A regular file where the folder should be: refused even for root.
    const QString notAFolder = temp.path() + "/not-a-folder";
    QFile plain(notAFolder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    qputenv("TMPDIR", notAFolder.toLocal8Bit());
    EXPECT_EQ(canonicalFileError(QSize(2, 2), QList<float>(4, 0.0f), {}), "Cannot create canonical terrain file");
}
