#include "viewer3d/tiles/NetworkTiles.h"

#include "tests/viewer3d/NotCancelled.h"
#include "LoopbackHttpServer.h"
#include "support/viewer3d/tiles/TilesetTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <zlib.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

using namespace Vantrel3D;
using namespace Qt::StringLiterals;
using TilesetTestFiles::failureOf;

namespace {

using Vantrel3DTest::notCancelled;

QByteArray gzip(const QByteArray& bytes)
{
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(bytes.size()))) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// The scripted server of these tests, one behaviour per path.
class NetworkTilesTest : public ::testing::Test {
protected:
    QTemporaryDir cacheFolder;
    std::atomic<int> closedCount{0};
    std::atomic<int> closeTimes{0};
    LoopbackHttpServer server{[this](const QByteArray& path, const QByteArray&, QTcpSocket& socket) {
        return serve(path, socket);
    }};

    bool serve(const QByteArray& path, QTcpSocket& socket)
    {
        using S = LoopbackHttpServer;
        if (path == "/ok" || path == "/ok2")
            S::reply(socket, 200, "tile-bytes");
        else if (path == "/nolength")
            S::reply(socket, 200, "streamed", {}, false);
        else if (path == "/missing")
            S::reply(socket, 404, "no");
        else if (path == "/error")
            S::reply(socket, 500, "no");
        else if (path == "/empty")
            S::reply(socket, 200, "");
        else if (path == "/silent")
            return false;
        else if (path == "/closed") {
            if (++closedCount <= closeTimes.load())
                return true; // closed without a reply
            S::reply(socket, 200, "after-retry");
        } else if (path == "/big")
            S::reply(socket, 200, QByteArray(101, 'b'));
        else if (path == "/grow") {
            S::reply(socket, 200, {}, {}, false);
            for (int i = 0; i < 4; ++i) {
                socket.write(QByteArray(40, 'g'));
                socket.flush();
                socket.waitForBytesWritten(1000);
                QThread::msleep(20);
            }
        } else if (path == "/slow") {
            S::reply(socket, 200, {}, "Content-Length: 400\r\n", false);
            for (int i = 0; i < 4 && socket.state() == QAbstractSocket::ConnectedState; ++i) {
                socket.write(QByteArray(100, 's'));
                socket.flush();
                socket.waitForBytesWritten(1000);
                QThread::msleep(200);
            }
        } else if (path == "/truncated")
            S::reply(socket, 200, "short", "Content-Length: 50\r\n", false);
        else if (path == "/gzip")
            S::reply(socket, 200, gzip("plain text body"), "Content-Encoding: gzip\r\n");
        else if (path.startsWith("/hop")) {
            const int n = path.mid(4).toInt();
            if (n > 0)
                S::reply(socket, 302, {}, "Location: /hop" + QByteArray::number(n - 1) + "\r\n");
            else
                S::reply(socket, 200, "landed");
        } else if (path == "/userinfo")
            S::reply(socket, 302, {}, "Location: http://user:pw@127.0.0.1:" + QByteArray::number(server.port()) + "/ok\r\n");
        else if (path == "/moved")
            S::reply(socket, 301, {}, "Location: /ok2\r\n");
        else
            S::reply(socket, 404, "?");
        return true;
    }

    NetworkTiles online(int timeoutMs = 5000, QByteArray accept = {})
    {
        return NetworkTiles(timeoutMs, false, cacheFolder.path(), std::move(accept));
    }
};

} // namespace

TEST_F(NetworkTilesTest, SecondRequestIsServedFromTheStagingFolder)
{
    NetworkTiles tiles = online();
    EXPECT_EQ(tiles.resource(server.url(u"/ok"_s), notCancelled, 100), "tile-bytes");
    const int after = server.requests();
    EXPECT_EQ(tiles.resource(server.url(u"/ok"_s), notCancelled, 100), "tile-bytes");
    EXPECT_EQ(server.requests(), after);
    EXPECT_EQ(failureOf([&] { (void)tiles.resource(server.url(u"/ok"_s), notCancelled, 5); }),
              "Cached response exceeds size limit");
    EXPECT_EQ(failureOf([&] { (void)tiles.resource(server.url(u"/ok"_s), notCancelled, 0); }),
              "Resource limit must be between 1 byte and 16 MiB");
    EXPECT_EQ(failureOf([&] { (void)tiles.resource(server.url(u"/ok"_s), notCancelled, 16777217); }),
              "Resource limit must be between 1 byte and 16 MiB");
    EXPECT_EQ(tiles.resource(server.url(u"/nolength"_s), notCancelled, 100), "streamed");
}

TEST_F(NetworkTilesTest, FetchWhoseCachePutFailsStagesNothing)
{
    NetworkTiles tiles = online();
    ASSERT_TRUE(QDir().mkpath(cacheFolder.path()));
    QLockFile held(QDir(cacheFolder.path()).filePath(u"cache.lock"_s));
    ASSERT_TRUE(held.tryLock(0));
    EXPECT_EQ(failureOf([&] { (void)tiles.resource(server.url(u"/ok"_s), notCancelled, 100); }),
              "Tile disk cache is busy; retry");
    held.unlock();
    // Nothing of the failed fetch was kept: the same URL is downloaded again.
    const int before = server.requests();
    const CachedTileResponse fetched = tiles.response(server.url(u"/ok"_s), notCancelled, 100);
    EXPECT_EQ(fetched.payload, "tile-bytes");
    EXPECT_EQ(fetched.finalUrl, server.url(u"/ok"_s));
    EXPECT_EQ(server.requests(), before + 1);
    // What the fetch handed back is what it staged and stored.
    EXPECT_EQ(tiles.resource(server.url(u"/ok"_s), notCancelled, 100), "tile-bytes");
    EXPECT_EQ(server.requests(), before + 1);
    NetworkTiles offline(5000, true, cacheFolder.path());
    EXPECT_EQ(offline.resource(server.url(u"/ok"_s), notCancelled, 100), "tile-bytes");
}

TEST_F(NetworkTilesTest, OfflineServesWhatAnOnlineObjectStored)
{
    const QUrl url = server.url(u"/moved"_s);
    {
        NetworkTiles offline(5000, true, cacheFolder.path(), "application/vnd.x", u"layer"_s);
        EXPECT_EQ(failureOf([&] { (void)offline.resource(url, notCancelled, 100); }),
                  "Offline tile is missing or corrupt; load this view online first");
    }
    NetworkTiles first(5000, false, cacheFolder.path(), "application/vnd.x", u"layer"_s);
    EXPECT_EQ(first.response(url, notCancelled, 100).finalUrl, server.url(u"/ok2"_s));
    const int requests = server.requests();
    NetworkTiles offline(5000, true, cacheFolder.path(), "application/vnd.x", u"layer"_s);
    const CachedTileResponse stored = offline.response(url, notCancelled, 100);
    EXPECT_EQ(stored.payload, "tile-bytes");
    EXPECT_EQ(stored.finalUrl, server.url(u"/ok2"_s));
    EXPECT_EQ(server.requests(), requests);
    // Another Accept value or key text is another partition.
    NetworkTiles otherAccept(5000, true, cacheFolder.path(), "image/png", u"layer"_s);
    EXPECT_THROW((void)otherAccept.resource(url, notCancelled, 100), std::runtime_error);
    NetworkTiles otherKey(5000, true, cacheFolder.path(), "application/vnd.x", u"other"_s);
    EXPECT_THROW((void)otherKey.resource(url, notCancelled, 100), std::runtime_error);
}

TEST_F(NetworkTilesTest, FailuresAndRetries)
{
    NetworkTiles tiles = online();
    EXPECT_EQ(failureOf([&] { (void)tiles.resource(server.url(u"/missing"_s), notCancelled, 100); }),
              "Tile download failed (HTTP 404, network error 203, attempts 1)");
    EXPECT_EQ(failureOf([&] { (void)tiles.resource(server.url(u"/error"_s), notCancelled, 100); }),
              "Tile download failed (HTTP 500, network error 401, attempts 1)");
    EXPECT_EQ(failureOf([&] { (void)tiles.resource(server.url(u"/empty"_s), notCancelled, 100); }), "Empty tile response");

    // Qt resends once by itself on a connection closed before any reply, so a
    // server that always closes is the way to use up our three attempts.
    closeTimes = 1000;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failureOf([&] { (void)tiles.resource(server.url(u"/closed"_s), notCancelled, 100); }),
              "Tile download failed (HTTP 0, network error 2, attempts 3)");
    EXPECT_GE(clock.elapsed(), 300); // pauses of 100 and 200 ms
    closedCount = 0;
    closeTimes = 2;
    NetworkTiles second = online();
    EXPECT_EQ(second.resource(server.url(u"/closed"_s), notCancelled, 100), "after-retry");
    EXPECT_EQ(closedCount.load(), 3);
}

TEST_F(NetworkTilesTest, TimeBudget)
{
    NetworkTiles none = online(0);
    const int before = server.requests();
    EXPECT_EQ(failureOf([&] { (void)none.resource(server.url(u"/ok"_s), notCancelled, 100); }),
              "Network tile request timed out");
    EXPECT_EQ(server.requests(), before);

    NetworkTiles short_ = online(300);
    QElapsedTimer clock;
    clock.start();
    const std::string message = failureOf([&] { (void)short_.resource(server.url(u"/silent"_s), notCancelled, 100); });
    EXPECT_LT(clock.elapsed(), 300 + 25 + 200);
    EXPECT_TRUE(message == "Network tile request timed out" || message.rfind("Tile download failed", 0) == 0) << message;
}

TEST_F(NetworkTilesTest, RedirectsAndByteLimits)
{
    NetworkTiles tiles = online();
    EXPECT_EQ(tiles.resource(server.url(u"/hop5"_s), notCancelled, 100), "landed");
    const std::string six = failureOf([&] { (void)tiles.resource(server.url(u"/hop6"_s), notCancelled, 100); });
    EXPECT_EQ(six.rfind("Tile download failed (HTTP ", 0), 0u) << six;
    EXPECT_NE(six.find("attempts 1)"), std::string::npos) << six;
    EXPECT_EQ(failureOf([&] { (void)tiles.resource(server.url(u"/userinfo"_s), notCancelled, 100); }),
              "Expected HTTP(S) URL without user info or fragment");

    EXPECT_EQ(failureOf([&] { (void)tiles.resource(server.url(u"/big"_s), notCancelled, 100); }),
              "Network tile declared size exceeds limit");
    EXPECT_EQ(tiles.resource(server.url(u"/big"_s), notCancelled, 101).size(), 101);
    EXPECT_EQ(failureOf([&] { (void)tiles.resource(server.url(u"/grow"_s), notCancelled, 100); }),
              "Network tile response/session byte limit exceeded");
    const std::string cut = failureOf([&] { (void)tiles.resource(server.url(u"/truncated"_s), notCancelled, 100); });
    EXPECT_FALSE(cut.empty());
    // The gzip body is stored as sent; callers decode where their format allows.
    EXPECT_EQ(tiles.resource(server.url(u"/gzip"_s), notCancelled, 1000), gzip("plain text body"));

    EXPECT_EQ(failureOf([&] { (void)tiles.resource(QUrl(u"file:///etc/hostname"_s), notCancelled, 100); }),
              "Expected HTTP(S) URL without user info or fragment");
    EXPECT_EQ(failureOf([] { NetworkTiles(1, false, {}, "a\r\nb"); }), "Invalid resource Accept header");
    EXPECT_EQ(failureOf([] { NetworkTiles(1, false, {}, QByteArray(1025, 'a')); }), "Invalid resource Accept header");
}

TEST_F(NetworkTilesTest, CancelFromAnotherThread)
{
    NetworkTiles tiles = online(10000);
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        cancel = true;
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failureOf([&] { (void)tiles.resource(server.url(u"/slow"_s), cancel, 1000); }), "Network tiles cancelled");
    canceller.join();
    EXPECT_LT(clock.elapsed(), 150 + 25 + 250);
}

TEST(NetworkTilesStaticTest, HttpSources)
{
    EXPECT_TRUE(NetworkTiles::isHttp(u"HTTPS://example.com/t.json"_s));
    EXPECT_TRUE(isHttpSource(u"http://example.com"_s));
    EXPECT_FALSE(NetworkTiles::isHttp(u"file:///data/tileset.json"_s));
    EXPECT_FALSE(isHttpSource(u"/data/tileset.json"_s));
    EXPECT_NO_THROW(validateHttpSource(QUrl(u"https://h/x"_s)));
    EXPECT_THROW(validateHttpSource(QUrl(u"https://h/x#y"_s)), std::runtime_error);
}
