#include "cloud/access/GeoParquetSource.h"

#include "support/cloud/CloudTestHelpers.h"
#include "support/cloud/FaultServer.h"
#include "support/cloud/NginxServer.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Vantrel::Cloud;
using namespace Vantrel::Cloud::Testing;

TEST(GeoParquetSource, MarkerTableAgainstNginx)
{
    NginxServer nginx;
    ASSERT_TRUE(nginx.isRunning()) << nginx.errorText().toStdString();
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool header;
        bool footer;
        bool readable;
        const char* diagnostic;
    } cases[] = {
        {"markers only", "PAR1PAR1", true, true, true, "GeoParquet is range-readable and has valid Parquet boundary markers."},
        {"realistic layout", "PAR1" + QByteArray(5000, 'd') + QByteArray("\x10\0\0\0", 4) + "PAR1", true, true, true,
         "GeoParquet is range-readable and has valid Parquet boundary markers."},
        {"truncated", "PAR1" + QByteArray(100, 'd'), true, false, false,
         "GeoParquet requires HTTP byte ranges and valid PAR1 header/footer markers."},
        {"not parquet", QByteArray(100, 'x'), false, false, false,
         "GeoParquet requires HTTP byte ranges and valid PAR1 header/footer markers."},
        {"seven bytes", "PAR1PAR", false, false, false, "Object is too small to be a Parquet file."},
    };
    GeoParquetSource source(memoryCache());
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".parquet");
        nginx.writeFile(name, c.bytes);
        const QUrl url(QString::fromLatin1(nginx.url("/" + name.toLatin1())));
        const GeoParquetProbeResult p = source.probe(url, {});
        EXPECT_EQ(p.url, url) << c.name;
        EXPECT_EQ(p.contentLength, c.bytes.size()) << c.name;
        EXPECT_TRUE(p.acceptsRanges) << c.name;
        EXPECT_FALSE(p.etag.isEmpty()) << c.name;
        EXPECT_EQ(p.headerValid, c.header) << c.name;
        EXPECT_EQ(p.footerValid, c.footer) << c.name;
        EXPECT_EQ(p.cloudReadable, c.readable) << c.name;
        EXPECT_EQ(p.diagnostic, QString::fromLatin1(c.diagnostic)) << c.name;
    }
    EXPECT_EQ(source.gdalVirtualPath(QUrl(QStringLiteral("https://h/a b.parquet"))), QStringLiteral("/vsicurl/https://h/a%20b.parquet"));
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { source.gdalVirtualPath(QUrl()); }), "Cloud object URL must use HTTP or HTTPS");
}

TEST(GeoParquetSource, RangeSupportComesFromTheHeadReplyOnly)
{
    const QByteArray object = "PAR1PAR1";
    FaultServer server([&](const ReceivedRequest& r) {
        if (r.path == "/no-length.parquet" && r.method == "HEAD")
            return ScriptedAnswer::ok(200, "OK", {}, QByteArray(), false);
        if (r.method == "HEAD")
            return ScriptedAnswer::ok(200, "OK", {"Content-Length: 8"}, QByteArray(), false);
        if (r.path == "/whole.parquet") // a 200-only server
            return ScriptedAnswer::ok(200, "OK", {}, object);
        const QByteArray range = r.headers.value("range").mid(6);
        const qint64 first = range.split('-').value(0).toLongLong();
        return ScriptedAnswer::ok(206, "Partial", {"Content-Range: bytes " + range + "/8"}, object.mid(first, 4));
    });
    GeoParquetSource source(memoryCache());
    const GeoParquetProbeResult p = source.probe(QUrl(QString::fromLatin1(server.url("/a.parquet"))), {});
    EXPECT_FALSE(p.acceptsRanges); // the 206 answers do not count
    EXPECT_TRUE(p.headerValid);
    EXPECT_TRUE(p.footerValid);
    EXPECT_FALSE(p.cloudReadable);

    const GeoParquetProbeResult unknown = source.probe(QUrl(QString::fromLatin1(server.url("/no-length.parquet"))), {});
    EXPECT_EQ(unknown.contentLength, -1);
    EXPECT_EQ(unknown.diagnostic, QStringLiteral("Object is too small to be a Parquet file."));

    EXPECT_EQ(messageOf<std::runtime_error>([&] { source.probe(QUrl(QString::fromLatin1(server.url("/whole.parquet"))), {}); }),
              "HTTP server ignored the byte-range request");
}
