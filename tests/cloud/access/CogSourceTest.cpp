#include "cloud/access/CogSource.h"
#include "cloud/access/CogTiffHeader.h"

#include "support/cloud/CloudTestHelpers.h"
#include "support/cloud/CogFixture.h"
#include "support/cloud/FaultServer.h"
#include "support/cloud/NginxServer.h"

#include "core/foundation/operations/OperationCancellationSource.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <QtEndian>

#include <atomic>
#include <limits>
#include <stdexcept>

using namespace Vantrel::Cloud;
using namespace Vantrel::Cloud::Testing;
using Vantrel::Core::Operations::OperationCancellationSource;
using Vantrel::Core::Operations::OperationProgress;

namespace {



QByteArray objectBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + i / 97) & 0xFF);
    return bytes;
}

void putNumber(QByteArray& bytes, int at, quint64 value, int width, bool little)
{
    for (int i = 0; i < width; ++i)
        bytes[at + (little ? i : width - 1 - i)] = char((value >> (8 * i)) & 0xFF);
}

QByteArray classic(const char* order, quint32 offset, quint16 version = 42)
{
    QByteArray h(16, '\0');
    h[0] = order[0];
    h[1] = order[1];
    const bool little = order[0] == 'I';
    putNumber(h, 2, version, 2, little);
    putNumber(h, 4, offset, 4, little);
    return h;
}

QByteArray big(const char* order, quint64 offset, quint16 offsetSize = 8, quint16 reserved = 0)
{
    QByteArray h = classic(order, 0, 43);
    const bool little = order[0] == 'I';
    putNumber(h, 4, offsetSize, 2, little);
    putNumber(h, 6, reserved, 2, little);
    putNumber(h, 8, offset, 8, little);
    return h;
}

// Serves 16-byte headers at /h/<name>; HEAD answers carry the length and range flag.
struct ProbeObject
{
    QByteArray header;
    qint64 contentLength; // -1: no Content-Length on HEAD
    bool ranges;
};

} // namespace

TEST(CogSourcePaths, GdalVirtualPathAndOptions)
{
    CogSource source(memoryCache());
    EXPECT_EQ(source.gdalVirtualPath(QUrl(QStringLiteral("https://example.com/my dir/a b.tif?x=1"))),
              QStringLiteral("/vsicurl/https://example.com/my%20dir/a%20b.tif?x=1"));
    for (const char* bad : {"ftp://example.com/a.tif", "", "relative/a.tif", "file:///tmp/a.tif"})
        EXPECT_EQ(messageOf<std::invalid_argument>([&] { source.gdalVirtualPath(QUrl(QString::fromLatin1(bad))); }),
                  "COG URL must use HTTP or HTTPS") << bad;
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { source.recommendedGdalOptions(0); }),
              "GDAL COG cache size must be positive");
    const QHash<QByteArray, QByteArray> options = source.recommendedGdalOptions(1);
    const QHash<QByteArray, QByteArray> expected{{"GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR"},
                                                 {"CPL_VSIL_CURL_ALLOWED_EXTENSIONS", ".tif,.tiff"},
                                                 {"VSI_CACHE", "FALSE"},
                                                 {"CPL_VSIL_CURL_CACHE_SIZE", "1"}};
    EXPECT_EQ(options, expected);
}

TEST(CogSourceHeader, HeaderParsing)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QByteArray order;
        bool bigTiff;
        qint64 offset;
        bool valid;
        bool nearStart;
        const char* rejection;
    } cases[] = {
        {"II offset 8", classic("II", 8), "II", false, 8, true, true, ""},
        {"MM offset 16385", classic("MM", 16385), "MM", false, 16385, true, false, ""},
        {"offset 16384", classic("II", 16384), "II", false, 16384, true, true, ""},
        {"offset 4", classic("II", 4), "II", false, 4, false, true, ""},
        {"GIF", QByteArray("GIF89a\0\0\0\0\0\0\0\0\0\0", 16), "", false, -1, false, false,
         "Not a TIFF stream: invalid byte-order marker."},
        {"version 44", classic("II", 8, 44), "II", false, -1, false, false, "Not a supported TIFF or BigTIFF stream."},
        {"MM BigTIFF offset size 4", big("MM", 16, 4), "MM", true, -1, false, false,
         "Not a supported TIFF or BigTIFF stream."},
        {"BigTIFF reserved", big("II", 16, 8, 1), "II", true, -1, false, false, "Not a supported TIFF or BigTIFF stream."},
        {"BigTIFF 16", big("II", 16), "II", true, 16, true, true, ""},
        {"BigTIFF 15", big("MM", 15), "MM", true, 15, false, true, ""},
        {"BigTIFF top bit", big("II", quint64(1) << 63), "II", true, -1, false, false, ""},
    };
    for (const Case& c : cases) {
        const CogTiffHeader h = CogTiffHeader::parse(c.bytes);
        EXPECT_EQ(h.byteOrder, c.order) << c.name;
        EXPECT_EQ(h.bigTiff, c.bigTiff) << c.name;
        EXPECT_EQ(h.firstIfdOffset, c.offset) << c.name;
        EXPECT_EQ(h.valid, c.valid) << c.name;
        EXPECT_EQ(h.nearStart, c.nearStart) << c.name;
        EXPECT_EQ(h.rejection, QString::fromLatin1(c.rejection)) << c.name;
    }
}

TEST(CogSourceProbe, ProbeVerdicts)
{
    const QHash<QByteArray, ProbeObject> objects{
        {"/h/near", {classic("II", 8), 1000, true}},
        {"/h/far", {classic("II", 16385), 100000, true}},
        {"/h/four", {classic("II", 4), 1000, true}},
        {"/h/beyond", {classic("II", 5000), 1000, true}},
        {"/h/unknown", {classic("II", 5000), -1, true}},
        {"/h/noranges", {classic("II", 8), 1000, false}},
        {"/h/gif", {QByteArray("GIF89a\0\0\0\0\0\0\0\0\0\0", 16), 1000, true}},
        {"/h/big-mm-4", {big("MM", 16, 4), 1000, true}},
        {"/h/big-top", {big("II", quint64(1) << 63), 1000, true}},
    };
    FaultServer server([&](const ReceivedRequest& r) {
        const ProbeObject o = objects.value(r.path);
        if (r.method == "HEAD") {
            QList<QByteArray> headers{"ETag: \"p\"", "Content-Type: image/tiff"};
            if (o.ranges)
                headers << "Accept-Ranges: bytes";
            if (o.contentLength >= 0)
                headers << "Content-Length: " + QByteArray::number(o.contentLength);
            return ScriptedAnswer::ok(200, "OK", headers, QByteArray(), false);
        }
        return ScriptedAnswer::ok(206, "Partial", {"Content-Range: bytes 0-15/1000"}, o.header);
    });
    struct Case
    {
        const char* path;
        bool valid;
        bool near;
        bool readable;
        const char* diagnostic;
    } cases[] = {
        {"/h/near", true, true, true, "TIFF is range-readable and its first IFD is near the start."},
        {"/h/far", true, false, true, "TIFF is range-readable, but its first IFD is not near the start; COG layout is unlikely."},
        {"/h/four", false, true, false, "TIFF header contains an invalid first IFD offset."},
        {"/h/beyond", true, true, false, "TIFF is range-readable and its first IFD is near the start."},
        {"/h/unknown", true, true, true, "TIFF is range-readable and its first IFD is near the start."},
        {"/h/noranges", true, true, false, "Server does not advertise HTTP byte-range support."},
        {"/h/gif", false, false, false, "Not a TIFF stream: invalid byte-order marker."},
        {"/h/big-mm-4", false, false, false, "Not a supported TIFF or BigTIFF stream."},
        {"/h/big-top", false, false, false, "TIFF header contains an invalid first IFD offset."},
    };
    CogSource source(memoryCache());
    for (const Case& c : cases) {
        const QUrl url(QString::fromLatin1(server.url(c.path)));
        const CogProbeResult p = source.probe(url, {});
        EXPECT_EQ(p.url, url) << c.path;
        EXPECT_EQ(p.tiffHeaderValid, c.valid) << c.path;
        EXPECT_EQ(p.firstIfdNearStart, c.near) << c.path;
        EXPECT_EQ(p.cloudReadable, c.readable) << c.path;
        EXPECT_EQ(p.diagnostic, QString::fromLatin1(c.diagnostic)) << c.path;
        EXPECT_EQ(p.etag, QByteArray("\"p\"")) << c.path;
        EXPECT_EQ(p.contentType, QByteArray("image/tiff")) << c.path;
        EXPECT_EQ(p.contentLength, objects.value(c.path).contentLength) << c.path;
    }
    const CogProbeResult gif = source.probe(QUrl(QString::fromLatin1(server.url("/h/gif"))), {});
    EXPECT_TRUE(gif.byteOrder.isEmpty());
    EXPECT_EQ(gif.firstIfdOffset, -1);
    const CogProbeResult bigTop = source.probe(QUrl(QString::fromLatin1(server.url("/h/big-top"))), {});
    EXPECT_TRUE(bigTop.bigTiff);
    EXPECT_EQ(bigTop.firstIfdOffset, -1);
}

namespace {

class CogViewportTest : public ::testing::Test
{
protected:
    NginxServer nginx;
    QByteArray content = objectBytes(20000);
    std::shared_ptr<CloudRangeCache> cache = memoryCache();
    CogSource source{cache};

    void SetUp() override
    {
        ASSERT_TRUE(nginx.isRunning()) << nginx.errorText().toStdString();
        nginx.writeFile(QStringLiteral("object.tif"), content);
    }
    CogViewportRequest request(QList<CogByteRange> ranges, qint64 gap = 4096) const
    {
        CogViewportRequest r;
        r.url = QUrl(QString::fromLatin1(nginx.url("/object.tif")));
        r.ranges = std::move(ranges);
        r.coalesceGapBytes = gap;
        return r;
    }
};

} // namespace

TEST_F(CogViewportTest, MergesRanges)
{
    struct Case
    {
        const char* name;
        QList<CogByteRange> ranges;
        qint64 gap;
        QList<CogByteRange> merged;
        qint64 requestedBytes;
    } cases[] = {
        {"overlap and hole", {{0, 10}, {5, 10}, {20, 5}}, 4096, {{0, 25}}, 25},
        {"gap 4096 bridged", {{0, 10}, {4106, 10}}, 4096, {{0, 4116}}, 20},
        {"gap 4097 apart", {{0, 10}, {4107, 10}}, 4096, {{0, 10}, {4107, 10}}, 20},
        {"gap 0 adjacent", {{0, 10}, {10, 5}}, 0, {{0, 15}}, 15},
        {"gap 0 apart", {{0, 10}, {11, 5}}, 0, {{0, 10}, {11, 5}}, 15},
        {"contained", {{0, 100}, {10, 5}}, 4096, {{0, 100}}, 105},
        {"descending", {{9000, 10}, {5000, 10}, {100, 10}}, 0, {{100, 10}, {5000, 10}, {9000, 10}}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cache->clear();
        const CogViewportResult r = source.readViewport(request(c.ranges, c.gap));
        ASSERT_EQ(r.responses.size(), c.merged.size());
        for (qsizetype i = 0; i < c.merged.size(); ++i) {
            EXPECT_EQ(r.responses[i].offset, c.merged[i].offset);
            EXPECT_EQ(r.responses[i].data, content.mid(c.merged[i].offset, c.merged[i].length));
        }
        EXPECT_EQ(r.requestedRanges, c.ranges.size());
        EXPECT_EQ(r.coalescedRanges, c.merged.size());
        EXPECT_EQ(r.requestedBytes, c.requestedBytes);
        EXPECT_EQ(r.cacheHits, 0);
    }
}

TEST_F(CogViewportTest, InvalidRequests)
{
    struct Case
    {
        const char* name;
        CogViewportRequest request;
        std::string message;
    };
    CogViewportRequest noUrl = request({{0, 10}});
    noUrl.url = QUrl(QStringLiteral("relative.tif"));
    CogViewportRequest noRanges = request({});
    CogViewportRequest negativeGap = request({{0, 10}}, -1);
    const Case cases[] = {
        {"relative url", noUrl, "COG viewport URL is invalid"},
        {"no ranges", noRanges, "COG viewport requires at least one byte range"},
        {"negative gap", negativeGap, "COG viewport coalesce gap cannot be negative"},
        {"zero length", request({{0, 10}, {5, 0}}), "COG viewport contains an invalid byte range"},
        {"negative offset", request({{-1, 10}}), "COG viewport contains an invalid byte range"},
        {"overflow", request({{std::numeric_limits<qint64>::max(), 1}}), "COG viewport contains an invalid byte range"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageOf<std::invalid_argument>([&] { source.readViewport(c.request); }), c.message) << c.name;
    EXPECT_TRUE(nginx.accessLog().isEmpty());
}

TEST_F(CogViewportTest, CancelledAndBudget)
{
    OperationCancellationSource cancelled;
    cancelled.cancel();
    CogViewportRequest r = request({{0, 60}, {100, 41}}, 0);
    int decisions = 0;
    int reports = 0;
    r.context.cancellationToken = cancelled.token();
    r.context.resourceDecisionCallback = [&](const auto&) { ++decisions; };
    r.context.progressCallback = [&](const OperationProgress&) { ++reports; };
    EXPECT_EQ(messageOf<std::runtime_error>([&] { source.readViewport(r); }), "COG viewport request cancelled");
    EXPECT_EQ(decisions, 2);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(nginx.accessLog().isEmpty());

    r.context = {};
    r.context.resourceBudget.maximumNetworkBytes = 100;
    const std::string refused = messageOf<std::runtime_error>([&] { source.readViewport(r); }); // plan 101
    EXPECT_EQ(refused.rfind("[resource_policy.network_bytes_exceeded] ", 0), 0u) << refused;
    EXPECT_TRUE(nginx.accessLog().isEmpty());
    r.ranges = {{0, 60}, {100, 40}};
    EXPECT_EQ(source.readViewport(r).bytesRead, 100);

    // Three huge overlapping ranges: the requested sum saturates, the plan is refused.
    r.ranges = {{0, qint64(1) << 62}, {0, qint64(1) << 62}, {0, qint64(1) << 62}};
    const std::string huge = messageOf<std::runtime_error>([&] { source.readViewport(r); });
    EXPECT_EQ(huge.rfind("[resource_policy.network_bytes_exceeded] ", 0), 0u) << huge;
}

TEST_F(CogViewportTest, ProgressReports)
{
    QList<OperationProgress> reports;
    CogViewportRequest r = request({{0, 10}, {10000, 10}}, 0);
    r.overviewLevel = 2;
    r.context.progressCallback = [&](const OperationProgress& p) { reports.append(p); };
    const CogViewportResult result = source.readViewport(r);
    EXPECT_EQ(result.overviewLevel, 2);
    ASSERT_EQ(reports.size(), 4);
    EXPECT_EQ(reports[0].message, QStringLiteral("Reading COG viewport"));
    EXPECT_EQ(reports[0].total, 20);
    EXPECT_EQ(reports[0].details.value(QStringLiteral("rangeCount")).toLongLong(), 2);
    EXPECT_EQ(reports[1].percent, 50);
    EXPECT_EQ(reports[2].percent, 99);
    EXPECT_EQ(reports[2].completed, 20);
    EXPECT_EQ(reports[3].percent, 100);
    EXPECT_EQ(reports[3].stage, Vantrel::Core::Operations::OperationStage::Completed);
    EXPECT_EQ(reports[3].message, QStringLiteral("COG viewport ready"));
    EXPECT_EQ(reports[3].details.value(QStringLiteral("coalescedRanges")).toInt(), 2);
    EXPECT_EQ(reports[3].details.value(QStringLiteral("overviewLevel")).toInt(), 2);
}

TEST(CogSourceVersions, ObjectChangedDuringTheViewportRead)
{
    std::atomic<int> version{1};
    const QByteArray v1 = objectBytes(20000);
    FaultServer server([&](const ReceivedRequest& r) {
        const QByteArray range = r.headers.value("range").mid(6);
        const qint64 first = range.split('-').value(0).toLongLong();
        const qint64 last = range.split('-').value(1).toLongLong();
        const int v = version.load();
        QByteArray body = v1.mid(first, last - first + 1);
        if (v > 1)
            body.fill('v');
        return ScriptedAnswer::ok(206, "Partial",
                                  {"ETag: \"v" + QByteArray::number(v) + '"',
                                   "Content-Range: bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + "/20000"},
                                  body);
    });
    const std::shared_ptr<CloudRangeCache> cache = memoryCache();
    CogSource source(cache);
    CogViewportRequest r;
    r.url = QUrl(QString::fromLatin1(server.url("/cog.tif")));
    r.coalesceGapBytes = 0;

    // A cached range with the old ETag next to a fresh one.
    r.ranges = {{0, 10}};
    source.readViewport(r);
    version = 2;
    r.ranges = {{0, 10}, {10000, 10}};
    EXPECT_EQ(messageOf<std::runtime_error>([&] { source.readViewport(r); }), "COG object changed during the viewport read");
    // Both ranges left the cache, so a retry reads one version.
    const CogViewportResult retry = source.readViewport(r);
    EXPECT_EQ(retry.cacheHits, 0);
    EXPECT_EQ(retry.responses[0].etag, QByteArray("\"v2\""));

    // The object changes between two merged ranges of one read.
    cache->clear();
    std::atomic<int> served{0};
    FaultServer changing([&](const ReceivedRequest& req) {
        const int n = served++;
        const QByteArray range = req.headers.value("range").mid(6);
        const QList<QByteArray> ends = range.split('-');
        const qint64 first = ends.value(0).toLongLong();
        const qint64 last = ends.value(1).toLongLong();
        return ScriptedAnswer::ok(206, "Partial",
                                  {"ETag: \"e" + QByteArray::number(n) + '"',
                                   "Content-Range: bytes " + ends.value(0) + '-' + ends.value(1) + "/20000"},
                                  QByteArray(last - first + 1, char('a' + n)));
    });
    r.url = QUrl(QString::fromLatin1(changing.url("/cog.tif")));
    EXPECT_EQ(messageOf<std::runtime_error>([&] { source.readViewport(r); }), "COG object changed during the viewport read");
    EXPECT_EQ(cache->statistics().memoryBytes, 0);
}

namespace {

class CogRealFileTest : public ::testing::Test
{
protected:
    static inline QTemporaryDir* folder = nullptr;
    static inline QString cog;
    static inline QString bigTiff;
    static inline QString striped;

    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        cog = CogFixture::makeCog(folder->path(), QStringLiteral("cog.tif"), 4096);
        bigTiff = CogFixture::makeCog(folder->path(), QStringLiteral("big.tif"), 1024, {QStringLiteral("BIGTIFF=YES")});
        striped = CogFixture::makeStriped(folder->path(), QStringLiteral("striped.tif"), 512);
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }

    NginxServer nginx;
    std::shared_ptr<CloudRangeCache> cache = memoryCache();
    CogSource source{cache};

    void SetUp() override
    {
        ASSERT_TRUE(nginx.isRunning()) << nginx.errorText().toStdString();
        ASSERT_FALSE(cog.isEmpty());
        ASSERT_FALSE(bigTiff.isEmpty());
        ASSERT_FALSE(striped.isEmpty());
        for (const QString& path : {cog, bigTiff, striped})
            nginx.writeFile(QFileInfo(path).fileName(), CogFixture::readFile(path));
    }
    QUrl url(const char* name) const { return QUrl(QString::fromLatin1(nginx.url(QByteArray("/") + name))); }
};

} // namespace

TEST_F(CogRealFileTest, ProbesRealFiles)
{
    const CogProbeResult p = source.probe(url("cog.tif"), {});
    EXPECT_TRUE(p.cloudReadable);
    EXPECT_TRUE(p.tiffHeaderValid);
    EXPECT_TRUE(p.firstIfdNearStart);
    EXPECT_FALSE(p.bigTiff);
    EXPECT_EQ(p.byteOrder, QByteArray("II"));
    EXPECT_EQ(p.contentLength, QFileInfo(cog).size());
    EXPECT_FALSE(p.etag.isEmpty());

    const CogProbeResult b = source.probe(url("big.tif"), {});
    EXPECT_TRUE(b.bigTiff);
    EXPECT_TRUE(b.cloudReadable);
    EXPECT_GE(b.firstIfdOffset, 16);

    const CogProbeResult s = source.probe(url("striped.tif"), {});
    EXPECT_TRUE(s.tiffHeaderValid);
    EXPECT_EQ(s.firstIfdOffset, qint64(quint32(qFromLittleEndian<quint32>(CogFixture::readFile(striped).constData() + 4))));
}

TEST_F(CogRealFileTest, ViewportBytesMatchTheFile)
{
    const QByteArray local = CogFixture::readFile(cog);
    for (int overview : {-1, 0}) {
        SCOPED_TRACE(overview);
        const QList<CogFixture::Block> blocks = CogFixture::blocks(cog, overview, 2, 2, 5, 5);
        ASSERT_EQ(blocks.size(), 16);
        CogViewportRequest r;
        r.url = url("cog.tif");
        r.overviewLevel = overview;
        for (const CogFixture::Block& b : blocks)
            r.ranges.append({b.offset, b.length});
        nginx.clearAccessLog();
        const CogViewportResult first = source.readViewport(r);
        EXPECT_EQ(first.requestedRanges, 16);
        EXPECT_LT(first.coalescedRanges, 16);
        EXPECT_EQ(nginx.accessLogAtLeast(first.coalescedRanges).size(), first.coalescedRanges);
        for (const CogFixture::Block& b : blocks) {
            bool found = false;
            for (const CloudRangeResponse& response : first.responses) {
                if (b.offset >= response.offset && b.offset + b.length <= response.offset + response.data.size()) {
                    EXPECT_EQ(response.data.mid(b.offset - response.offset, b.length), local.mid(b.offset, b.length));
                    found = true;
                }
            }
            EXPECT_TRUE(found) << b.offset;
        }
        const CogViewportResult second = source.readViewport(r);
        EXPECT_EQ(second.cacheHits, second.coalescedRanges);
        EXPECT_EQ(nginx.accessLogAtLeast(first.coalescedRanges).size(), first.coalescedRanges);
    }
}
