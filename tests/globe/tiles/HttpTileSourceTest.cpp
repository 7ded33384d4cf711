#include "globe/tiles/RuntimeLog.h"
#include "globe/tiles/HttpTileSource.h"
#include "globe/tiles/Terrarium.h"

#include "support/LercTestWriter.h"
#include "LoopbackHttpServer.h"
#include "support/EventWait.h"
#include "support/QuantizedMeshTestWriter.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <mutex>

// A named namespace keeps these using-declarations away from the prototype
// tests compiled in the same unit.
namespace httpTileSourceTest {
namespace {

using Vantrel3D::GlobeRuntime::DecodedTile;
using Vantrel3D::GlobeRuntime::HttpTileSource;
using Vantrel3D::GlobeRuntime::TileKey;

// Runs the event loop until done() (or until `timeoutMs` passed, when given).
bool httpTileSourceTestWait(const std::function<bool()>& done, int timeoutMs = Vantrel::Support::noTimeLimit)
{
    return Vantrel::Support::waitInEventLoop(done, timeoutMs);
}

QByteArray httpTileSourceTestImage(int size, const char* format, QColor colour = QColor(10, 200, 30))
{
    QImage image(size, size, QImage::Format_RGBA8888);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Elevation pixels (128, 0, 0) = 0 m everywhere but (0, 0, 0) = -32768 m at the top left.
QByteArray httpTileSourceTestTerrarium()
{
    QImage image(256, 256, QImage::Format_RGBA8888);
    image.fill(QColor(128, 0, 0));
    image.setPixelColor(0, 0, QColor(0, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Serves the tile kinds of these tests by the path's first segment.
class HttpTileSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Vantrel3D::GlobeRuntime::setRuntimeLogSink([this](const QString& line) { logLines.append(line); });
        ASSERT_TRUE(cacheDir.isValid());
    }

    void TearDown() override { Vantrel3D::GlobeRuntime::setRuntimeLogSink({}); }

    // Spelled out rather than through QUrl, which would re-encode the markers.
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:") + QString::number(server.port()) + path;
    }

    QStringList paths() const
    {
        std::lock_guard lock(pathMutex);
        return seenPaths;
    }

    bool logged(const QString& text) const
    {
        for (const QString& line : logLines)
            if (line.contains(text))
                return true;
        return false;
    }

    static bool serve(HttpTileSourceTest* self, const QByteArray& path, QTcpSocket& socket)
    {
        {
            std::lock_guard lock(self->pathMutex);
            self->seenPaths.append(QString::fromLatin1(path));
        }
        const QByteArray kind = path.split('/').value(1);
        const QByteArray cacheable = "Cache-Control: max-age=86400\r\n";
        if (kind == "png256" || kind == "t" || kind == "p")
            LoopbackHttpServer::reply(socket, 200, httpTileSourceTestImage(256, "PNG"), "Content-Type: image/png\r\n" + cacheable);
        else if (kind == "jpeg256")
            LoopbackHttpServer::reply(socket, 200, httpTileSourceTestImage(256, "JPEG"), "Content-Type: image/jpeg\r\n");
        else if (kind == "png512")
            LoopbackHttpServer::reply(socket, 200, httpTileSourceTestImage(512, "PNG"), "Content-Type: image/png\r\n");
        else if (kind.startsWith("s") && kind != "stall")
            LoopbackHttpServer::reply(socket, kind.mid(1).toInt(), "no");
        else if (kind == "garbage")
            LoopbackHttpServer::reply(socket, 200, QByteArray(5000, 'g'), "Content-Type: image/png\r\n");
        else if (kind == "gzip")
            LoopbackHttpServer::reply(socket, 200,
                QuantizedMeshTestWriter::gzip(httpTileSourceTestImage(256, "PNG", QColor(1, 2, 3))),
                "Content-Type: image/png\r\nContent-Encoding: gzip\r\n");
        else if (kind == "terrarium")
            LoopbackHttpServer::reply(socket, 200, httpTileSourceTestTerrarium(), "Content-Type: image/png\r\n");
        else if (kind == "lerc")
            LoopbackHttpServer::reply(socket, 200,
                LercTestWriter::encode(LercTestWriter::grid(256, 256, [](int, int) { return 100.0; })));
        else if (kind == "big")
            serveBig(self, socket);
        else if (kind == "trickle") {
            // One byte a second of a body that never ends: never silent long
            // enough for the transfer timeout.
            socket.write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 1000000\r\n\r\n");
            auto* drip = new QTimer(&socket);
            QObject::connect(drip, &QTimer::timeout, &socket, [&socket] { socket.write("x"); });
            drip->start(1000);
            QObject::connect(&socket, &QTcpSocket::disconnected, &socket, &QObject::deleteLater);
            return false;
        } else if (kind == "stall") {
            // A silent peer; its socket goes once the client gives up.
            QObject::connect(&socket, &QTcpSocket::disconnected, &socket, &QObject::deleteLater);
            return false;
        } else
            LoopbackHttpServer::reply(socket, 404, "no");
        return true;
    }

    // 9 MiB without a length: 8 MiB and a bit, then a pause for the client
    // to give up, then the rest if the client is still there.
    static void serveBig(HttpTileSourceTest* self, QTcpSocket& socket)
    {
        socket.write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: image/png\r\n\r\n");
        const QByteArray chunk(64 * 1024, 'b');
        const int chunks = 9 * 16;
        for (int i = 0; i < chunks; ++i) {
            if (i == 8 * 16 + 1) {
                // Wait (bounded) for the client to drop the connection.
                for (int wait = 0; wait < 100 && socket.state() == QAbstractSocket::ConnectedState; ++wait)
                    socket.waitForDisconnected(100);
            }
            if (socket.state() != QAbstractSocket::ConnectedState)
                return;
            socket.write(chunk);
            while (socket.bytesToWrite() > 0 && socket.state() == QAbstractSocket::ConnectedState)
                socket.waitForBytesWritten(100);
        }
        self->bigWrittenWhole = true;
    }

    QTemporaryDir cacheDir;
    QStringList logLines;
    mutable std::mutex pathMutex;
    QStringList seenPaths;
    std::atomic<bool> bigWrittenWhole{false};
    LoopbackHttpServer server{[this](const QByteArray& path, const QByteArray&, QTcpSocket& socket) {
        return serve(this, path, socket);
    }};
};

TEST_F(HttpTileSourceTest, UrlTemplatesExpandZxyOrPositionalArguments)
{
    struct Case {
        const char* path;
        QString expectedEnd;
    };
    const Case cases[] = {
        {"/t/{z}/{x}/{y}.png", QStringLiteral("/t/3/5/2.png")},
        {"/p/%1/%2/%3.png", QStringLiteral("/p/3/5/2.png")},
        {"/t/{x}/{y}.png", QStringLiteral("/t/{x}/{y}.png")},
    };
    for (const Case& c : cases) {
        HttpTileSource source;
        source.start(url(QString::fromLatin1(c.path)), QStringLiteral("tiles"), QStringLiteral("color"), false,
            cacheDir.path() + QStringLiteral("/") + QString::number(qHash(QString::fromLatin1(c.path))), false);
        const int before = server.requests();
        source.request(TileKey{3, 5, 2}, {});
        ASSERT_TRUE(httpTileSourceTestWait([&] { return source.inflightCount() == 0; })) << c.path;
        ASSERT_EQ(server.requests(), before + 1) << c.path;
        const QString seen = QUrl::fromPercentEncoding(paths().constLast().toLatin1());
        EXPECT_TRUE(seen.endsWith(c.expectedEnd)) << c.path << " gave " << seen.toStdString();
    }
}

TEST_F(HttpTileSourceTest, DeliversOneTilePerKeyAndDrainsOnce)
{
    HttpTileSource source;
    EXPECT_STREQ(source.metaObject()->className(), "Vantrel3D::GlobeRuntime::HttpTileSource");
    EXPECT_EQ(HttpTileSource::kTilePx, 256);
    int readySignals = 0;
    QObject::connect(&source, &HttpTileSource::tileReady, [&] {
        ++readySignals;
        EXPECT_EQ(source.doneCount(), readySignals); // the tile is queued before the signal
    });
    source.start(url(QStringLiteral("/png256/{z}/{x}/{y}.png")), QStringLiteral("tiles"), QStringLiteral("color"),
        false, cacheDir.path(), false);
    EXPECT_TRUE(logged(QStringLiteral("[color] start url=")));

    source.request(TileKey{4, 7, 9}, {});
    source.request(TileKey{4, 7, 9}, {});
    EXPECT_EQ(source.requestedCount(), 1);
    EXPECT_EQ(source.inflightCount(), 1);
    EXPECT_TRUE(logged(QStringLiteral("[color] REQUEST z=4 x=7 y=9 inflight=1")));
    ASSERT_TRUE(httpTileSourceTestWait([&] { return source.doneCount() == 1; }));
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(readySignals, 1);
    EXPECT_EQ(source.oldestInflightMs(), 0);
    EXPECT_TRUE(logged(QStringLiteral("[color] DONE z=4 x=7 y=9 rtt=")));

    std::vector<DecodedTile> tiles = source.drainReady();
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].key, (TileKey{4, 7, 9}));
    ASSERT_EQ(tiles[0].bytes.size(), 262144u);
    EXPECT_EQ(tiles[0].bytes[0], 10);
    EXPECT_EQ(tiles[0].bytes[1], 200);
    EXPECT_EQ(tiles[0].bytes[2], 30);
    EXPECT_EQ(tiles[0].bytes[3], 255);
    EXPECT_TRUE(source.drainReady().empty());

    // Delivered keys stay requested: asking again fetches nothing.
    source.request(TileKey{4, 7, 9}, {});
    EXPECT_EQ(source.inflightCount(), 0);
    EXPECT_EQ(source.requestedCount(), 1);
}

TEST_F(HttpTileSourceTest, FailedKeyIsNotRetriedUntilForgotten)
{
    HttpTileSource source;
    source.start(url(QStringLiteral("/s404/{z}/{x}/{y}.png")), QStringLiteral("tiles"), QStringLiteral("color"), false,
        cacheDir.path(), false);
    source.request(TileKey{1, 0, 0}, {});
    ASSERT_TRUE(httpTileSourceTestWait([&] { return source.failedCount() == 1; }));
    source.request(TileKey{1, 0, 0}, {});
    httpTileSourceTestWait([] { return false; }, 100);
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(source.inflightCount(), 0);

    source.forget(TileKey{1, 0, 0});
    EXPECT_EQ(source.requestedCount(), 0);
    source.request(TileKey{1, 0, 0}, {});
    ASSERT_TRUE(httpTileSourceTestWait([&] { return source.failedCount() == 2; }));
    EXPECT_EQ(server.requests(), 2);
}

TEST_F(HttpTileSourceTest, ForgetInFlightAbortsWithoutFailureOrDelivery)
{
    HttpTileSource source;
    int readySignals = 0;
    QObject::connect(&source, &HttpTileSource::tileReady, [&] { ++readySignals; });
    source.start(url(QStringLiteral("/stall/{z}/{x}/{y}.png")), QStringLiteral("tiles"), QStringLiteral("color"),
        false, cacheDir.path(), false);
    source.request(TileKey{2, 1, 1}, {});
    ASSERT_TRUE(httpTileSourceTestWait([&] { return server.requests() == 1; }));
    QThread::msleep(20);
    EXPECT_GE(source.oldestInflightMs(), 20);
    source.forget(TileKey{2, 1, 1});
    EXPECT_EQ(source.inflightCount(), 0);
    EXPECT_EQ(source.requestedCount(), 0);
    EXPECT_EQ(source.oldestInflightMs(), 0);
    httpTileSourceTestWait([] { return false; }, 200);
    EXPECT_EQ(source.failedCount(), 0);
    EXPECT_EQ(source.doneCount(), 0);
    EXPECT_EQ(readySignals, 0);
    EXPECT_TRUE(source.drainReady().empty());
    EXPECT_TRUE(source.error().isEmpty());
}

TEST_F(HttpTileSourceTest, LargeTilesAreResizedUnlessValidated)
{
    {
        HttpTileSource source;
        source.start(url(QStringLiteral("/png512/{z}/{x}/{y}.png")), QStringLiteral("tiles"), QStringLiteral("color"),
            false, cacheDir.path() + QStringLiteral("/a"), false);
        source.request(TileKey{0, 0, 0}, {});
        ASSERT_TRUE(httpTileSourceTestWait([&] { return source.doneCount() == 1; }));
        EXPECT_TRUE(logged(QStringLiteral(
            "[color] RESIZE z=0 x=0 y=0 got=512x512 -> 256x256 (Terrarium byte-blend risk if this is elevation)")));
        const std::vector<DecodedTile> tiles = source.drainReady();
        ASSERT_EQ(tiles.size(), 1u);
        ASSERT_EQ(tiles[0].bytes.size(), 262144u);
        EXPECT_EQ(tiles[0].bytes[262144 - 3], 200);
    }
    {
        HttpTileSource source;
        int readySignals = 0;
        QObject::connect(&source, &HttpTileSource::tileReady, [&] { ++readySignals; });
        source.start(url(QStringLiteral("/png512/{z}/{x}/{y}.png")), QStringLiteral("custom-xyz"),
            QStringLiteral("xyz"), false, cacheDir.path() + QStringLiteral("/b"), true);
        source.request(TileKey{0, 0, 0}, {});
        ASSERT_TRUE(httpTileSourceTestWait([&] { return source.failedCount() == 1; }));
        EXPECT_EQ(source.error(), QStringLiteral("XYZ response must be a 256px PNG or JPEG"));
        EXPECT_EQ(readySignals, 0);
        EXPECT_TRUE(source.drainReady().empty());
    }
}

TEST_F(HttpTileSourceTest, ValidatedSourceAcceptsPngAndJpegOf256Pixels)
{
    for (const char* path : {"/png256/{z}/{x}/{y}.png", "/jpeg256/{z}/{x}/{y}.jpg"}) {
        HttpTileSource source;
        source.start(url(QString::fromLatin1(path)), QStringLiteral("custom-xyz"), QStringLiteral("xyz"), false,
            cacheDir.path() + QString::fromLatin1(path).section(u'/', 1, 1), true);
        source.request(TileKey{0, 0, 0}, {});
        ASSERT_TRUE(httpTileSourceTestWait([&] { return source.doneCount() + source.failedCount() == 1; })) << path;
        EXPECT_EQ(source.doneCount(), 1) << path << " " << source.error().toStdString();
    }
}

TEST_F(HttpTileSourceTest, HttpErrorsGiveAccessDeniedOrDownloadFailed)
{
    const QString denied = QStringLiteral("ArcGIS access denied: check access token and Static Basemap Tiles privileges");
    const QString failed = QStringLiteral("XYZ tile download failed");
    const std::pair<int, QString> cases[] = {{401, denied}, {403, denied}, {404, failed}, {500, failed}};
    for (const auto& [status, text] : cases) {
        HttpTileSource source;
        source.start(url(QStringLiteral("/s%1/{z}/{x}/{y}.png").arg(status)), QStringLiteral("tiles"),
            QStringLiteral("color"), false, cacheDir.path(), false);
        source.request(TileKey{0, 0, 0}, {});
        ASSERT_TRUE(httpTileSourceTestWait([&] { return source.failedCount() == 1; })) << status;
        EXPECT_EQ(source.error(), text) << status;
        EXPECT_EQ(source.doneCount(), 0);
    }
    EXPECT_TRUE(logged(QStringLiteral("[color] FAIL z=0 x=0 y=0 rtt=")));
}

TEST_F(HttpTileSourceTest, OfflineServesOnlyFromTheDiskCache)
{
    const QString tmpl = url(QStringLiteral("/png256/{z}/{x}/{y}.png"));
    HttpTileSource offline;
    offline.start(tmpl, QStringLiteral("custom-xyz"), QStringLiteral("xyz"), true, cacheDir.path(), true);
    offline.request(TileKey{5, 1, 1}, {});
    ASSERT_TRUE(httpTileSourceTestWait([&] { return offline.failedCount() == 1; }));
    EXPECT_EQ(offline.error(), QStringLiteral("XYZ tile missing from offline cache"));
    EXPECT_EQ(server.requests(), 0);

    {
        HttpTileSource online;
        online.start(tmpl, QStringLiteral("custom-xyz"), QStringLiteral("xyz"), false, cacheDir.path(), true);
        online.request(TileKey{5, 1, 1}, {});
        ASSERT_TRUE(httpTileSourceTestWait([&] { return online.doneCount() == 1; }));
        EXPECT_EQ(server.requests(), 1);
    }
    offline.setUrl(tmpl);
    offline.request(TileKey{5, 1, 1}, {});
    ASSERT_TRUE(httpTileSourceTestWait([&] { return offline.doneCount() + offline.failedCount() == 1; }));
    EXPECT_EQ(offline.doneCount(), 1) << offline.error().toStdString();
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(HttpTileSourceTest, ElevationTilesLogTheirHeightRange)
{
    HttpTileSource source;
    source.start(url(QStringLiteral("/terrarium/{z}/{x}/{y}.png")), QStringLiteral("terrain"), QStringLiteral("elev"),
        false, cacheDir.path(), false);
    source.request(TileKey{2, 3, 1}, {});
    ASSERT_TRUE(httpTileSourceTestWait([&] { return source.doneCount() == 1; }));
    EXPECT_TRUE(logged(QStringLiteral("[elev] HEIGHTRANGE z=2 x=3 y=1 min=-32768.0 max=0.0")));
    const std::vector<DecodedTile> tiles = source.drainReady();
    ASSERT_EQ(tiles.size(), 1u);
    const auto& px = tiles[0].bytes;
    EXPECT_EQ(Vantrel3D::GlobeRuntime::terrariumHeight(px[0], px[1], px[2]), -32768.0);
    EXPECT_EQ(Vantrel3D::GlobeRuntime::terrariumHeight(px[4], px[5], px[6]), 0.0);
}

TEST_F(HttpTileSourceTest, ImageryHasNoHeightRangeLine)
{
    HttpTileSource source;
    source.start(url(QStringLiteral("/terrarium/{z}/{x}/{y}.png")), QStringLiteral("tiles"), QStringLiteral("color"),
        false, cacheDir.path(), false);
    source.request(TileKey{2, 3, 1}, {});
    ASSERT_TRUE(httpTileSourceTestWait([&] { return source.doneCount() == 1; }));
    EXPECT_FALSE(logged(QStringLiteral("HEIGHTRANGE")));
}

TEST_F(HttpTileSourceTest, LercElevationBlobsDecodeToTerrarium)
{
    HttpTileSource source;
    source.start(url(QStringLiteral("/lerc/{z}/{x}/{y}")), QStringLiteral("terrain"), QStringLiteral("elev"), false,
        cacheDir.path(), false);
    source.setLercElevation(true);
    source.request(TileKey{1, 1, 1}, {});
    ASSERT_TRUE(httpTileSourceTestWait([&] { return source.doneCount() + source.failedCount() == 1; }));
    ASSERT_EQ(source.doneCount(), 1) << source.error().toStdString();
    EXPECT_TRUE(logged(QStringLiteral("[elev] HEIGHTRANGE z=1 x=1 y=1 min=100.0 max=100.0")));
    const std::vector<DecodedTile> tiles = source.drainReady();
    ASSERT_EQ(tiles.size(), 1u);
    const auto& px = tiles[0].bytes;
    EXPECT_EQ(Vantrel3D::GlobeRuntime::terrariumHeight(px[1000], px[1001], px[1002]), 100.0);
    EXPECT_EQ(px[1003], 255);

    // A PNG is no LERC blob: the decoder's own text, no tile.
    source.setUrl(url(QStringLiteral("/png256/{z}/{x}/{y}.png")));
    source.request(TileKey{1, 1, 1}, {});
    ASSERT_TRUE(httpTileSourceTestWait([&] { return source.failedCount() == 1; }));
    EXPECT_EQ(source.error(), QStringLiteral("Expected a single-band 256/257 pixel LERC elevation tile"));
    EXPECT_TRUE(logged(QStringLiteral("[elev] DECODEFAIL z=1 x=1 y=1 rtt=")));
}

TEST_F(HttpTileSourceTest, UndecodableAndGzipEncodedBodies)
{
    HttpTileSource source;
    source.start(url(QStringLiteral("/garbage/{z}/{x}/{y}.png")), QStringLiteral("tiles"), QStringLiteral("color"),
        false, cacheDir.path(), false);
    source.request(TileKey{0, 0, 0}, {});
    ASSERT_TRUE(httpTileSourceTestWait([&] { return source.failedCount() == 1; }));
    EXPECT_EQ(source.error(), QStringLiteral("XYZ image decoding failed"));
    EXPECT_TRUE(logged(QStringLiteral("[color] DECODEFAIL z=0 x=0 y=0 rtt=")));
    EXPECT_TRUE(logged(QStringLiteral("bytes=5000")));

    source.setUrl(url(QStringLiteral("/gzip/{z}/{x}/{y}.png")));
    source.request(TileKey{0, 0, 0}, {});
    ASSERT_TRUE(httpTileSourceTestWait([&] { return source.doneCount() + source.failedCount() == 1; }));
    ASSERT_EQ(source.doneCount(), 1) << source.error().toStdString();
    const std::vector<DecodedTile> tiles = source.drainReady();
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].bytes[0], 1);
    EXPECT_EQ(tiles[0].bytes[2], 3);
}

TEST_F(HttpTileSourceTest, SetUrlEmptiesQueueCountersAndError)
{
    HttpTileSource source;
    source.start(url(QStringLiteral("/png256/{z}/{x}/{y}.png")), QStringLiteral("tiles"), QStringLiteral("color"),
        false, cacheDir.path(), false);
    EXPECT_EQ(source.oldestInflightMs(), 0);
    source.request(TileKey{3, 0, 0}, {});
    ASSERT_TRUE(httpTileSourceTestWait([&] { return source.doneCount() == 1; }));
    source.setUrl(url(QStringLiteral("/s500/{z}/{x}/{y}.png")));
    source.request(TileKey{3, 1, 0}, {});
    ASSERT_TRUE(httpTileSourceTestWait([&] { return source.failedCount() == 1; }));
    source.request(TileKey{3, 2, 0}, {}); // still on the wire at the switch
    EXPECT_FALSE(source.error().isEmpty());

    source.setUrl(url(QStringLiteral("/png256/{z}/{x}/{y}.png")));
    EXPECT_TRUE(source.drainReady().empty());
    EXPECT_EQ(source.doneCount(), 0);
    EXPECT_EQ(source.failedCount(), 0);
    EXPECT_EQ(source.requestedCount(), 0);
    EXPECT_EQ(source.inflightCount(), 0);
    EXPECT_TRUE(source.error().isEmpty());
    httpTileSourceTestWait([] { return false; }, 100);
    EXPECT_EQ(source.failedCount(), 0);
}

TEST_F(HttpTileSourceTest, StalledReplyTimesOutOnceAfterFifteenSeconds)
{
    HttpTileSource source;
    source.start(url(QStringLiteral("/stall/{z}/{x}/{y}.png")), QStringLiteral("tiles"), QStringLiteral("color"),
        false, cacheDir.path(), false);
    QElapsedTimer timer;
    timer.start();
    source.request(TileKey{6, 6, 6}, {});
    ASSERT_TRUE(httpTileSourceTestWait([&] { return source.failedCount() == 1; }));
    EXPECT_GE(timer.elapsed(), 14000);
    EXPECT_EQ(source.error(), QStringLiteral("XYZ tile download failed"));
    source.request(TileKey{6, 6, 6}, {});
    httpTileSourceTestWait([] { return false; }, 100);
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(source.failedCount(), 1);
}

TEST_F(HttpTileSourceTest, TrickledReplyFailsAtItsOverallDeadline)
{
    HttpTileSource source;
    source.start(url(QStringLiteral("/trickle/{z}/{x}/{y}.png")), QStringLiteral("tiles"), QStringLiteral("color"),
        false, cacheDir.path(), false);
    QElapsedTimer timer;
    timer.start();
    source.request(TileKey{5, 5, 5}, {});
    ASSERT_TRUE(httpTileSourceTestWait([&] { return source.failedCount() == 1; }));
    EXPECT_GE(timer.elapsed(), 14000);
    EXPECT_LT(timer.elapsed(), 30000);
    EXPECT_EQ(source.inflightCount(), 0);
    EXPECT_EQ(source.error(), QStringLiteral("XYZ tile download failed"));
    EXPECT_TRUE(logged(QStringLiteral("FAIL z=5 x=5 y=5")));
    EXPECT_TRUE(logged(QStringLiteral("err=no complete response within 15000 ms")));
}

TEST_F(HttpTileSourceTest, OversizedStreamedBodyIsCutOffForEverySource)
{
    HttpTileSource source;
    source.start(url(QStringLiteral("/big/{z}/{x}/{y}.png")), QStringLiteral("tiles"), QStringLiteral("color"), false,
        cacheDir.path(), false);
    source.request(TileKey{0, 0, 0}, {});
    ASSERT_TRUE(httpTileSourceTestWait([&] { return source.failedCount() + source.doneCount() == 1; }));
    EXPECT_EQ(source.failedCount(), 1);
    EXPECT_EQ(source.error(), QStringLiteral("XYZ tile download failed"));
    EXPECT_FALSE(bigWrittenWhole.load());
}

TEST_F(HttpTileSourceTest, StopAndStartCyclesLeaveNoReplies)
{
    HttpTileSource source;
    const QString tmpl = url(QStringLiteral("/stall/{z}/{x}/{y}.png"));
    for (int cycle = 0; cycle < 50; ++cycle) {
        source.start(tmpl, QStringLiteral("tiles"), QStringLiteral("color"), false, cacheDir.path(), false);
        for (int i = 0; i < 32; ++i)
            source.request(TileKey{5, i, cycle}, {});
        EXPECT_EQ(source.inflightCount(), 32);
        httpTileSourceTestWait([] { return false; }, 10);
        source.stop();
        EXPECT_EQ(source.inflightCount(), 0);
        EXPECT_EQ(source.requestedCount(), 32); // stop keeps the requested keys
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    httpTileSourceTestWait([] { return false; }, 50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(source.networkAccess().findChildren<QNetworkReply*>().isEmpty());
    EXPECT_EQ(source.failedCount(), 0);
}

TEST_F(HttpTileSourceTest, AccessTokensNeverReachTheLog)
{
    HttpTileSource source;
    source.start(url(QStringLiteral("/s403/{z}/{x}/{y}.png?token=SECRET&f=png")), QStringLiteral("tiles"),
        QStringLiteral("color"), false, cacheDir.path(), false);
    source.request(TileKey{0, 0, 0}, {});
    ASSERT_TRUE(httpTileSourceTestWait([&] { return source.failedCount() == 1; }));
    ASSERT_TRUE(logged(QStringLiteral("token=***")));
    ASSERT_TRUE(logged(QStringLiteral("[color] FAIL")));
    EXPECT_FALSE(logged(QStringLiteral("SECRET")));
    EXPECT_FALSE(source.error().contains(QStringLiteral("SECRET")));
}

TEST_F(HttpTileSourceTest, DestroyingWithRequestsInFlightDeliversNothing)
{
    int readySignals = 0;
    {
        HttpTileSource source;
        QObject::connect(&source, &HttpTileSource::tileReady, [&] { ++readySignals; });
        source.start(url(QStringLiteral("/png256/{z}/{x}/{y}.png")), QStringLiteral("tiles"), QStringLiteral("color"),
            false, cacheDir.path(), false);
        for (int i = 0; i < 8; ++i)
            source.request(TileKey{4, i, 0}, {});
    }
    httpTileSourceTestWait([] { return false; }, 100);
    EXPECT_EQ(readySignals, 0);
}

} // namespace
} // namespace httpTileSourceTest
