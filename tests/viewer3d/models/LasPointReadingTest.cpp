#include "viewer3d/models/LasPointReading.h"

#include "viewer3d/models/LazChunks.h"

#include "support/LasTestWriter.h"
#include "DamagedLaz.h"
#include "ModelTestText.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace Vantrel3D;
using Vantrel3DTest::outcome;
using VantrelTest::LasFixture;

namespace {

template <typename T>
void put(QByteArray& b, qsizetype at, T value)
{
    std::memcpy(b.data() + at, &value, sizeof(T));
}

QByteArray vlr(const char* user, std::uint16_t record, const QByteArray& payload, std::uint16_t reserved = 0)
{
    QByteArray b(54, '\0');
    put(b, 0, reserved);
    std::memcpy(b.data() + 2, user, std::strlen(user));
    put(b, 18, record);
    put(b, 20, static_cast<std::uint16_t>(payload.size()));
    return b + payload;
}

QByteArray geoKeys(std::vector<std::array<std::uint16_t, 4>> keys)
{
    QByteArray b(8 + 8 * qsizetype(keys.size()), '\0');
    put<std::uint16_t>(b, 0, 1);
    put<std::uint16_t>(b, 6, static_cast<std::uint16_t>(keys.size()));
    for (std::size_t i = 0; i < keys.size(); ++i)
        for (int j = 0; j < 4; ++j)
            put<std::uint16_t>(b, 8 + 8 * qsizetype(i) + 2 * j, keys[i][j]);
    return b;
}

// An uncompressed LAS file written byte by byte: record i has X = i, Y = 2i,
// Z = 3i, intensity 100 + i, classification byte 0xE0 | (i % 32) (flags in the
// top bits for formats 0..3) and colour (i, 2i, 3i).
struct LasBytes {
    int minor = 2;
    int format = 0;
    std::uint32_t count = 10;
    std::vector<QByteArray> vlrs;

    QByteArray build() const
    {
        static const std::uint16_t lengths[] = {20, 28, 26, 34, 57, 63, 30, 36, 38};
        const std::uint16_t headerSize = minor == 4 ? 375 : minor == 3 ? 235 : 227;
        const std::uint16_t length = lengths[format];
        QByteArray b(headerSize, '\0');
        std::memcpy(b.data(), "LASF", 4);
        b[24] = 1;
        b[25] = char(minor);
        put(b, 94, headerSize);
        put<std::uint32_t>(b, 100, std::uint32_t(vlrs.size()));
        b[104] = char(format);
        put(b, 105, length);
        put<std::uint32_t>(b, 107, format >= 6 ? 0 : count);
        if (minor == 4)
            put<std::uint64_t>(b, 247, count);
        for (int a = 0; a < 3; ++a) {
            put(b, 131 + 8 * a, 0.5);
            put(b, 155 + 8 * a, 100.0 * (a + 1));
            put(b, 179 + 16 * a, 1000.0);
            put(b, 187 + 16 * a, 0.0);
        }
        for (const QByteArray& v : vlrs)
            b += v;
        if (minor == 0)
            b += QByteArray("\xDD\xCC", 2);
        put<std::uint32_t>(b, 96, std::uint32_t(b.size()));
        for (std::uint32_t i = 0; i < count; ++i) {
            QByteArray r(length, '\0');
            put<std::int32_t>(r, 0, std::int32_t(i));
            put<std::int32_t>(r, 4, std::int32_t(2 * i));
            put<std::int32_t>(r, 8, std::int32_t(3 * i));
            put<std::uint16_t>(r, 12, std::uint16_t(100 + i));
            r[format >= 6 ? 16 : 15] = char(0xE0 | (i % 32));
            const int rgb = format == 2 ? 20 : format == 3 ? 28 : format >= 7 ? 30 : -1;
            if (rgb >= 0)
                for (int c = 0; c < 3; ++c)
                    put<std::uint16_t>(r, rgb + 2 * c, std::uint16_t((c + 1) * i));
            b += r;
        }
        return b;
    }
};

std::string cutShort(std::uint64_t size, std::uint64_t described)
{
    return "Point cloud file is shorter than its header says: it has " + std::to_string(size)
        + " bytes, its header describes at least " + std::to_string(described)
        + "; it may be cut off or incompletely copied.";
}

class LasFiles {
public:
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("p.las"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    LasPointCloud read(const QString& path, std::uint32_t maxPoints = 250000, const CopcNodeSelector& select = {})
    {
        return readLasPoints(path, cancel, maxPoints, select);
    }
    // The read's error message, or "ok".
    std::string fails(const QByteArray& bytes, std::uint32_t maxPoints = 16)
    {
        const QString path = write(bytes);
        return outcome([&] { read(path, maxPoints); });
    }
    QTemporaryDir dir;
    std::atomic<bool> cancel{false};
};

} // namespace

TEST(LasPointReadingTest, HeaderAndVlrRefusals)
{
    LasFiles files;
    const QByteArray good = LasBytes{}.build();
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message;
    };
    auto patched = [](QByteArray b, qsizetype at, QByteArray with) {
        b.replace(at, with.size(), with);
        return b;
    };
    auto u16 = [](std::uint16_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    auto u32 = [](std::uint32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto f64 = [](double v) { return QByteArray(reinterpret_cast<const char*>(&v), 8); };
    LasBytes tooMany;
    tooMany.vlrs.assign(4097, vlr("x", 1, {}));
    LasBytes big;
    for (int i = 0; i < 65; ++i)
        big.vlrs.push_back(vlr("x", 1, QByteArray(65000, 'a')));
    LasBytes las10;
    las10.minor = 0;
    las10.vlrs = {vlr("x", 1, "ab", 0x1234)};
    LasBytes las10NoSig;
    las10NoSig.minor = 0;
    QByteArray las10Bad = LasBytes{0, 0, 10, {}}.build();
    las10Bad[227] = 0;
    LasBytes format6In13{3, 6, 10, {}};
    const std::vector<Case> cases = {
        {"short", good.left(200), "Invalid LAS header."},
        {"signature", patched(good, 0, "LASG"), "Invalid LAS header."},
        {"1.1", patched(good, 25, QByteArray(1, '\1')), "Supported LAS versions: 1.0 (uncompressed formats 0/1), 1.2, 1.3, 1.4."},
        {"2.2", patched(good, 24, QByteArray(1, '\2')), "Supported LAS versions: 1.0 (uncompressed formats 0/1), 1.2, 1.3, 1.4."},
        {"header 226", patched(good, 94, u16(226)), "Invalid LAS data offset/header size."},
        {"1.3 header 227", patched(LasBytes{3}.build(), 94, u16(227)), "Invalid LAS data offset/header size."},
        {"1.4 header 374", patched(LasBytes{4}.build(), 94, u16(374)), "Invalid LAS data offset/header size."},
        {"offset past file", patched(good, 96, u32(100000)), "Invalid LAS data offset/header size."},
        {"both flags", patched(good, 104, QByteArray(1, char(0xC0))), "Invalid LAS compression flags."},
        {"1.0 compressed", patched(LasBytes{0}.build(), 104, QByteArray(1, char(0x80))), "LAS 1.0 supports uncompressed point formats 0/1 only."},
        {"1.0 format 2", LasBytes{0, 2}.build(), "LAS 1.0 supports uncompressed point formats 0/1 only."},
        {"format 4", patched(good, 104, QByteArray(1, '\4')), "Unsupported LAS point format (waveform is not supported)."},
        {"format 5", patched(good, 104, QByteArray(1, '\5')), "Unsupported LAS point format (waveform is not supported)."},
        {"format 9", patched(good, 104, QByteArray(1, '\11')), "Unsupported LAS point format (waveform is not supported)."},
        {"format 6 in 1.3", format6In13.build(), "LAS formats 6..8 require LAS 1.4."},
        {"record 19", patched(good, 105, u16(19)), "Invalid or excessive LAS point record length."},
        {"record 1025", patched(good, 105, u16(1025)), "Invalid or excessive LAS point record length."},
        {"zero count", patched(good, 107, u32(0)), "Empty or truncated LAS point records."},
        {"truncated count", patched(good, 107, u32(11)), "Empty or truncated LAS point records."},
        {"scale 0", patched(good, 131, f64(0.0)), "Invalid LAS scale, offset or bounds."},
        {"offset NaN", patched(good, 163, f64(std::nan(""))), "Invalid LAS scale, offset or bounds."},
        {"max below min", patched(good, 211, f64(-1.0)), "Invalid LAS scale, offset or bounds."},
        {"4097 VLRs", tooMany.build(), "LAS VLR count exceeds limit."},
        {"VLR past point data", patched(LasBytes{2, 0, 10, {vlr("x", 1, "abc")}}.build(), 100, u32(2)), "Invalid LAS VLR bounds."},
        {"VLR payload past point data", patched(LasBytes{2, 0, 10, {vlr("x", 1, "abc")}}.build(), 227 + 20, u16(40)), "LAS metadata exceeds bounds/4 MiB limit."},
        {"4 MiB budget", big.build(), "LAS metadata exceeds bounds/4 MiB limit."},
        {"1.0 VLR signature", las10.build(), "Invalid LAS 1.0 VLR signature."},
        {"1.0 point start", las10Bad, "Invalid LAS 1.0 point start signature."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(files.fails(c.bytes), c.message) << c.name;
    QByteArray noSignature = LasBytes{0}.build();
    // Point data right after the header: no room for the signature.
    noSignature.remove(227, 2);
    put<std::uint32_t>(noSignature, 96, 227);
    EXPECT_EQ(files.fails(noSignature), "Missing LAS 1.0 point start signature.");
    EXPECT_EQ(files.fails(good, 0), "Point preview limit must be 1..250000.");
    EXPECT_EQ(files.fails(good, 250001), "Point preview limit must be 1..250000.");
    EXPECT_EQ(outcome([&] { files.read(files.dir.filePath(QStringLiteral("missing.las"))); }), "Cannot open point cloud.");
}

TEST(LasPointReadingTest, SamplingAndFields)
{
    LasFiles files;
    const LasPointCloud all = files.read(files.write(LasBytes{2, 3, 10, {}}.build()), 10);
    ASSERT_EQ(all.points.size(), 10u);
    for (std::uint64_t i = 0; i < 10; ++i) {
        const LasPoint& p = all.points[i];
        EXPECT_EQ(p.sourceIndex, i);
        EXPECT_DOUBLE_EQ(p.x, 0.5 * double(i) + 100.0);
        EXPECT_DOUBLE_EQ(p.z, 1.5 * double(i) + 300.0);
        EXPECT_EQ(p.intensity, 100 + i);
        EXPECT_EQ(p.classification, i % 32);
        EXPECT_EQ(p.blue, 3 * i);
    }
    EXPECT_TRUE(all.hasRgb);
    EXPECT_FALSE(all.compressed);
    EXPECT_EQ(all.crs.toStdString(), "CRS not supplied");
    EXPECT_EQ(all.selectedChunks, 0u);

    const LasPointCloud four = files.read(files.write(LasBytes{}.build()), 4);
    ASSERT_EQ(four.points.size(), 4u);
    const std::uint64_t expected[] = {0, 2, 5, 7};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(four.points[i].sourceIndex, expected[i]);
    EXPECT_EQ(four.points[1].red, 0u);

    // LAS 1.0 keeps the whole classification byte; 1.4 format 6 reads byte 16.
    const LasPointCloud old = files.read(files.write(LasBytes{0, 1, 3, {vlr("x", 1, "ab", 0xAABB)}}.build()));
    EXPECT_EQ(old.points[2].classification, 0xE2);
    const LasPointCloud f6 = files.read(files.write(LasBytes{4, 6, 5, {}}.build()));
    EXPECT_EQ(f6.points[3].classification, 0xE3);

    // LAS 1.4 with a zero 64-bit count uses the legacy count.
    QByteArray legacy = LasBytes{4, 1, 6, {}}.build();
    put<std::uint64_t>(legacy, 247, 0);
    put<std::uint32_t>(legacy, 107, 6);
    EXPECT_EQ(files.read(files.write(legacy)).points.size(), 6u);

    // 1e15 passes, anything larger fails.
    QByteArray edge = LasBytes{2, 0, 1, {}}.build();
    put(edge, 131, 1.0);
    put(edge, 155, 1e15);
    EXPECT_EQ(files.read(files.write(edge)).points[0].x, 1e15);
    put(edge, 155, 1.0000001e15);
    EXPECT_EQ(files.fails(edge), "LAS coordinate exceeds finite preview range.");
}

TEST(LasPointReadingTest, CrsRecords)
{
    LasFiles files;
    const QByteArray wkt = "PROJCS[\"test\"]\0junk";
    const QByteArray keys = geoKeys({{1024, 0, 1, 1}, {3072, 0, 1, 32633}});
    struct Case {
        std::vector<QByteArray> vlrs;
        const char* crs;
    };
    const Case cases[] = {
        {{vlr("LASF_Projection", 2112, QByteArray(wkt.constData(), wkt.size())), vlr("LASF_Projection", 34735, keys)}, "PROJCS[\"test\"]"},
        {{vlr("LASF_Projection", 34735, keys), vlr("LASF_Projection", 2112, QByteArray(wkt.constData(), wkt.size()))}, "PROJCS[\"test\"]"},
        {{vlr("LASF_Projection", 34735, keys)}, "EPSG:32633"},
        {{vlr("LASF_Projection", 34735, geoKeys({{2048, 0, 1, 4326}}))}, "EPSG:4326"},
        {{vlr("LASF_Projection", 34735, geoKeys({{4096, 0, 1, 5703}}))}, "GeoTIFF CRS metadata present; not resolved in preview"},
        {{}, "CRS not supplied"},
    };
    for (const Case& c : cases) {
        const LasPointCloud cloud = files.read(files.write(LasBytes{2, 0, 10, c.vlrs}.build()));
        EXPECT_EQ(cloud.crs.toStdString(), c.crs);
    }
}

TEST(LasPointReadingTest, CompressedSamplesEqualLaszipRecords)
{
    QTemporaryDir dir;
    std::atomic<bool> cancel{false};
    for (int format : {0, 1, 2, 3, 6, 7, 8}) {
        const LasFixture f{format, 0, 2000, 700, 21u + format};
        const QString laz = dir.filePath(QStringLiteral("s%1.laz").arg(format));
        const QString las = dir.filePath(QStringLiteral("s%1.las").arg(format));
        ASSERT_TRUE(VantrelTest::writeLasFile(laz, f, true));
        ASSERT_TRUE(VantrelTest::writeLasFile(las, f, false));
        const LasPointCloud a = readLasPoints(laz, cancel, 333, {});
        const LasPointCloud b = readLasPoints(las, cancel, 333, {});
        EXPECT_TRUE(a.compressed);
        ASSERT_EQ(a.points.size(), 333u);
        ASSERT_EQ(b.points.size(), 333u);
        const std::vector<QByteArray> raw = VantrelTest::readRawRecords(las);
        for (std::size_t i = 0; i < a.points.size(); ++i) {
            const LasPoint& p = a.points[i];
            // Field by field: the padding after classification is not part of the record.
            const LasPoint& q = b.points[i];
            ASSERT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z && p.intensity == q.intensity && p.red == q.red
                        && p.green == q.green && p.blue == q.blue && p.classification == q.classification
                        && p.sourceIndex == q.sourceIndex)
                << "format " << format << " point " << i;
            const QByteArray& r = raw[p.sourceIndex];
            std::int32_t x = 0;
            std::memcpy(&x, r.constData(), 4);
            EXPECT_DOUBLE_EQ(p.x, x * 0.01 + 500000.0);
            const std::uint8_t cls = format >= 6 ? std::uint8_t(r[16]) : std::uint8_t(r[15]) & 31;
            EXPECT_EQ(p.classification, cls);
        }
        EXPECT_EQ(outcome([&] { readLasPoints(laz, cancel, 10, [](const LasPointCloud&) { return std::vector<std::uint64_t>{}; }); }),
                  "Camera LOD requires COPC.");
    }
}

// Chunk bytes damaged with the file's sizes and offsets left consistent: the
// read is refused naming the file, the chunk and the cause, whatever LASzip
// meets in the bytes.
TEST(LasPointReadingTest, DamagedChunksAreRefusedNamingFileAndChunk)
{
    using Vantrel3DTest::LazDamage;
    QTemporaryDir dir;
    const std::atomic<bool> cancel{false};
    struct Case {
        int format;
        std::uint32_t extra;
        LazDamage damage;
        const char* cause;
    };
    const char* corrupt = "Corrupt LAZ point data.";
    const char* layer = "Truncated LAZ layer";
    // LAZ carries no checksum: noise in a point-wise chunk may decode to
    // other points (nullptr: read without a failure).
    const Case cases[] = {
        {1, 0, LazDamage::CodedOnes, corrupt},
        {1, 2, LazDamage::CodedNoise, nullptr},
        {3, 0, LazDamage::CodedOnes, corrupt},
        {3, 0, LazDamage::CodedNoise, nullptr},
        {6, 0, LazDamage::CodedOnes, corrupt},
        {6, 0, LazDamage::CodedNoise, layer},
        {6, 0, LazDamage::SwappedLayers, layer},
        {6, 0, LazDamage::OversizedLayer, layer},
        {7, 0, LazDamage::CodedOnes, corrupt},
        {7, 3, LazDamage::CodedNoise, layer},
        {7, 0, LazDamage::SwappedLayers, layer},
        {8, 0, LazDamage::CodedOnes, corrupt},
        {8, 2, LazDamage::CodedNoise, corrupt},
        {8, 0, LazDamage::SwappedLayers, layer},
        {8, 0, LazDamage::OversizedLayer, layer},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("damaged%1.laz").arg(n++));
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(VantrelTest::writeLasFile(path, LasFixture{c.format, c.extra, 60, 20, 7u + c.format}, true));
        ASSERT_TRUE(Vantrel3DTest::damageLazChunk(path, 1, c.damage));
        const std::string expected = c.cause ? "Damaged LAZ chunk 1 in " + QFileInfo(path).absoluteFilePath().toStdString()
                                                   + ": " + c.cause
                                             : std::string("ok");
        EXPECT_EQ(outcome([&] { readLasPoints(path, cancel, 250000, {}); }), expected);
    }
}

// The chunk table's coded bytes damaged (0xFF, also over bytes appended to
// the file, which drives LASzip's decoder beyond its interval) or cut short
// by a larger chunk count.
TEST(LasPointReadingTest, DamagedChunkTablesAreRefusedNamingFile)
{
    QTemporaryDir dir;
    const std::atomic<bool> cancel{false};
    struct Case {
        int format;
        bool ones;
        std::uint32_t addedChunks;
        qint64 appended;
        const char* cause;
    };
    const Case cases[] = {
        {1, true, 0, 0, "Invalid/excessive LAZ chunk range or point count."},
        {6, true, 0, 0, "Invalid/excessive LAZ chunk range or point count."},
        {7, true, 997, 4096, "Corrupt LAZ chunk table."},
        {3, true, 997, 4096, "Corrupt LAZ chunk table."},
        {8, false, 1, 0, "Truncated LAZ chunk table."},
        {3, false, 5, 0, "Truncated LAZ chunk table."},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("table%1.laz").arg(n++));
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(VantrelTest::writeLasFile(path, LasFixture{c.format, 0, 60, 20, 3u + c.format}, true));
        const VantrelTest::LasFileFacts facts = VantrelTest::readLasFileFacts(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(qint64(facts.pointDataOffset)));
        std::int64_t table = 0;
        ASSERT_EQ(file.read(reinterpret_cast<char*>(&table), 8), 8);
        ASSERT_TRUE(file.seek(table + 4));
        std::uint32_t count = 0;
        ASSERT_EQ(file.read(reinterpret_cast<char*>(&count), 4), 4);
        count += c.addedChunks;
        ASSERT_TRUE(file.seek(table + 4));
        ASSERT_EQ(file.write(reinterpret_cast<const char*>(&count), 4), 4);
        if (c.ones) {
            const qint64 length = file.size() - table - 8 + c.appended;
            ASSERT_EQ(file.write(QByteArray(length, char(0xFF))), length);
        }
        file.close();
        EXPECT_EQ(outcome([&] { readLasPoints(path, cancel, 250000, {}); }),
                  "Cannot read LAZ chunks of " + QFileInfo(path).absoluteFilePath().toStdString() + ": " + c.cause);
    }
}

TEST(LasPointReadingTest, CopcNodeChoice)
{
    QTemporaryDir dir;
    std::atomic<bool> cancel{false};
    const QString path = dir.filePath(QStringLiteral("four.copc.laz"));
    const std::vector<std::uint64_t> offsets = VantrelTest::writeCopcFile(
        path, LasFixture{6, 0, 4000, 0, 2}, {{0, 0, 0, 0, 1000}, {1, 0, 0, 0, 1000}, {1, 1, 0, 0, 1000}, {1, 1, 1, 1, 1000}});
    ASSERT_EQ(offsets.size(), 4u);
    const LasPointCloud cloud = readLasPoints(path, cancel, 100, {});
    EXPECT_TRUE(cloud.copc);
    EXPECT_EQ(cloud.copcNodes.size(), 4u);
    EXPECT_EQ(cloud.selectedChunks, 4u);
    EXPECT_EQ(cloud.selectedSourcePoints, 4000u);
    EXPECT_DOUBLE_EQ(cloud.copcHalfSize, 8192.0);
    ASSERT_EQ(cloud.points.size(), 100u);
    for (std::size_t i = 0; i < 100; ++i)
        EXPECT_EQ(cloud.points[i].sourceIndex, (i / 25) * 1000 + (i % 25) * 40);

    // More chunks than maxPoints: one point from each of the first ones.
    const LasPointCloud two = readLasPoints(path, cancel, 2, {});
    ASSERT_EQ(two.points.size(), 2u);
    EXPECT_EQ(two.points[1].sourceIndex, 1000u);

    auto select = [](std::vector<std::uint64_t> chosen) {
        return [chosen](const LasPointCloud& c) {
            EXPECT_TRUE(c.points.empty());
            EXPECT_EQ(c.copcNodes.size(), 4u);
            return chosen;
        };
    };
    const LasPointCloud one = readLasPoints(path, cancel, 50, select({offsets[2]}));
    EXPECT_EQ(one.selectedChunks, 1u);
    EXPECT_EQ(one.points.front().sourceIndex, 2000u);
    EXPECT_EQ(one.points.size(), 50u);
    EXPECT_EQ(outcome([&] { readLasPoints(path, cancel, 50, select({offsets[1], offsets[1]})); }),
              "Duplicate COPC node selection.");
    EXPECT_EQ(outcome([&] { readLasPoints(path, cancel, 50, select({offsets[1] + 1})); }),
              "Unknown COPC chunk selection.");
    EXPECT_EQ(outcome([&] { readLasPoints(path, cancel, 50, select(std::vector<std::uint64_t>(257, 1))); }),
              "COPC selection exceeds 256 nodes.");
    // Cancelling after the hierarchy is read is noticed by the decode loop.
    std::atomic<bool> late{false};
    EXPECT_EQ(outcome([&] {
                  readLasPoints(path, late, 50, [&](const LasPointCloud&) {
                      late = true;
                      return std::vector<std::uint64_t>{offsets[0]};
                  });
              }),
              "Point cloud load cancelled.");

    // The COPC info record must be the first VLR: swap it behind the LASzip one.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const QByteArray copc = bytes.mid(375, 214);
    std::uint16_t laszipLength = 0;
    std::memcpy(&laszipLength, bytes.constData() + 375 + 214 + 20, 2);
    const QByteArray laszip = bytes.mid(375 + 214, 54 + laszipLength);
    bytes.replace(375, copc.size() + laszip.size(), laszip + copc);
    file.seek(0);
    file.write(bytes);
    file.close();
    EXPECT_EQ(outcome([&] { readLasPoints(path, cancel, 50, {}); }), "Invalid COPC info placement/format.");
}

TEST(LasPointReadingTest, CopcDefaultWalkStopsAtFirstNodeThatDoesNotFit)
{
    QTemporaryDir dir;
    std::atomic<bool> cancel{false};
    const QString path = dir.filePath(QStringLiteral("budget.copc.laz"));
    // Levels 0 and 1 fill all but 10 of the 2,000,000 points; the next level-1
    // node (20 points) does not fit, the level-2 node after it (5) would. The
    // large nodes only claim their counts; one point of the first is read.
    const std::vector<std::uint64_t> offsets = VantrelTest::writeCopcFile(
        path, LasFixture{6, 0, 0, 0, 3},
        {{0, 0, 0, 0, 10, 999990}, {1, 0, 0, 0, 10, 1000000}, {1, 1, 0, 0, 20}, {2, 0, 0, 0, 5}});
    ASSERT_EQ(offsets.size(), 4u);
    const LasPointCloud cloud = readLasPoints(path, cancel, 1, {});
    ASSERT_EQ(cloud.points.size(), 1u);
    EXPECT_EQ(cloud.selectedChunks, 2u);
    EXPECT_EQ(cloud.selectedSourcePoints, 1999990u);
}

TEST(LasPointReadingTest, ChangedFileAndCancellation)
{
    LasFiles files;
    const QString path = files.write(LasBytes{2, 0, 600, {}}.build());
    setLasPointsDecodedHook([&] {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    });
    EXPECT_EQ(outcome([&] { files.read(path); }), "Point cloud changed while reading.");
    setLasPointsDecodedHook({});
    files.cancel = true;
    EXPECT_EQ(outcome([&] { files.read(path); }), "Point cloud load cancelled.");
}

TEST(LasPointReadingTest, EvlrChecks)
{
    LasFiles files;
    const QByteArray base = LasBytes{4, 6, 10, {}}.build();
    auto withEvlr = [&](std::uint64_t start, std::uint32_t count, std::uint64_t length) {
        QByteArray b = base;
        QByteArray evlr(60, '\0');
        std::memcpy(evlr.data() + 2, "x", 1);
        put(evlr, 20, length);
        b += evlr;
        put(b, 235, start);
        put(b, 243, count);
        return b;
    };
    const std::uint64_t end = std::uint64_t(base.size());
    EXPECT_EQ(files.fails(withEvlr(end, 1, 0)), "ok");
    EXPECT_EQ(files.fails(withEvlr(end - 1, 1, 0)), "EVLR overlaps point records.");
    EXPECT_EQ(files.fails(withEvlr(end, 4097, 0)), "LAS EVLR count exceeds limit.");
    // EVLRs the file ends before: the file is shorter than its header says.
    const std::uint64_t size = end + 60;
    EXPECT_EQ(files.fails(withEvlr(end + 100, 1, 0)), cutShort(size, end + 160));
    EXPECT_EQ(files.fails(withEvlr(end, 2, 0)), cutShort(size, end + 120));
    EXPECT_EQ(files.fails(withEvlr(end, 1, 1)), cutShort(size, end + 61));
    EXPECT_EQ(files.fails(withEvlr(end, 1, 4194305)), "LAS metadata exceeds bounds/4 MiB limit.");

    // Compressed: an EVLR that starts one byte before the end of the chunk
    // table (its header otherwise valid) overlaps the table.
    const QString laz = files.dir.filePath(QStringLiteral("e.laz"));
    ASSERT_TRUE(VantrelTest::writeLasFile(laz, LasFixture{6, 0, 100, 50, 4}, true));
    QFile file(laz);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    const std::uint64_t tableEnd = std::uint64_t(bytes.size());
    bytes += QByteArray(59, '\0');
    put<std::uint64_t>(bytes, 235, tableEnd - 1);
    put<std::uint32_t>(bytes, 243, 1);
    EXPECT_EQ(files.fails(bytes), "EVLR overlaps compressed points/chunk table.");
    put<std::uint64_t>(bytes, 235, 0);
    EXPECT_EQ(files.fails(bytes), "EVLR overlaps point records.");
}

// A LAZ or COPC file cut short (half a download, the last bytes missing)
// says that it is shorter than its header says, and by how much.
TEST(LasPointReadingTest, CutFilesAreSaidShorterThanTheirHeader)
{
    LasFiles files;
    const QString laz = files.dir.filePath(QStringLiteral("whole.laz"));
    ASSERT_TRUE(VantrelTest::writeLasFile(laz, LasFixture{3, 0, 3000, 500, 4}, true));
    const QString copc = files.dir.filePath(QStringLiteral("whole.copc.laz"));
    ASSERT_EQ(VantrelTest::writeCopcFile(copc, LasFixture{6, 0, 2000, 0, 2}, {{0, 0, 0, 0, 1000}, {1, 0, 0, 0, 1000}})
                  .size(),
              2u);
    auto bytesOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray lazBytes = bytesOf(laz);
    const QByteArray copcBytes = bytesOf(copc);
    ASSERT_FALSE(lazBytes.isEmpty());
    ASSERT_FALSE(copcBytes.isEmpty());
    std::uint32_t pointData = 0;
    std::memcpy(&pointData, lazBytes.constData() + 96, 4);
    std::int64_t table = 0;
    std::memcpy(&table, lazBytes.constData() + pointData, 8);
    std::uint64_t evlr = 0;
    std::memcpy(&evlr, copcBytes.constData() + 235, 8);
    const QString named = QStringLiteral("Cannot read LAZ chunks of %1: ").arg(files.dir.filePath(QStringLiteral("p.las")));

    struct Case {
        const char* name;
        QByteArray bytes;
        std::string message;
    };
    const qsizetype lazHalf = lazBytes.size() / 2, copcHalf = copcBytes.size() / 2;
    const std::uint64_t copcSize = std::uint64_t(copcBytes.size());
    const Case cases[] = {
        {"LAZ cut in half", lazBytes.left(lazHalf),
         named.toStdString() + cutShort(std::uint64_t(lazHalf), std::uint64_t(table) + 8)},
        {"LAZ without its chunk table", lazBytes.left(qsizetype(table) + 4),
         named.toStdString() + cutShort(std::uint64_t(table) + 4, std::uint64_t(table) + 8)},
        {"COPC cut in half", copcBytes.left(copcHalf), cutShort(std::uint64_t(copcHalf), evlr + 60)},
        {"COPC without its last bytes", copcBytes.left(copcBytes.size() - 8), cutShort(copcSize - 8, copcSize)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(files.fails(c.bytes), c.message) << c.name;
    // The whole files read.
    EXPECT_EQ(files.fails(lazBytes), "ok");
    EXPECT_EQ(files.fails(copcBytes), "ok");
}
