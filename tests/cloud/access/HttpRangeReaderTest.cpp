#include "cloud/access/HttpRangeReader.h"

#include "support/cloud/CloudTestHelpers.h"
#include "support/cloud/FaultServer.h"
#include "support/cloud/NginxServer.h"

#include "core/foundation/operations/OperationCancellationSource.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace Vantrel::Cloud;
using namespace Vantrel::Cloud::Testing;
using Vantrel::Core::Operations::OperationCancellationSource;
using Vantrel::Core::Operations::OperationDiagnostic;
using Vantrel::Core::Operations::OperationProgress;

namespace {

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// The message of the exception fn throws, or "no exception".


QByteArray contentRange(qint64 first, qint64 last, const QByteArray& total)
{
    return "Content-Range: bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' + total;
}

// Scripted answers by path for the reader's fault cases.
ScriptedAnswer faultAnswer(const ReceivedRequest& r)
{
    const QByteArray body100 = pattern(100);
    const QByteArray p = r.path;
    if (p == "/whole")        // ignores Range
        return ScriptedAnswer::ok(200, "OK", {"Accept-Ranges: none"}, body100);
    if (p == "/wrong-range")
        return ScriptedAnswer::ok(206, "Partial", {contentRange(1, 10, "100")}, body100.mid(1, 10));
    if (p == "/no-range")
        return ScriptedAnswer::ok(206, "Partial", {}, body100.left(10));
    if (p == "/star-total")
        return ScriptedAnswer::ok(206, "Partial", {contentRange(0, 9, "*")}, body100.left(10));
    if (p == "/short")
        return ScriptedAnswer::ok(206, "Partial", {contentRange(0, 9, "100")}, body100.left(5));
    if (p == "/long")
        return ScriptedAnswer::ok(206, "Partial", {contentRange(0, 9, "100")}, body100.left(40));
    if (p == "/truncated") {
        ScriptedAnswer a = ScriptedAnswer::ok(206, "Partial", {contentRange(0, 9, "100"), "Content-Length: 10"},
                                              body100.left(4), false);
        a.closeEarly = true;
        return a;
    }
    if (p == "/error500")
        return ScriptedAnswer::ok(500, "Server Error", {}, "boom");
    if (p == "/status203")
        return ScriptedAnswer::ok(203, "Non-Authoritative", {}, body100.left(10));
    if (p == "/missing")
        return ScriptedAnswer::ok(404, "Not Found", {}, "none");
    if (p == "/slow") {
        ScriptedAnswer a = ScriptedAnswer::ok(206, "Partial", {contentRange(0, 9, "100"), "ETag: \"s\""},
                                              body100.left(10));
        a.delayMilliseconds = 400;
        return a;
    }
    if (p == "/silent") {
        ScriptedAnswer a;
        a.silent = true;
        return a;
    }
    if (p == "/echo-range") { // answers 206 for 100-109 whatever was asked
        return ScriptedAnswer::ok(206, "Partial", {contentRange(100, 109, "1000")}, pattern(10));
    }
    if (p == "/huge") { // 200 streaming 256 MiB
        ScriptedAnswer a = ScriptedAnswer::ok(200, "OK", {"Content-Length: 268435456"}, QByteArray(), false);
        a.streamBytes = 268435456;
        return a;
    }
    if (p == "/head-list")
        return ScriptedAnswer::ok(200, "OK", {"Accept-Ranges: bytes, none", "ETag: \"h\""}, QByteArray());
    if (p == "/head-negative") // a HEAD answer with a size below zero
        return ScriptedAnswer::ok(200, "OK", {"Content-Length: -5"}, QByteArray(), false);
    if (p.startsWith("/redirect-to/")) {
        const QByteArray target = QByteArray::fromPercentEncoding(p.mid(13));
        return ScriptedAnswer::ok(302, "Found", {"Location: " + target}, QByteArray());
    }
    if (p == "/target")
        return ScriptedAnswer::ok(206, "Partial", {contentRange(0, 9, "100")}, body100.left(10));
    return ScriptedAnswer::ok(404, "Not Found", {}, QByteArray());
}

class HttpRangeReaderTest : public ::testing::Test
{
protected:
    FaultServer server{faultAnswer};
    std::shared_ptr<CloudRangeCache> cache = memoryCache();
    HttpRangeReader reader{cache};

    QUrl url(const QByteArray& path) const { return QUrl(QString::fromLatin1(server.url(path))); }
};

} // namespace

TEST(HttpRangeReaderKey, CacheKeyIsTheDigestOfTheSpelledOutString)
{
    CloudRangeRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:8080/a b?x=1"));
    request.offset = 4096;
    request.length = 512;
    request.headers.insert("b-Header", "Two");
    request.headers.insert("Accept", "application/json");
    request.headers.insert("X-lower", "3");
    const QByteArray spelled = "http://127.0.0.1:8080/a%20b?x=1\n4096:512\naccept:application/json\nx-lower:3\nb-header:Two";
    EXPECT_EQ(HttpRangeReader::cacheKey(request),
              QString::fromLatin1(QCryptographicHash::hash(spelled, QCryptographicHash::Sha256).toHex()));

    CloudRangeRequest other = request;
    other.useCache = false;
    other.cancellationRequested = [] { return true; };
    other.context.resourceBudget.maximumNetworkBytes = 1;
    EXPECT_EQ(HttpRangeReader::cacheKey(other), HttpRangeReader::cacheKey(request));
}

TEST(HttpRangeReaderSettings, DefaultsAndTimeout)
{
    HttpRangeReader reader(memoryCache());
    EXPECT_EQ(reader.timeoutMilliseconds(), 30000);
    EXPECT_EQ(reader.userAgent(), QByteArray("Vantrel.Cloud/1"));
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { reader.setTimeoutMilliseconds(0); }),
              "HTTP timeout must be positive");
    EXPECT_EQ(reader.timeoutMilliseconds(), 30000);
    reader.setCache(nullptr);
    EXPECT_EQ(reader.cache(), nullptr);
}

TEST_F(HttpRangeReaderTest, ArgumentChecksSendNothing)
{
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("local.bin"));
    {
        QFile f(local);
        f.open(QIODevice::WriteOnly);
        f.write(pattern(100));
    }
    OperationCancellationSource cancelled;
    cancelled.cancel();
    struct Case
    {
        const char* name;
        QUrl url;
        qint64 offset;
        qint64 length;
        QHash<QByteArray, QByteArray> headers;
        std::string message;
    } cases[] = {
        {"empty url", QUrl(), 0, 1, {}, "Cloud URL is invalid"},
        {"relative url", QUrl(QStringLiteral("a/b.tif")), 0, 1, {}, "Cloud URL is invalid"},
        {"file url", QUrl::fromLocalFile(local), 0, 10, {}, "Cloud URL is invalid"},
        {"data url", QUrl(QStringLiteral("data:text/plain,hello")), 0, 1, {}, "Cloud URL is invalid"},
        {"ftp url", QUrl(QStringLiteral("ftp://127.0.0.1/x")), 0, 1, {}, "Cloud URL is invalid"},
        {"negative offset", url("/target"), -1, 1, {}, "Cloud range offset cannot be negative"},
        {"zero length", url("/target"), 0, 0, {}, "Cloud range length must be positive"},
        {"overflow", url("/target"), std::numeric_limits<qint64>::max(), 1, {}, "Cloud byte range overflows"},
        {"largest valid range", url("/target"), std::numeric_limits<qint64>::max() - 1, 1, {}, "HTTP request cancelled"},
        {"line feed in value", url("/target"), 0, 1, {{"X-A", "1\r\nX-Injected: 1"}}, "HTTP header contains a line break"},
        {"line feed in name", url("/target"), 0, 1, {{"X-A\nX-Injected", "1"}}, "HTTP header contains a line break"},
        {"nul in value", url("/target"), 0, 1, {{"X-A", QByteArray("a\0b", 3)}}, "HTTP header contains a line break"},
    };
    for (const Case& c : cases) {
        CloudRangeRequest request;
        request.url = c.url;
        request.offset = c.offset;
        request.length = c.length;
        request.headers = c.headers;
        request.context.cancellationToken = cancelled.token();
        const std::string message = messageOf<std::exception>([&] { reader.read(request); });
        EXPECT_EQ(message, c.message) << c.name;
    }
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { reader.inspect(QUrl::fromLocalFile(local), {}); }),
              "Cloud URL is invalid");
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { reader.inspect(url("/target"), {{"X", "a\rb"}}); }),
              "HTTP header contains a line break");
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(cache->statistics().networkRequests, 0);
}

TEST_F(HttpRangeReaderTest, FaultyRepliesFailWithTheirMessages)
{
    struct Case
    {
        const char* path;
        qint64 offset;
        qint64 length;
        std::string message;     // prefix
        std::string alternative; // a second acceptable prefix
    } cases[] = {
        {"/whole", 10, 10, "HTTP server ignored the byte-range request"},
        {"/wrong-range", 0, 10, "HTTP Content-Range does not match the requested byte range"},
        {"/no-range", 0, 10, "HTTP Content-Range does not match the requested byte range"},
        {"/short", 0, 10, "HTTP range returned 5 bytes; expected 10"},
        {"/long", 0, 10, "HTTP range returned 40 bytes; expected 10"},
        // Qt reports the early close either as an error or as a short body.
        {"/truncated", 0, 10, "HTTP range returned 4 bytes; expected 10", "HTTP request failed (206): "},
        {"/error500", 0, 10, "HTTP request failed (500): "},
        {"/missing", 0, 10, "HTTP request failed (404): "},
        {"/status203", 0, 10, "Unexpected HTTP status: 203"},
    };
    for (const Case& c : cases) {
        const std::string message = messageOf<std::runtime_error>([&] { reader.read(url(c.path), c.offset, c.length); });
        const bool matches = message.rfind(c.message, 0) == 0
            || (!c.alternative.empty() && message.rfind(c.alternative, 0) == 0);
        EXPECT_TRUE(matches) << c.path << ": " << message;
        CloudRangeResponse out;
        EXPECT_FALSE(cache->get(HttpRangeReader::cacheKey([&] {
            CloudRangeRequest r;
            r.url = url(c.path);
            r.offset = c.offset;
            r.length = c.length;
            return r;
        }()), out)) << c.path;
    }
}

TEST_F(HttpRangeReaderTest, WholeObjectForARangeAtZeroIsCut)
{
    const CloudRangeResponse r = reader.read(url("/whole"), 0, 10);
    EXPECT_EQ(r.data, pattern(100).left(10));
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_EQ(r.totalSize, 100);
    EXPECT_FALSE(r.acceptsRanges);
    EXPECT_EQ(cache->statistics().networkBytes, 100);
    EXPECT_EQ(cache->statistics().networkRequests, 1);
}

TEST_F(HttpRangeReaderTest, StarTotalIsAcceptedAndUnknown)
{
    const CloudRangeResponse r = reader.read(url("/star-total"), 0, 10);
    EXPECT_EQ(r.totalSize, -1);
    EXPECT_TRUE(r.acceptsRanges);
}

TEST_F(HttpRangeReaderTest, HugeBodyIsNotKept)
{
    const CloudRangeResponse r = reader.read(url("/huge"), 0, 16);
    EXPECT_EQ(r.data, QByteArray(16, 'x'));
    EXPECT_LT(cache->statistics().networkBytes, 64 * 1024 * 1024);
    for (int i = 0; i < 200 && server.abandonedStreams() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server.abandonedStreams(), 1);
}

TEST_F(HttpRangeReaderTest, CallerRangeHeaderWins)
{
    CloudRangeRequest request;
    request.url = url("/echo-range");
    request.offset = 100;
    request.length = 10;
    request.headers.insert("rAnGe", "bytes=100-200");
    const CloudRangeResponse r = reader.read(request);
    EXPECT_EQ(r.data.size(), 10);
    const ReceivedRequest sent = server.requests().value(0);
    EXPECT_EQ(sent.headers.value("range"), QByteArray("bytes=100-200"));
    EXPECT_EQ(sent.rawHead.toLower().count("range:"), 1);
    EXPECT_EQ(sent.headers.value("user-agent"), QByteArray("Vantrel.Cloud/1"));
    EXPECT_EQ(sent.headers.value("accept-encoding"), QByteArray("identity"));
}

TEST_F(HttpRangeReaderTest, InjectedHeaderNeverReachesTheServer)
{
    CloudRangeRequest request;
    request.url = url("/target");
    request.length = 10;
    request.headers.insert("X-A", "1\r\nX-Injected: yes");
    EXPECT_THROW(reader.read(request), std::invalid_argument);
    reader.read(url("/target"), 0, 10);
    for (const ReceivedRequest& r : server.requests())
        EXPECT_FALSE(r.headers.contains("x-injected"));
}

TEST_F(HttpRangeReaderTest, CacheUseAndCounting)
{
    CloudRangeRequest request;
    request.url = url("/target");
    request.length = 10;
    request.useCache = false;
    reader.read(request);
    CloudCacheStatistics s = cache->statistics();
    EXPECT_EQ(s.networkRequests, 1);
    EXPECT_EQ(s.networkBytes, 10);
    EXPECT_EQ(s.misses, 0);
    EXPECT_EQ(s.writes, 0);

    request.useCache = true;
    EXPECT_FALSE(reader.read(request).fromCache);
    const CloudRangeResponse again = reader.read(request);
    EXPECT_TRUE(again.fromCache);
    EXPECT_EQ(again.statusCode, 206);
    s = cache->statistics();
    EXPECT_EQ(s.networkRequests, 2);
    EXPECT_EQ(s.cacheBytesServed, 10);
    EXPECT_EQ(s.writes, 1);
    EXPECT_EQ(server.requestCount(), 2);

    reader.setCache(nullptr);
    EXPECT_FALSE(reader.read(request).fromCache);
    const CloudCacheStatistics after = cache->statistics();
    EXPECT_EQ(after.networkRequests, 2);
    EXPECT_EQ(after.misses, s.misses);
}

TEST_F(HttpRangeReaderTest, ProgressAndBudget)
{
    QList<OperationProgress> reports;
    QList<OperationDiagnostic> diagnostics;
    CloudRangeRequest request;
    request.url = QUrl(QStringLiteral("http://user:secret@127.0.0.1:%1/target").arg(server.port()));
    request.length = 10;
    request.context.progressCallback = [&](const OperationProgress& p) { reports.append(p); };
    request.context.diagnosticCallback = [&](const OperationDiagnostic& d) { diagnostics.append(d); };
    reader.read(request);
    reader.read(request);
    ASSERT_EQ(reports.size(), 4);
    EXPECT_EQ(reports[0].stage, Vantrel::Core::Operations::OperationStage::Executing);
    EXPECT_EQ(reports[0].percent, 0);
    EXPECT_EQ(reports[0].total, 10);
    EXPECT_EQ(reports[0].message, QStringLiteral("Reading cloud byte range"));
    EXPECT_EQ(reports[0].details.value(QStringLiteral("url")).toString(),
              QStringLiteral("http://127.0.0.1:%1/target").arg(server.port()));
    EXPECT_EQ(reports[1].stage, Vantrel::Core::Operations::OperationStage::Completed);
    EXPECT_EQ(reports[1].percent, 100);
    EXPECT_EQ(reports[1].completed, 10);
    EXPECT_EQ(reports[1].message, QStringLiteral("Cloud byte range downloaded"));
    EXPECT_EQ(reports[1].details.value(QStringLiteral("cacheHit")), QVariant(false));
    EXPECT_EQ(reports[3].message, QStringLiteral("Cloud byte range served from cache"));
    EXPECT_EQ(reports[3].details.value(QStringLiteral("cacheHit")), QVariant(true));

    request.length = 11;
    request.context.resourceBudget.maximumNetworkBytes = 10;
    const std::string message = messageOf<std::runtime_error>([&] { reader.read(request); });
    EXPECT_EQ(message.rfind("[resource_policy.network_bytes_exceeded] ", 0), 0u) << message;
    ASSERT_EQ(diagnostics.size(), 1);
    for (const QVariant& v : diagnostics[0].details)
        EXPECT_FALSE(v.toString().contains(QStringLiteral("secret")));
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(HttpRangeReaderTest, PreCancelledContextReportsAndSendsNothing)
{
    OperationCancellationSource source;
    source.cancel();
    int reports = 0;
    int decisions = 0;
    CloudRangeRequest request;
    request.url = url("/target");
    request.length = 10;
    request.context.cancellationToken = source.token();
    request.context.progressCallback = [&](const OperationProgress&) { ++reports; };
    request.context.resourceDecisionCallback = [&](const auto&) { ++decisions; };
    EXPECT_EQ(messageOf<std::runtime_error>([&] { reader.read(request); }), "HTTP request cancelled");
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(decisions, 1);
    request.context = {};
    request.cancellationRequested = [] { return true; };
    EXPECT_EQ(messageOf<std::runtime_error>([&] { reader.read(request); }), "HTTP request cancelled");
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(HttpRangeReaderTest, TimeOutAndCancellationWhileWaiting)
{
    reader.setTimeoutMilliseconds(300);
    EXPECT_EQ(messageOf<std::runtime_error>([&] { reader.read(url("/silent"), 0, 10); }), "HTTP request timed out");

    reader.setTimeoutMilliseconds(20000);
    OperationCancellationSource source;
    CloudRangeRequest request;
    request.url = url("/silent");
    request.length = 10;
    request.context.cancellationToken = source.token();
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        source.cancel();
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(messageOf<std::runtime_error>([&] { reader.read(request); }), "HTTP request cancelled");
    canceller.join();
    EXPECT_LT(clock.elapsed(), 10000); // far below the time-out
    // Nothing of a failed read is cached, and the key is free again.
    EXPECT_EQ(cache->statistics().writes, 0);
}

TEST_F(HttpRangeReaderTest, UserInfoNeverShowsInMessages)
{
    reader.setTimeoutMilliseconds(300);
    for (const char* path : {"/missing", "/silent"}) {
        const QUrl secretUrl(QStringLiteral("http://u:secretword@127.0.0.1:%1%2").arg(server.port()).arg(QLatin1String(path)));
        QStringList seen;
        CloudRangeRequest request;
        request.url = secretUrl;
        request.length = 10;
        request.context.progressCallback = [&](const OperationProgress& p) {
            seen << p.message;
            for (const QVariant& v : p.details)
                seen << v.toString();
        };
        const std::string message = messageOf<std::runtime_error>([&] { reader.read(request); });
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
        EXPECT_FALSE(seen.join(QLatin1Char(' ')).contains(QStringLiteral("secret")));
        EXPECT_FALSE(seen.isEmpty());
    }
}

TEST_F(HttpRangeReaderTest, TwoThreadsShareOneDownload)
{
    HttpRangeReader second(cache);
    std::optional<CloudRangeResponse> a;
    std::optional<CloudRangeResponse> b;
    std::thread first([&] { a = reader.read(url("/slow"), 0, 10); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::thread other([&] { b = second.read(url("/slow"), 0, 10); });
    first.join();
    other.join();
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->fromCache);
    EXPECT_TRUE(b->fromCache);
    EXPECT_EQ(a->data, b->data);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(cache->statistics().misses, 2);
}

TEST_F(HttpRangeReaderTest, NestedReadOfTheSameRangeDoesNotWaitForItself)
{
    std::optional<CloudRangeResponse> inner;
    QTimer::singleShot(0, [&] { inner = reader.read(url("/slow"), 0, 10); });
    const CloudRangeResponse outer = reader.read(url("/slow"), 0, 10);
    for (int i = 0; i < 100 && !inner; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(inner.has_value());
    EXPECT_EQ(inner->data, outer.data);
}

TEST_F(HttpRangeReaderTest, Redirects)
{
    const QByteArray other = "http://127.0.0.1:" + QByteArray::number(server.secondPort()) + "/target";
    const QByteArray same = server.url("/target");
    auto via = [&](const QByteArray& target) {
        return url("/redirect-to/" + target.toPercentEncoding());
    };
    // Same origin, and another origin without credentials: followed.
    EXPECT_EQ(reader.read(via(same), 0, 10).data.size(), 10);
    EXPECT_EQ(reader.read(via(other), 0, 10).data.size(), 10);

    for (const QByteArray& header : {QByteArray("Authorization"), QByteArray("Cookie"), QByteArray("Proxy-Authorization")}) {
        const int before = server.requestCount();
        CloudRangeRequest request;
        request.url = via(other);
        request.length = 10;
        request.headers.insert(header, "Bearer secret-token");
        const std::string message = messageOf<std::runtime_error>([&] { reader.read(request); });
        EXPECT_EQ(message.rfind("HTTP request failed (302): ", 0), 0u) << message;
        EXPECT_EQ(server.requestCount(), before + 1) << "the other origin was contacted";
        request.url = via(same);
        EXPECT_EQ(reader.read(request).data.size(), 10);
    }
    const std::string toFile = messageOf<std::runtime_error>([&] { reader.read(via("file:///etc/hostname"), 0, 10); });
    EXPECT_EQ(toFile.rfind("HTTP request failed (", 0), 0u) << toFile;
}

TEST_F(HttpRangeReaderTest, InspectReadsTheHeadReply)
{
    const CloudResourceMetadata list = reader.inspect(url("/head-list"), {});
    EXPECT_EQ(list.statusCode, 200);
    EXPECT_FALSE(list.acceptsRanges);
    EXPECT_EQ(list.etag, QByteArray("\"h\""));
    EXPECT_EQ(server.requests().value(0).method, QByteArray("HEAD"));
    EXPECT_EQ(reader.inspect(url("/head-negative"), {}).contentLength, -1);
    EXPECT_EQ(messageOf<std::runtime_error>([&] { reader.inspect(url("/missing"), {}); }).substr(0, 27),
              "HTTP request failed (404): ");
}

namespace {

class HttpRangeReaderNginxTest : public ::testing::Test
{
protected:
    NginxServer nginx;
    QByteArray content = pattern(1000);
    std::shared_ptr<CloudRangeCache> cache = memoryCache();
    HttpRangeReader reader{cache};

    void SetUp() override
    {
        ASSERT_TRUE(nginx.isRunning()) << nginx.errorText().toStdString();
        nginx.writeFile(QStringLiteral("data.bin"), content);
    }
    QUrl url() const { return QUrl(QString::fromLatin1(nginx.url("/data.bin"))); }
};

} // namespace

TEST_F(HttpRangeReaderNginxTest, RangeReadsAgainstNginx)
{
    const CloudRangeResponse r = reader.read(url(), 100, 50);
    EXPECT_EQ(r.data, content.mid(100, 50));
    EXPECT_EQ(r.statusCode, 206);
    EXPECT_EQ(r.totalSize, 1000);
    EXPECT_EQ(r.offset, 100);
    EXPECT_FALSE(r.etag.isEmpty());
    EXPECT_FALSE(r.lastModified.isEmpty());
    EXPECT_TRUE(r.acceptsRanges);
    const QList<AccessLogLine> log = nginx.accessLogAtLeast(1);
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].range, QByteArray("bytes=100-149"));

    EXPECT_TRUE(reader.read(url(), 100, 50).fromCache);
    EXPECT_EQ(nginx.accessLog().size(), 1);

    EXPECT_EQ(messageOf<std::runtime_error>([&] { reader.read(url(), 990, 20); }),
              "HTTP Content-Range does not match the requested byte range");
    const std::string pastEnd = messageOf<std::runtime_error>([&] { reader.read(url(), 2000, 10); });
    EXPECT_EQ(pastEnd.rfind("HTTP request failed (416): ", 0), 0u) << pastEnd;
}

TEST_F(HttpRangeReaderNginxTest, InspectAgainstNginx)
{
    const CloudResourceMetadata m = reader.inspect(url(), {});
    EXPECT_EQ(m.statusCode, 200);
    EXPECT_EQ(m.contentLength, 1000);
    EXPECT_TRUE(m.acceptsRanges);
    EXPECT_FALSE(m.etag.isEmpty());
    EXPECT_EQ(m.url, url());
    EXPECT_EQ(nginx.accessLogAtLeast(1).value(0).method, QByteArray("HEAD"));
}
