#include "cloud/access/PmTilesHeader.h"
#include "cloud/access/PmTilesSource.h"

#include "support/cloud/CloudTestHelpers.h"
#include "support/cloud/FaultServer.h"
#include "support/cloud/NginxServer.h"
#include "support/cloud/PmTilesWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <stdexcept>

using namespace Vantrel::Cloud;
using namespace Vantrel::Cloud::Testing;

namespace {

const QByteArray Metadata = R"({"name":"test","vector_layers":[]})";

QByteArray archive(const PmTilesWriter::Options& options = {})
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    return PmTilesWriter::write({{0, QByteArray(300, 'a')}, {1, png + QByteArray(50, 'p')}, {3, QByteArray(70, 'c')}},
                                Metadata, options);
}

class PmTilesSourceTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::shared_ptr<CloudRangeCache> cache = memoryCache();
    PmTilesSource source{cache};

    QString writeLocal(const QString& name, const QByteArray& bytes) const
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }
};

} // namespace

TEST_F(PmTilesSourceTest, LocalHeaderTable)
{
    struct Case
    {
        const char* name;
        PmTilesWriter::Options options;
        bool valid;
        int version;
        const char* kind;
        bool sectionsFilled;
    };
    auto with = [](auto change) {
        PmTilesWriter::Options o;
        change(o);
        return o;
    };
    const Case cases[] = {
        {"valid vector", {}, true, 3, "vector", true},
        {"tile data one byte past the end", with([](auto& o) { o.tileDataLengthDelta = 1; }), false, 3, "vector", true},
        {"version 2", with([](auto& o) { o.version = 2; }), false, 2, "", false},
        {"bad magic", with([](auto& o) { o.magic = "PMTilez"; }), false, 3, "", false},
        {"zoom 10 > 3", with([](auto& o) { o.minimumZoom = 10; o.maximumZoom = 3; }), false, 3, "vector", true},
        {"tile type 0", with([](auto& o) { o.tileType = 0; }), true, 3, "unknown", true},
        {"tile type 5", with([](auto& o) { o.tileType = 5; }), true, 3, "raster", true},
        {"tile type 6", with([](auto& o) { o.tileType = 6; }), true, 3, "unknown", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = archive(c.options);
        const QString path = writeLocal(QString::fromLatin1(c.name) + QStringLiteral(".pmtiles"), bytes);
        const PmTilesProbeResult p = source.probe(path, {});
        EXPECT_FALSE(p.remote);
        EXPECT_TRUE(p.acceptsRanges);
        EXPECT_EQ(p.url, QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
        EXPECT_EQ(p.contentLength, bytes.size());
        EXPECT_EQ(p.contentType, QByteArray("application/vnd.pmtiles"));
        EXPECT_TRUE(p.etag.isEmpty());
        EXPECT_EQ(p.headerValid, c.valid);
        EXPECT_EQ(p.cloudReadable, c.valid);
        EXPECT_EQ(p.specificationVersion, c.version);
        EXPECT_EQ(p.tileKind, QString::fromLatin1(c.kind));
        EXPECT_EQ(p.rootDirectoryOffset, c.sectionsFilled ? 127u : 0u);
        EXPECT_EQ(p.tileDataLength != 0, c.sectionsFilled);
        if (c.valid)
            EXPECT_EQ(p.diagnostic, QStringLiteral("PMTiles v3 %1 archive is local range-readable; directory offsets are valid.")
                                        .arg(QString::fromLatin1(c.kind)));
        else
            EXPECT_EQ(p.diagnostic, QStringLiteral("PMTiles requires HTTP byte ranges and a valid v3 archive header."));
    }
}

TEST_F(PmTilesSourceTest, LocalFailures)
{
    const QString small = writeLocal(QStringLiteral("small.pmtiles"), archive().left(100));
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { source.probe(small, {}); }), "PMTiles local range is out of bounds");
    for (const QString& missing : {dir.path(), dir.filePath(QStringLiteral("none.pmtiles"))}) {
        EXPECT_EQ(messageOf<std::invalid_argument>([&] { source.probe(missing, {}); }), "PMTiles local archive does not exist");
        EXPECT_EQ(messageOf<std::invalid_argument>([&] { source.readRange(missing, 0, 1, {}); }),
                  "PMTiles local archive does not exist");
    }
    const QString path = writeLocal(QStringLiteral("a.pmtiles"), archive());
    const qint64 size = QFileInfo(path).size();
    const struct { qint64 offset; qint64 length; } bad[] = {{-1, 1}, {0, 0}, {size, 1}, {size - 1, 2}, {0, -5}};
    for (const auto& b : bad)
        EXPECT_EQ(messageOf<std::invalid_argument>([&] { source.readRange(path, b.offset, b.length, {}); }),
                  "PMTiles local range is out of bounds") << b.offset << "," << b.length;
}

TEST_F(PmTilesSourceTest, LocalRangeIsReadOnceThroughTheCache)
{
    const QByteArray bytes = archive();
    const QString path = writeLocal(QStringLiteral("a.pmtiles"), bytes);
    const CloudRangeResponse first = source.readRange(path, 10, 20, {});
    EXPECT_EQ(first.data, bytes.mid(10, 20));
    EXPECT_EQ(first.statusCode, 200);
    EXPECT_EQ(first.totalSize, bytes.size());
    EXPECT_FALSE(first.fromCache);
    writeLocal(QStringLiteral("a.pmtiles"), QByteArray(bytes.size(), 'z')); // the file changes
    const CloudRangeResponse second = source.readRange(path, 10, 20, {});
    EXPECT_TRUE(second.fromCache);
    EXPECT_EQ(second.data, bytes.mid(10, 20)); // served without touching the file
    EXPECT_EQ(source.cacheStatistics().memoryHits, 1);

    PmTilesSource moved(std::move(source));
    EXPECT_EQ(moved.cacheStatistics().memoryHits, 1);
    moved.rangeReader().setCache(nullptr);
    EXPECT_EQ(moved.cacheStatistics().memoryHits, 0);
}

TEST_F(PmTilesSourceTest, GdalPaths)
{
    EXPECT_EQ(source.gdalPath(QStringLiteral("https://example.com/a b.pmtiles")),
              QStringLiteral("/vsicurl/https://example.com/a%20b.pmtiles"));
    EXPECT_EQ(source.gdalPath(QStringLiteral("missing/x.pmtiles")), QDir::current().absoluteFilePath(QStringLiteral("missing/x.pmtiles")));
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { source.gdalVirtualPath(QUrl(QStringLiteral("s3://b/x.pmtiles"))); }),
              "Cloud object URL must use HTTP or HTTPS");
}

TEST(PmTilesSourceRemote, LocalAndNginxGiveTheSameProbeAndTiles)
{
    NginxServer nginx;
    ASSERT_TRUE(nginx.isRunning()) << nginx.errorText().toStdString();
    const QByteArray bytes = archive();
    const QString local = nginx.writeFile(QStringLiteral("tiles.pmtiles"), bytes);
    PmTilesSource source(memoryCache());
    const PmTilesProbeResult a = source.probe(local, {});
    const PmTilesProbeResult b = source.probe(QUrl(QString::fromLatin1(nginx.url("/tiles.pmtiles"))), {});
    EXPECT_TRUE(b.remote);
    EXPECT_FALSE(b.etag.isEmpty());
    EXPECT_EQ(b.diagnostic, QStringLiteral("PMTiles v3 vector archive is HTTP range-readable; directory offsets are valid."));
    EXPECT_EQ(a.contentLength, b.contentLength);
    EXPECT_EQ(a.acceptsRanges, b.acceptsRanges);
    EXPECT_EQ(a.headerValid, b.headerValid);
    EXPECT_EQ(a.cloudReadable, b.cloudReadable);
    EXPECT_EQ(a.specificationVersion, b.specificationVersion);
    EXPECT_EQ(a.rootDirectoryOffset, b.rootDirectoryOffset);
    EXPECT_EQ(a.rootDirectoryLength, b.rootDirectoryLength);
    EXPECT_EQ(a.metadataOffset, b.metadataOffset);
    EXPECT_EQ(a.metadataLength, b.metadataLength);
    EXPECT_EQ(a.tileDataOffset, b.tileDataOffset);
    EXPECT_EQ(a.tileDataLength, b.tileDataLength);
    EXPECT_EQ(a.minimumZoom, b.minimumZoom);
    EXPECT_EQ(a.maximumZoom, b.maximumZoom);
    EXPECT_EQ(a.tileType, b.tileType);
    EXPECT_EQ(a.tileKind, b.tileKind);

    // Header, root directory, then one tile, over HTTP.
    const QString url = QString::fromLatin1(nginx.url("/tiles.pmtiles"));
    const QByteArray header = source.readRange(url, 0, 127, {}).data;
    const QByteArray root = source.readRange(url, qint64(b.rootDirectoryOffset), qint64(b.rootDirectoryLength), {}).data;
    const auto tile = PmTilesWriter::find(header, root, 3);
    ASSERT_TRUE(tile.has_value());
    EXPECT_EQ(source.readRange(url, qint64(tile->offset), qint64(tile->length), {}).data, QByteArray(70, 'c'));
    EXPECT_EQ(source.readRange(url, 0, 127, {}).fromCache, true);
}

TEST(PmTilesSourceRemote, LengthAndRangeSupportFromTheRangeReply)
{
    const QByteArray bytes = archive();
    FaultServer server([&](const ReceivedRequest& r) {
        if (r.method == "HEAD") // no length, no Accept-Ranges
            return ScriptedAnswer::ok(200, "OK", {}, QByteArray(), false);
        return ScriptedAnswer::ok(206, "Partial", {"Content-Range: bytes 0-126/" + QByteArray::number(bytes.size())},
                                  bytes.left(127));
    });
    PmTilesSource source(memoryCache());
    const PmTilesProbeResult p = source.probe(QUrl(QString::fromLatin1(server.url("/a.pmtiles"))), {});
    EXPECT_EQ(p.contentLength, bytes.size());
    EXPECT_TRUE(p.acceptsRanges);
    EXPECT_TRUE(p.cloudReadable);
}

TEST(PmTilesHeaderParse, ShortInputAndLengthsNeverOverflow)
{
    PmTilesProbeResult r;
    PmTilesHeader::apply(archive().left(20), 1000, r);
    EXPECT_FALSE(r.headerValid);
    QByteArray header = archive().left(127);
    for (int at : {8, 16})
        qToLittleEndian(quint64(0xFFFFFFFFFFFFFFF0ull), header.data() + at);
    PmTilesProbeResult big;
    PmTilesHeader::apply(header, 1000, big);
    EXPECT_FALSE(big.headerValid);
    EXPECT_EQ(big.rootDirectoryOffset, 0xFFFFFFFFFFFFFFF0ull);
}
