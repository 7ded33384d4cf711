#include "LoopbackHttpServer.h"
#include "XyzTileProviderTestAccess.h"

#include "core/foundation/logging/Logger.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>

using Vantrel::Core::Common::Logger;
using Vantrel::Core::Common::LoggingMode;
using Vantrel::Formats::Raster::Xyz::XyzTileProvider;
using Vantrel::Formats::Web::Testing::LoopbackHttpServer;
using Access = Vantrel::Formats::Raster::Xyz::XyzTileProviderTestAccess;

namespace {

// One "xyz.tile" line of the log: event, elapsed time and fields in order.
struct LogLine {
    QString level;
    QString event;
    QString elapsed;
    QString fields;
    QString field(const QString& key) const
    {
        for (const QString& pair : fields.split(u';')) {
            if (pair.startsWith(key + u'='))
                return pair.mid(key.size() + 1);
        }
        return QStringLiteral("<absent>");
    }
};

class XyzTileDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        logPath = logDir.filePath(QStringLiteral("log.tsv"));
        Logger::setLogPath(logPath);
        Logger::setMode(LoggingMode::Verbose);
        Access::setFetchTimeout(10000);
    }
    void TearDown() override
    {
        XyzTileProvider::waitForTileDownloads();
        Logger::setMode(LoggingMode::None);
    }

    QList<LogLine> log(const QString& event = QString()) const
    {
        QList<LogLine> out;
        QFile f(logPath);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        for (const QString& line : lines.mid(1)) {
            const QStringList c = line.split(u'\t');
            if (c.size() < 9 || c[4] != QStringLiteral("xyz.tile"))
                continue;
            if (!event.isEmpty() && c[5] != event)
                continue;
            out.append({c[2], c[5], c[7], c[8]});
        }
        return out;
    }
    QString allLog() const
    {
        QFile f(logPath);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

    XyzTileProvider makeProvider(const QString& route, bool localCache = true)
    {
        XyzTileProvider p(server.baseUrl() + route);
        p.setCacheDirectory(cacheDir.path());
        p.setLocalCacheEnabled(localCache);
        return p;
    }

    int requestsFor(const QByteArray& path) const
    {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.path == path ? 1 : 0;
        return n;
    }

    bool waitForHeld(int n)
    {
        for (int i = 0; i < 1000 && server.heldCount() < n; ++i)
            QThread::msleep(5);
        return server.heldCount() >= n;
    }

    QTemporaryDir logDir;
    QTemporaryDir cacheDir;
    QString logPath;
    LoopbackHttpServer server;
};

TEST_F(XyzTileDownload, BlockInOneEpochFillsCachesAndDisk)
{
    const QString route = QStringLiteral("/xyz/{z}/{x}/{y}.png");
    XyzTileProvider p = makeProvider(route);
    std::atomic<int> callbacks{0};
    const quint64 epoch = p.beginRequestEpoch();
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            EXPECT_TRUE(p.requestTile(4, x, y, [&] { ++callbacks; }, 0, epoch));
    XyzTileProvider::waitForTileDownloads();
    EXPECT_EQ(callbacks.load(), 9);
    ASSERT_EQ(server.requestCount(), 9);
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.headers.value("user-agent"), QByteArray("Vantrel/1.0"));
        EXPECT_EQ(r.headers.value("accept"), QByteArray("image/avif,image/webp,image/png,image/jpeg,image/*,*/*;q=0.8"));
        EXPECT_EQ(r.headers.value("connection").toLower(), QByteArray("keep-alive"));
    }
    for (int x = 0; x < 3; ++x) {
        for (int y = 0; y < 3; ++y) {
            EXPECT_FALSE(p.readMemoryTile(4, x, y).isNull());
            QFile f(Access::tileCachePath(p, 4, x, y));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), LoopbackHttpServer::tilePng(4, x, y));
        }
    }
    auto s = p.diagnosticsSnapshot();
    EXPECT_EQ(s.downloadsStarted, 9);
    EXPECT_EQ(s.downloadsSucceeded, 9);
    EXPECT_EQ(s.diskMisses, 9);
    EXPECT_EQ(s.networkQueueDepth, 0);
    EXPECT_EQ(log(QStringLiteral("download.ready")).size(), 9);
    EXPECT_EQ(log(QStringLiteral("download.ready")).first().field(QStringLiteral("savedToDisk")), QStringLiteral("1"));

    XyzTileProvider fresh = makeProvider(route);
    callbacks = 0;
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            EXPECT_TRUE(fresh.requestTile(4, x, y, [&] { ++callbacks; }, 0, 0));
    XyzTileProvider::waitForTileDownloads();
    EXPECT_EQ(callbacks.load(), 9);
    EXPECT_EQ(server.requestCount(), 9);
    EXPECT_EQ(fresh.diagnosticsSnapshot().diskHits, 9);
    EXPECT_EQ(fresh.diagnosticsSnapshot().downloadsStarted, 0);
}

TEST_F(XyzTileDownload, RefusalsAndMemoryHits)
{
    XyzTileProvider empty;
    bool called = false;
    EXPECT_FALSE(empty.requestTile(-1, 0, 0, [&] { called = true; }, 0, 0));
    XyzTileProvider p = makeProvider(QStringLiteral("/xyz/{z}/{x}/{y}.png"), false);
    EXPECT_FALSE(p.requestTile(1, 0, -1, [&] { called = true; }, 0, 0));
    const auto rejected = log(QStringLiteral("request.rejected"));
    ASSERT_EQ(rejected.size(), 2);
    EXPECT_EQ(rejected[0].field(QStringLiteral("reason")), QStringLiteral("empty-url-template"));
    EXPECT_EQ(rejected[1].field(QStringLiteral("reason")), QStringLiteral("invalid-tile-coordinate"));
    EXPECT_EQ(rejected[1].level, QStringLiteral("warning"));

    EXPECT_FALSE(p.readTile(1, 0, 0).isNull());
    EXPECT_FALSE(p.requestTile(1, 0, 0, [&] { called = true; }, 0, 0));
    XyzTileProvider::waitForTileDownloads();
    EXPECT_FALSE(called);
    EXPECT_EQ(log(QStringLiteral("request.memory-hit")).size(), 1);
    EXPECT_EQ(p.diagnosticsSnapshot().memoryHits, 1);
}

TEST_F(XyzTileDownload, DuplicateRequestsShareOneFetch)
{
    server.holdPrefix("/xyz/");
    XyzTileProvider p = makeProvider(QStringLiteral("/xyz/{z}/{x}/{y}.png"));
    std::atomic<int> callbacks{0};
    EXPECT_TRUE(p.requestTile(2, 1, 1, [&] { ++callbacks; }, 0, 0));
    EXPECT_FALSE(p.requestTile(2, 1, 1, [&] { ++callbacks; }, 0, 0));
    ASSERT_TRUE(waitForHeld(1));
    server.releaseGate();
    XyzTileProvider::waitForTileDownloads();
    EXPECT_EQ(callbacks.load(), 1);
    EXPECT_EQ(server.requestCount(), 1);
    const auto inFlight = log(QStringLiteral("request.in-flight"));
    ASSERT_EQ(inFlight.size(), 1);
    EXPECT_EQ(inFlight[0].field(QStringLiteral("existingEpoch")), QStringLiteral("0"));
}

TEST_F(XyzTileDownload, EpochZeroTakesTheCurrentEpoch)
{
    XyzTileProvider p = makeProvider(QStringLiteral("/xyz/{z}/{x}/{y}.png"), false);
    for (int i = 0; i < 5; ++i)
        p.beginRequestEpoch();
    EXPECT_EQ(p.currentRequestEpoch(), 5u);
    std::atomic<int> callbacks{0};
    EXPECT_TRUE(p.requestTile(3, 1, 1, [&] { ++callbacks; }, 7, 0));
    XyzTileProvider::waitForTileDownloads();
    const auto queued = log(QStringLiteral("request.queued"));
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].field(QStringLiteral("epoch")), QStringLiteral("5"));
    EXPECT_EQ(queued[0].field(QStringLiteral("priority")), QStringLiteral("7"));
    EXPECT_EQ(queued[0].field(QStringLiteral("localCache")), QStringLiteral("0"));
    EXPECT_EQ(queued[0].field(QStringLiteral("cachePath")), QStringLiteral("<absent>"));
    EXPECT_EQ(callbacks.load(), 1);
    const auto ready = log(QStringLiteral("tile.ready"));
    ASSERT_EQ(ready.size(), 1);
    EXPECT_EQ(ready[0].field(QStringLiteral("notify")), QStringLiteral("1"));
}

// Eight held fetches fill the pool, so the next task waits in the queue and
// is stale by the time it runs: it never reaches the server.
TEST_F(XyzTileDownload, StaleTaskMakesNoRequest)
{
    server.holdPrefix("/xyz/");
    XyzTileProvider p = makeProvider(QStringLiteral("/xyz/{z}/{x}/{y}.png"));
    std::atomic<int> callbacks{0};
    for (int x = 0; x < 8; ++x)
        ASSERT_TRUE(p.requestTile(5, x, 0, [&] { ++callbacks; }, 0, 0));
    ASSERT_TRUE(waitForHeld(8));
    const quint64 one = p.beginRequestEpoch();
    bool staleCalled = false;
    ASSERT_TRUE(p.requestTile(5, 20, 20, [&] { staleCalled = true; }, 0, one));
    // A request of an older epoch after a newer one is queued all the same.
    const quint64 two = p.beginRequestEpoch();
    EXPECT_TRUE(p.requestTile(5, 21, 21, [] {}, 0, 3));
    EXPECT_EQ(two, 2u);
    server.releaseGate();
    XyzTileProvider::waitForTileDownloads();
    EXPECT_FALSE(staleCalled);
    EXPECT_EQ(requestsFor("/xyz/5/20/20.png"), 0);
    EXPECT_EQ(requestsFor("/xyz/5/21/21.png"), 0);
    EXPECT_EQ(callbacks.load(), 8);
    const auto stale = log(QStringLiteral("request.stale-before-read"));
    ASSERT_EQ(stale.size(), 2);
    // Two pool threads free up at once, so the two stale tasks may log in either order.
    QStringList epochs;
    for (const auto& row : stale) {
        epochs.append(row.field(QStringLiteral("epoch")));
        EXPECT_EQ(row.field(QStringLiteral("currentEpoch")), QStringLiteral("2"));
    }
    epochs.sort();
    EXPECT_EQ(epochs, QStringList({QStringLiteral("1"), QStringLiteral("3")}));
    EXPECT_EQ(p.diagnosticsSnapshot().networkQueueDepth, 0);
}

TEST_F(XyzTileDownload, NewerEpochRequestReplacesQueuedOlderOne)
{
    server.holdPrefix("/xyz/");
    XyzTileProvider p = makeProvider(QStringLiteral("/xyz/{z}/{x}/{y}.png"));
    for (int x = 0; x < 8; ++x)
        ASSERT_TRUE(p.requestTile(6, x, 0, [] {}, 0, 0));
    ASSERT_TRUE(waitForHeld(8));
    const quint64 one = p.beginRequestEpoch();
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    ASSERT_TRUE(p.requestTile(6, 30, 30, [&] { ++first; }, 0, one));
    const quint64 two = p.beginRequestEpoch();
    ASSERT_TRUE(p.requestTile(6, 30, 30, [&] { ++second; }, 0, two));
    server.releaseGate();
    XyzTileProvider::waitForTileDownloads();
    EXPECT_EQ(first.load(), 0);
    EXPECT_EQ(second.load(), 1);
    EXPECT_EQ(requestsFor("/xyz/6/30/30.png"), 1);
}

TEST_F(XyzTileDownload, FetchFinishingAfterNewEpochStoresButDoesNotNotify)
{
    server.holdPrefix("/xyz/");
    XyzTileProvider p = makeProvider(QStringLiteral("/xyz/{z}/{x}/{y}.png"));
    const quint64 epoch = p.beginRequestEpoch();
    bool called = false;
    ASSERT_TRUE(p.requestTile(3, 2, 2, [&] { called = true; }, 0, epoch));
    ASSERT_TRUE(waitForHeld(1));
    p.beginRequestEpoch();
    server.releaseGate();
    XyzTileProvider::waitForTileDownloads();
    EXPECT_FALSE(called);
    EXPECT_FALSE(p.readMemoryTile(3, 2, 2).isNull());
    EXPECT_TRUE(QFile::exists(Access::tileCachePath(p, 3, 2, 2)));
    const auto ready = log(QStringLiteral("tile.ready"));
    ASSERT_EQ(ready.size(), 1);
    EXPECT_EQ(ready[0].field(QStringLiteral("notify")), QStringLiteral("0"));
}

TEST_F(XyzTileDownload, PoolRunsAtMostEightFetchesOnReusedConnections)
{
    XyzTileProvider p = makeProvider(QStringLiteral("/slow/30/xyz/{z}/{x}/{y}.png"), false);
    std::atomic<int> callbacks{0};
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 6; ++y)
            ASSERT_TRUE(p.requestTile(7, x, y, [&] { ++callbacks; }, 0, 0));
    XyzTileProvider::waitForTileDownloads();
    EXPECT_EQ(callbacks.load(), 36);
    EXPECT_EQ(server.requestCount(), 36);
    EXPECT_LE(server.peakConcurrentRequests(), 8);
    EXPECT_GE(server.peakConcurrentRequests(), 2);
    EXPECT_LE(server.acceptedConnections(), 8);
    EXPECT_GE(p.diagnosticsSnapshot().maxNetworkQueueDepth, 3);
}

TEST_F(XyzTileDownload, WaitReturnsAtOnceWhenIdleAndAfterTheLastCallback)
{
    XyzTileProvider::waitForTileDownloads();
    XyzTileProvider p = makeProvider(QStringLiteral("/slow/100/xyz/{z}/{x}/{y}.png"), false);
    std::atomic<bool> done{false};
    ASSERT_TRUE(p.requestTile(2, 0, 0, [&] {
        QThread::msleep(50);
        done = true;
    }, 0, 0));
    XyzTileProvider::waitForTileDownloads();
    EXPECT_TRUE(done.load());
}

TEST_F(XyzTileDownload, ProviderDestroyedWithQueuedTasks)
{
    std::atomic<int> callbacks{0};
    {
        XyzTileProvider p = makeProvider(QStringLiteral("/slow/20/xyz/{z}/{x}/{y}.png"));
        for (int x = 0; x < 12; ++x)
            ASSERT_TRUE(p.requestTile(4, x, 1, [&] { ++callbacks; }, 0, 0));
    }
    XyzTileProvider::waitForTileDownloads();
    EXPECT_EQ(callbacks.load(), 12);
}

struct FailureCase {
    const char* name;
    const char* route;
    const char* httpStatus;
    const char* failEvent; // "download.empty" or "decode.failed"
    bool timedOut;
};

TEST_F(XyzTileDownload, FailuresGiveNoTileAndNoCallback)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 deadPort = closed.serverPort();
    closed.close();
    Access::setFetchTimeout(400);

    const FailureCase cases[] = {
        {"404", "/status/404?z={z}", "404", "download.empty", false},
        {"500", "/status/500?z={z}", "500", "download.empty", false},
        {"text", "/text?z={z}", "200", "decode.failed", false},
        {"empty", "/empty?z={z}", "200", "download.empty", false},
        {"hang", "/hang?z={z}", "-1", "download.empty", true},
        {"unreachable", "", "-1", "download.empty", false},
    };
    int row = 0;
    for (const FailureCase& c : cases) {
        ++row;
        const QString base = QString::fromUtf8(c.route).isEmpty()
            ? QStringLiteral("http://127.0.0.1:%1/xyz/{z}/{x}/{y}.png").arg(deadPort)
            : server.baseUrl() + QString::fromUtf8(c.route);
        XyzTileProvider p(base);
        p.setCacheDirectory(cacheDir.path());
        p.setLocalCacheEnabled(true);
        bool called = false;
        ASSERT_TRUE(p.requestTile(row, 0, 0, [&] { called = true; }, 0, 0)) << c.name;
        XyzTileProvider::waitForTileDownloads();
        EXPECT_FALSE(called) << c.name;
        EXPECT_TRUE(p.readMemoryTile(row, 0, 0).isNull()) << c.name;
        EXPECT_FALSE(QFile::exists(Access::tileCachePath(p, row, 0, 0))) << c.name;
        const auto s = p.diagnosticsSnapshot();
        EXPECT_EQ(s.downloadsStarted, 1) << c.name;
        EXPECT_EQ(s.downloadsFailed, 1) << c.name;
        EXPECT_EQ(s.downloadsSucceeded, 0) << c.name;
        EXPECT_EQ(s.diskMisses, 1) << c.name;

        const auto failed = log(QString::fromUtf8(c.failEvent));
        ASSERT_FALSE(failed.isEmpty()) << c.name;
        EXPECT_EQ(failed.last().field(QStringLiteral("z")), QString::number(row)) << c.name;
        EXPECT_EQ(failed.last().level, QStringLiteral("warning")) << c.name;
        const auto http = log(QStringLiteral("http.failure")) + log(QStringLiteral("http.success"));
        bool seen = false;
        for (const LogLine& l : http) {
            if (!l.field(QStringLiteral("url")).contains(QStringLiteral("z=%1").arg(row))
                && !(QString::fromUtf8(c.route).isEmpty() && l.field(QStringLiteral("url")).contains(QString::number(deadPort))))
                continue;
            seen = true;
            EXPECT_EQ(l.field(QStringLiteral("httpStatus")), QString::fromUtf8(c.httpStatus)) << c.name;
            EXPECT_EQ(l.field(QStringLiteral("timedOut")), c.timedOut ? QStringLiteral("1") : QStringLiteral("0")) << c.name;
            EXPECT_EQ(l.field(QStringLiteral("timeout_ms")), QStringLiteral("400")) << c.name;
        }
        EXPECT_TRUE(seen) << c.name;
        EXPECT_FALSE(log(QStringLiteral("tile.failed")).isEmpty());
    }
    const auto decode = log(QStringLiteral("decode.failed"));
    ASSERT_EQ(decode.size(), 1);
    EXPECT_EQ(decode[0].field(QStringLiteral("bytes")), QString::number(QByteArray("this is not an image").size()));
    // The ten fetch fields, in order, and nothing of the tile.
    const auto failure = log(QStringLiteral("http.failure")).first();
    QStringList keys;
    for (const QString& pair : failure.fields.split(u';'))
        keys.append(pair.section(u'=', 0, 0));
    EXPECT_EQ(keys, (QStringList{QStringLiteral("url"), QStringLiteral("finalUrl"), QStringLiteral("httpStatus"),
                                 QStringLiteral("httpReason"), QStringLiteral("networkError"),
                                 QStringLiteral("errorString"), QStringLiteral("timedOut"),
                                 QStringLiteral("timeout_ms"), QStringLiteral("bytes"),
                                 QStringLiteral("contentType")}));
}

TEST_F(XyzTileDownload, DefaultTimeoutIsTenSeconds)
{
    EXPECT_EQ(Access::fetchTimeout(), 10000);
}

TEST_F(XyzTileDownload, RedirectIsFollowed)
{
    XyzTileProvider p = makeProvider(QStringLiteral("/redirect/xyz/{z}/{x}/{y}.png"), false);
    std::atomic<int> callbacks{0};
    ASSERT_TRUE(p.requestTile(2, 3, 1, [&] { ++callbacks; }, 0, 0));
    XyzTileProvider::waitForTileDownloads();
    EXPECT_EQ(callbacks.load(), 1);
    const auto success = log(QStringLiteral("http.success"));
    ASSERT_EQ(success.size(), 1);
    EXPECT_TRUE(success[0].field(QStringLiteral("finalUrl")).endsWith(QStringLiteral("/xyz/2/3/1.png")));
    EXPECT_EQ(success[0].field(QStringLiteral("contentType")), QStringLiteral("image/png"));
}

TEST_F(XyzTileDownload, ReadTileBlocksAndLogsOnlyTheFetch)
{
    XyzTileProvider p = makeProvider(QStringLiteral("/jpeg/{z}/{x}/{y}.jpg"));
    const QImage image = p.readTile(3, 1, 2);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 256);
    const auto s = p.diagnosticsSnapshot();
    EXPECT_EQ(s.downloadsStarted, 1);
    EXPECT_EQ(s.downloadsSucceeded, 1);
    EXPECT_EQ(s.bytesDownloaded, LoopbackHttpServer::tileJpeg(3, 1, 2).size());
    EXPECT_FALSE(p.readMemoryTile(3, 1, 2).isNull());
    EXPECT_TRUE(QFile::exists(Access::tileCachePath(p, 3, 1, 2)));
    QStringList events;
    for (const LogLine& l : log())
        events.append(l.event);
    EXPECT_EQ(events, QStringList{QStringLiteral("http.success")});
    EXPECT_TRUE(p.readTile(-1, 0, 0).isNull());
}

// Secrets in templates never reach the log; the request still carries them.
TEST_F(XyzTileDownload, LoggedUrlsAreRedacted)
{
    XyzTileProvider p(QStringLiteral("http://user:pw@127.0.0.1:%1/status/404?apikey=S3CRET&z={z}").arg(server.port()));
    ASSERT_TRUE(p.requestTile(1, 0, 0, [] {}, 0, 0));
    XyzTileProvider::waitForTileDownloads();
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].rawQuery, QByteArray("apikey=S3CRET&z=1"));
    const QString text = allLog();
    EXPECT_FALSE(text.contains(QStringLiteral("S3CRET")));
    EXPECT_FALSE(text.contains(QStringLiteral("user:pw")));
    EXPECT_TRUE(text.contains(QStringLiteral("apikey=***")));
}

// A cache folder that cannot be created: the tile is still ready, and the log
// says it was not saved.
TEST_F(XyzTileDownload, FailedSaveIsReported)
{
    const QString blocker = cacheDir.filePath(QStringLiteral("file"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    XyzTileProvider p(server.baseUrl() + QStringLiteral("/xyz/{z}/{x}/{y}.png"));
    p.setCacheDirectory(blocker);
    p.setLocalCacheEnabled(true);
    std::atomic<int> callbacks{0};
    ASSERT_TRUE(p.requestTile(2, 1, 1, [&] { ++callbacks; }, 0, 0));
    XyzTileProvider::waitForTileDownloads();
    EXPECT_EQ(callbacks.load(), 1);
    const auto ready = log(QStringLiteral("download.ready"));
    ASSERT_EQ(ready.size(), 1);
    EXPECT_EQ(ready[0].field(QStringLiteral("savedToDisk")), QStringLiteral("0"));
}

TEST_F(XyzTileDownload, OversizedBodyIsCutOff)
{
    XyzTileProvider p(server.baseUrl() + QStringLiteral("/large/80?z={z}"));
    bool called = false;
    ASSERT_TRUE(p.requestTile(1, 0, 0, [&] { called = true; }, 0, 0));
    XyzTileProvider::waitForTileDownloads();
    EXPECT_FALSE(called);
    EXPECT_EQ(log(QStringLiteral("http.failure")).size(), 1);
    EXPECT_EQ(log(QStringLiteral("download.empty")).size(), 1);
    EXPECT_EQ(p.diagnosticsSnapshot().downloadsFailed, 1);
}

} // namespace
