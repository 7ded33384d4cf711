#include "viewer3d/models/LazChunks.h"

#include "support/LasTestWriter.h"

#include <QFile>
#include <QTemporaryDir>

#include "ModelTestText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;
using Vantrel3DTest::outcome;
using VantrelTest::LasFixture;

namespace {

struct Written {
    QString laz;
    QString las;
};

Written writeBoth(const QTemporaryDir& dir, const LasFixture& f, const QString& name)
{
    Written w{dir.filePath(name + QStringLiteral(".laz")), dir.filePath(name + QStringLiteral(".las"))};
    EXPECT_TRUE(VantrelTest::writeLasFile(w.laz, f, true));
    EXPECT_TRUE(VantrelTest::writeLasFile(w.las, f, false));
    return w;
}

void patch(const QString& path, std::uint64_t offset, const void* bytes, int length)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(qint64(offset)));
    ASSERT_EQ(file.write(static_cast<const char*>(bytes), length), length);
}

class OpenLaz {
public:
    explicit OpenLaz(const QString& path) : file(path), facts(VantrelTest::readLasFileFacts(path))
    {
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    }
    LazChunks make(QByteArray record = {}, int extraLength = 0)
    {
        return LazChunks(file, facts.pointDataOffset, facts.pointCount, facts.format,
                         static_cast<std::uint16_t>(facts.recordLength + extraLength),
                         record.isNull() ? facts.laszipRecord : record, cancel);
    }
    QFile file;
    VantrelTest::LasFileFacts facts;
    std::atomic<bool> cancel{false};
};

} // namespace

TEST(LazChunksTest, EveryPointOfEveryFormatEqualsLaszipRecords)
{
    QTemporaryDir dir;
    for (int format : {0, 1, 2, 3, 6, 7, 8}) {
        for (std::uint32_t extra : {0u, 5u}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " extra " << extra);
            const LasFixture f{format, extra, 1300, 500, 3u + format};
            const Written w = writeBoth(dir, f, QStringLiteral("f%1e%2").arg(format).arg(extra));
            const std::vector<QByteArray> expected = VantrelTest::readRawRecords(w.las);
            ASSERT_EQ(expected.size(), 1300u);
            OpenLaz open(w.laz);
            LazChunks chunks = open.make();
            ASSERT_EQ(chunks.chunks.size(), 3u);
            EXPECT_EQ(chunks.extraBytes, extra);
            for (std::uint64_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(chunks.point(i), expected[i]) << "point " << i;
            EXPECT_EQ(chunks.chunkTableEnd, static_cast<std::uint64_t>(open.file.size()));
        }
    }
}

TEST(LazChunksTest, FixedChunksSplitTheLastOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.laz"));
    ASSERT_TRUE(VantrelTest::writeLasFile(path, LasFixture{0, 0, 250000, 100000, 9}, true));
    OpenLaz open(path);
    LazChunks chunks = open.make();
    ASSERT_EQ(chunks.chunks.size(), 3u);
    EXPECT_EQ(chunks.chunks[0].pointCount, 100000u);
    EXPECT_EQ(chunks.chunks[1].pointCount, 100000u);
    EXPECT_EQ(chunks.chunks[2].pointCount, 50000u);
    EXPECT_EQ(chunks.chunks[2].firstPoint, 200000u);
    EXPECT_EQ(chunks.chunks[1].offset, chunks.chunks[0].offset + chunks.chunks[0].byteSize);
    EXPECT_EQ(chunks.point(249999).size(), 20);
}

TEST(LazChunksTest, VariableChunksMatchLaszipRecords)
{
    QTemporaryDir dir;
    for (int format : {1, 7}) {
        const LasFixture f{format, 2, 1000, 0, 5};
        const QString laz = dir.filePath(QStringLiteral("v%1.laz").arg(format));
        const QString las = dir.filePath(QStringLiteral("v%1.las").arg(format));
        ASSERT_TRUE(VantrelTest::writeVariableChunkLaz(laz, f, {300, 50, 650}));
        ASSERT_TRUE(VantrelTest::writeLasFile(las, f, false));
        const std::vector<QByteArray> expected = VantrelTest::readRawRecords(las);
        OpenLaz open(laz);
        LazChunks chunks = open.make();
        ASSERT_EQ(chunks.chunks.size(), 3u);
        EXPECT_EQ(chunks.chunks[1].pointCount, 50u);
        EXPECT_EQ(chunks.chunks[2].firstPoint, 350u);
        for (std::uint64_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(chunks.point(i), expected[i]) << "format " << format << " point " << i;
    }
}

TEST(LazChunksTest, OrderedAccessWithinAChunk)
{
    QTemporaryDir dir;
    const Written w = writeBoth(dir, LasFixture{3, 0, 600, 300, 2}, QStringLiteral("o"));
    const std::vector<QByteArray> expected = VantrelTest::readRawRecords(w.las);
    OpenLaz open(w.laz);
    LazChunks chunks = open.make();
    EXPECT_EQ(chunks.point(10), expected[10]);
    const std::uint64_t decoded = chunks.decodedInChunk;
    EXPECT_EQ(chunks.point(10), expected[10]);
    EXPECT_EQ(chunks.decodedInChunk, decoded);
    EXPECT_EQ(outcome([&] { chunks.point(5); }), "LAZ preview indices must be ordered.");
    // Another chunk, then back: the first chunk is reloaded from its start.
    EXPECT_EQ(chunks.point(450), expected[450]);
    EXPECT_EQ(chunks.point(5), expected[5]);
    EXPECT_EQ(outcome([&] { chunks.point(600); }), "LAZ point index outside chunk.");
}

TEST(LazChunksTest, CopiesDecodeIndependently)
{
    QTemporaryDir dir;
    const Written w = writeBoth(dir, LasFixture{6, 0, 400, 400, 4}, QStringLiteral("c"));
    const std::vector<QByteArray> expected = VantrelTest::readRawRecords(w.las);
    OpenLaz open(w.laz);
    LazChunks original = open.make();
    EXPECT_EQ(original.point(0), expected[0]);
    LazChunks copy(original);
    EXPECT_EQ(copy.currentChunk, -1);
    for (std::uint64_t i = 1; i < 400; i += 2) {
        ASSERT_EQ(original.point(i), expected[i]);
        ASSERT_EQ(copy.point(i - 1), expected[i - 1]);
        ASSERT_EQ(copy.point(i), expected[i]);
    }
    LazChunks moved(std::move(copy));
    EXPECT_TRUE(copy.chunks.empty());
    EXPECT_EQ(moved.point(399), expected[399]);
}

TEST(LazChunksTest, LayeredChunkChecks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("l.laz"));
    ASSERT_TRUE(VantrelTest::writeLasFile(path, LasFixture{6, 0, 1000, 1000, 8}, true));
    std::uint64_t chunkOffset = 0;
    {
        OpenLaz open(path);
        chunkOffset = open.make().chunks[0].offset;
    }
    const std::uint64_t countAt = chunkOffset + 30;
    struct Case {
        std::uint64_t at;
        std::uint32_t value;
        const char* message;
    };
    const Case cases[] = {
        {countAt, 999, "LAZ layered chunk count mismatch."},
        {countAt + 4, 64u * 1024 * 1024 + 1, "LAZ layer exceeds 64 MiB"},
        {countAt + 8, 64u * 1024 * 1024, "Truncated LAZ layer"},
    };
    for (const Case& c : cases) {
        const QString copyPath = dir.filePath(QStringLiteral("patched.laz"));
        QFile::remove(copyPath);
        ASSERT_TRUE(QFile::copy(path, copyPath));
        patch(copyPath, c.at, &c.value, 4);
        OpenLaz open(copyPath);
        LazChunks chunks = open.make();
        EXPECT_EQ(outcome([&] { chunks.point(0); }), c.message);
    }
}

TEST(LazChunksTest, ExtraBytesLimitAndStreamingOffset)
{
    QTemporaryDir dir;
    const Written w = writeBoth(dir, LasFixture{1, 64, 100, 50, 6}, QStringLiteral("x"));
    const std::vector<QByteArray> expected = VantrelTest::readRawRecords(w.las);
    OpenLaz open(w.laz);
    LazChunks chunks = open.make();
    EXPECT_EQ(chunks.point(99), expected[99]);
    EXPECT_EQ(outcome([&] { open.make({}, 1); }),
              "LAZ preview supports at most 20 million source points and 64 extra bytes per point.");

    const std::int64_t streaming = -1;
    patch(w.laz, open.facts.pointDataOffset, &streaming, 8);
    OpenLaz reopened(w.laz);
    EXPECT_EQ(outcome([&] { reopened.make(); }),
              "Invalid LAZ chunk table offset (streaming offset -1 unsupported).");
}

TEST(LazChunksTest, LaszipRecordRefusals)
{
    QTemporaryDir dir;
    const Written w = writeBoth(dir, LasFixture{3, 0, 50, 50, 1}, QStringLiteral("r"));
    OpenLaz open(w.laz);
    const QByteArray good = open.facts.laszipRecord;
    auto with = [&](int at, std::uint16_t value) {
        QByteArray r = good;
        std::memcpy(r.data() + at, &value, 2);
        return r;
    };
    struct Case {
        QByteArray record;
        const char* message;
    };
    const Case cases[] = {
        {good.left(33), "Unsupported LAZ compressor/coder."},
        {with(2, 1), "Unsupported LAZ compressor/coder."},
        {with(0, 3), "Unsupported LAZ compressor/coder."},
        {with(32, 0), "Invalid LASzip item list."},
        {good + QByteArray(6, '\0'), "Invalid LASzip item list."},
        {with(32, 4) + QByteArray(6, '\0'), "LAZ items do not match point format."},
        {with(34 + 6 + 4, 1), "Unsupported LAZ item layout/version."},
        {with(12, 0) , "Invalid LAZ chunk size."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome([&] { open.make(c.record); }), c.message);
    QByteArray zeroChunk = good;
    std::memset(zeroChunk.data() + 12, 0, 4);
    EXPECT_EQ(outcome([&] { open.make(zeroChunk); }), "Invalid LAZ chunk size.");
}

TEST(LazChunksTest, CancelAndTruncatedFile)
{
    QTemporaryDir dir;
    const Written w = writeBoth(dir, LasFixture{0, 0, 300, 300, 1}, QStringLiteral("t"));
    {
        OpenLaz open(w.laz);
        LazChunks chunks = open.make();
        open.cancel = true;
        EXPECT_EQ(outcome([&] { chunks.point(0); }), "Point cloud load cancelled.");
        open.cancel = false;
        EXPECT_EQ(chunks.point(0).size(), 20);
    }
    QFile file(w.laz);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    file.resize(size - 4);
    file.close();
    OpenLaz open(w.laz);
    EXPECT_NE(outcome([&] { open.make(); }), "ok");
}
