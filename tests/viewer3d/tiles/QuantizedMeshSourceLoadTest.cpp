// Terrain layer chains opened and loaded from a loopback HTTP server.
#include "viewer3d/tiles/QuantizedMeshSource.h"

#include "tests/viewer3d/NotCancelled.h"
#include "LoopbackHttpServer.h"
#include "support/QuantizedMeshTestWriter.h"
#include "support/viewer3d/tiles/TilesetTestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QHash>
#include <string>
#include <thread>

using namespace Vantrel3D;
using TilesetTestFiles::failureOf;
namespace W = QuantizedMeshTestWriter;
using Tile = QuantizedMeshGeodeticTile;

namespace {

using Vantrel3DTest::notCancelled;
constexpr int kTimeout = 10000;

struct Route {
    int status = 200;
    QByteArray body;
    QByteArray headers;
};

// Paths (without query) mapped to replies; requests are counted per path.
class TerrainServer {
public:
    TerrainServer()
        : server([this](const QByteArray& path, const QByteArray& request, QTcpSocket& socket) {
            const QByteArray bare = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));
            Route route{404, "missing", {}};
            {
                QMutexLocker lock(&mutex);
                ++hits[bare];
                lastAccept[bare] = header(request, "Accept");
                if (routes.contains(bare))
                    route = routes.value(bare);
            }
            LoopbackHttpServer::reply(socket, route.status, route.body, route.headers);
            return true;
        })
    {
    }

    static QByteArray header(const QByteArray& request, const QByteArray& name)
    {
        for (const QByteArray& line : request.split('\n')) {
            if (line.toLower().startsWith(name.toLower() + ':'))
                return line.mid(name.size() + 1).trimmed();
        }
        return {};
    }

    void set(const QByteArray& path, Route route)
    {
        QMutexLocker lock(&mutex);
        routes.insert(path, std::move(route));
    }
    void manifest(const QByteArray& path, const QJsonObject& json)
    {
        set(path, Route{200, QJsonDocument(json).toJson(QJsonDocument::Compact), "Content-Type: application/json\r\n"});
    }
    int hitsOf(const QByteArray& path)
    {
        QMutexLocker lock(&mutex);
        return hits.value(path);
    }
    QByteArray acceptOf(const QByteArray& path)
    {
        QMutexLocker lock(&mutex);
        return lastAccept.value(path);
    }
    QUrl url(const QString& path) const { return server.url(path); }

private:
    QMutex mutex;
    QHash<QByteArray, Route> routes;
    QHash<QByteArray, int> hits;
    QHash<QByteArray, QByteArray> lastAccept;
    LoopbackHttpServer server;
};

QJsonObject layer(const QString& attribution, const QJsonValue& parent = {}, int maxzoom = 3)
{
    QJsonObject json;
    json.insert(QStringLiteral("tiles"), QJsonArray{QStringLiteral("{z}/{x}/{y}.terrain?v={version}")});
    json.insert(QStringLiteral("maxzoom"), maxzoom);
    json.insert(QStringLiteral("attribution"), attribution);
    QJsonArray all;
    for (int level = 0; level <= maxzoom; ++level) {
        all.append(QJsonArray{QJsonValue(QJsonObject{{QStringLiteral("startX"), 0},
                                          {QStringLiteral("startY"), 0},
                                          {QStringLiteral("endX"), (2 << level) - 1},
                                          {QStringLiteral("endY"), (1 << level) - 1}})});
    }
    json.insert(QStringLiteral("available"), all);
    if (parent.isString())
        json.insert(QStringLiteral("parentUrl"), parent);
    return json;
}

QJsonObject rangeObject(int startX, int startY, int endX, int endY)
{
    return QJsonObject{{QStringLiteral("startX"), startX},
                       {QStringLiteral("startY"), startY},
                       {QStringLiteral("endX"), endX},
                       {QStringLiteral("endY"), endY}};
}

// Interval 2 to level 4, availability carried by the tiles.
QJsonObject dynamicLayer()
{
    QJsonObject manifest = layer(QStringLiteral("dyn"), {}, 4);
    manifest.remove(QStringLiteral("available"));
    manifest.insert(QStringLiteral("metadataAvailability"), 2);
    manifest.insert(QStringLiteral("extensions"), QJsonArray{QStringLiteral("metadata")});
    return manifest;
}

// A valid tile whose minimum height names the layer that served it.
QByteArray tileBytes(float marker, const QJsonObject& metadata = {})
{
    QuantizedMeshTestTile tile = W::square();
    tile.minimumHeight = marker;
    tile.maximumHeight = marker + 100.0f;
    if (!metadata.isEmpty())
        tile.extensions = {{4, W::metadataExtension(metadata)}};
    return W::write(tile);
}

} // namespace

TEST(QuantizedMeshSourceLoad, ChainOfEightOpensNinthRefused)
{
    TerrainServer server;
    QTemporaryDir cache;
    for (int i = 0; i < 9; ++i) {
        const QJsonValue parent = i < 8 ? QJsonValue(QStringLiteral("../L%1").arg(i + 1)) : QJsonValue();
        server.manifest("/layers/L" + QByteArray::number(i) + "/layer.json",
                        layer(QStringLiteral("a%1").arg(i), i == 7 ? QJsonValue() : parent));
    }
    const QuantizedMeshSource eight =
        QuantizedMeshSource::open(server.url(QStringLiteral("/layers/L0/layer.json")), false, cache.path(), notCancelled, kTimeout);
    EXPECT_EQ(eight.attribution, QStringLiteral("a0\na1\na2\na3\na4\na5\na6\na7"));
    int depth = 0;
    for (const QuantizedMeshSource* s = &eight; s; s = s->parent.get())
        ++depth;
    EXPECT_EQ(depth, 8);
    EXPECT_EQ(eight.parent->url, server.url(QStringLiteral("/layers/L1/layer.json")));
    EXPECT_EQ(server.acceptOf("/layers/L0/layer.json"), QByteArray("application/json"));

    server.manifest("/layers/L7/layer.json", layer(QStringLiteral("a7"), QStringLiteral("../L8")));
    EXPECT_EQ(failureOf([&] {
                  (void)QuantizedMeshSource::open(server.url(QStringLiteral("/layers/L0/layer.json")), false,
                                                  cache.path(), notCancelled, kTimeout);
              }),
              "Terrain parent chain exceeds 8 layers");
}

TEST(QuantizedMeshSourceLoad, CyclesAndAttribution)
{
    TerrainServer server;
    QTemporaryDir cache;
    server.manifest("/self/layer.json", layer(QStringLiteral("s"), QStringLiteral(".")));
    EXPECT_EQ(failureOf([&] {
                  (void)QuantizedMeshSource::open(server.url(QStringLiteral("/self/layer.json")), false, cache.path(),
                                                  notCancelled, kTimeout);
              }),
              "Terrain parent cycle");

    // The parent redirects back to the top manifest.
    server.manifest("/top/layer.json", layer(QStringLiteral("t"), QStringLiteral("../hop")));
    server.set("/hop/layer.json", Route{302, {}, "Location: /top/layer.json\r\n"});
    EXPECT_EQ(failureOf([&] {
                  (void)QuantizedMeshSource::open(server.url(QStringLiteral("/top/layer.json")), false, cache.path(),
                                                  notCancelled, kTimeout);
              }),
              "Redirected terrain parent cycle");

    // Empty ancestors add nothing, not even the newline.
    server.manifest("/a/layer.json", layer(QStringLiteral("a"), QStringLiteral("../b")));
    server.manifest("/b/layer.json", layer(QStringLiteral("b"), QStringLiteral("../c")));
    server.manifest("/c/layer.json", layer(QString()));
    const QuantizedMeshSource chain =
        QuantizedMeshSource::open(server.url(QStringLiteral("/a/layer.json")), false, cache.path(), notCancelled, kTimeout);
    EXPECT_EQ(chain.attribution, QStringLiteral("a\nb"));
    EXPECT_EQ(chain.parent->attribution, QStringLiteral("b"));
    server.manifest("/c/layer.json", layer(QStringLiteral("c")));
    QTemporaryDir fresh;
    EXPECT_EQ(QuantizedMeshSource::open(server.url(QStringLiteral("/a/layer.json")), false, fresh.path(), notCancelled, kTimeout)
                  .attribution,
              QStringLiteral("a\nb\nc"));

    // A manifest that fails to parse fails the open.
    server.manifest("/bad/layer.json", QJsonObject{{QStringLiteral("maxzoom"), 3}});
    EXPECT_EQ(failureOf([&] {
                  (void)QuantizedMeshSource::open(server.url(QStringLiteral("/bad/layer.json")), false, cache.path(),
                                                  notCancelled, kTimeout);
              }),
              "Missing terrain tile templates");
    const std::atomic<bool> stop{true};
    EXPECT_EQ(failureOf([&] {
                  (void)QuantizedMeshSource::open(server.url(QStringLiteral("/a/layer.json")), false, cache.path(),
                                                  stop, kTimeout);
              }),
              "Quantized-mesh decode cancelled");
}

TEST(QuantizedMeshSourceLoad, FallbackToParentAndOfflineReuse)
{
    QTemporaryDir cache;
    QUrl topUrl;
    {
        TerrainServer server;
        // The top layer has only level 0 west; its parent everything to level 3.
        QJsonObject top = layer(QStringLiteral("top"), QStringLiteral("../base"), 3);
        top.insert(QStringLiteral("available"), QJsonArray{QJsonValue(QJsonArray{QJsonValue(rangeObject(0, 0, 0, 0))})});
        server.manifest("/top/layer.json", top);
        server.manifest("/base/layer.json", layer(QStringLiteral("base"), {}, 3));
        server.set("/top/0/0/0.terrain", Route{200, tileBytes(1.0f), {}});
        server.set("/base/0/1/0.terrain", Route{200, W::gzip(tileBytes(2.0f)), "Content-Encoding: gzip\r\n"});
        topUrl = server.url(QStringLiteral("/top/layer.json"));

        const QuantizedMeshSource source = QuantizedMeshSource::open(topUrl, false, cache.path(), notCancelled, kTimeout);
        EXPECT_EQ(source.maximumLevel(), 3);
        EXPECT_EQ(source.load(Tile{0, 0, 0}, false, cache.path(), notCancelled, kTimeout).minimumHeight, 1.0);
        const QuantizedMesh fallback = source.load(Tile{0, 1, 0}, false, cache.path(), notCancelled, kTimeout);
        EXPECT_EQ(fallback.minimumHeight, 2.0);
        EXPECT_EQ(server.hitsOf("/top/0/1/0.terrain"), 0);
        EXPECT_EQ(server.acceptOf("/top/0/0/0.terrain"),
                  QByteArray("application/vnd.quantized-mesh,application/octet-stream;q=0.9"));

        // Known absent everywhere.
        QJsonObject lone = layer(QStringLiteral("lone"));
        lone.insert(QStringLiteral("available"), QJsonArray{});
        server.manifest("/lone/layer.json", lone);
        const QuantizedMeshSource single =
            QuantizedMeshSource::open(server.url(QStringLiteral("/lone/layer.json")), false, cache.path(), notCancelled, kTimeout);
        EXPECT_EQ(failureOf([&] { (void)single.load(Tile{0, 0, 0}, false, cache.path(), notCancelled, kTimeout); }),
                  "Terrain tile is unavailable");

        // A tile that fails to fetch fails the load.
        EXPECT_EQ(failureOf([&] { (void)source.load(Tile{1, 0, 0}, false, cache.path(), notCancelled, kTimeout); }),
                  "Tile download failed (HTTP 404, network error 203, attempts 1)");
    }
    // The server is gone: the same cache root serves manifests and tiles.
    const QuantizedMeshSource offline = QuantizedMeshSource::open(topUrl, true, cache.path(), notCancelled, kTimeout);
    EXPECT_EQ(offline.attribution, QStringLiteral("top\nbase"));
    EXPECT_EQ(offline.load(Tile{0, 0, 0}, true, cache.path(), notCancelled, kTimeout).minimumHeight, 1.0);
    EXPECT_EQ(offline.load(Tile{0, 1, 0}, true, cache.path(), notCancelled, kTimeout).minimumHeight, 2.0);
    EXPECT_EQ(failureOf([&] { (void)offline.load(Tile{1, 1, 0}, true, cache.path(), notCancelled, kTimeout); }),
              "Offline tile is missing or corrupt; load this view online first");
}

TEST(QuantizedMeshSourceLoad, DynamicAvailabilityFromOwnerTiles)
{
    TerrainServer server;
    QTemporaryDir cache;
    server.manifest("/dyn/layer.json", dynamicLayer());
    // Owner (0, 0, 0) lists levels 1 and 2 of its subtree; (2, 1, 1) is there, (2, 0, 0) is not.
    const QJsonObject owner{{QStringLiteral("available"),
                             QJsonArray{QJsonArray{QJsonValue(rangeObject(0, 0, 1, 1))}, QJsonArray{QJsonValue(rangeObject(1, 1, 3, 3))}}}};
    server.set("/dyn/0/0/0.terrain", Route{200, W::gzip(tileBytes(5.0f, owner)), "Content-Encoding: gzip\r\n"});
    // (2, 1, 1) owns levels 3 and 4 below it.
    const QJsonObject deep{{QStringLiteral("available"), QJsonArray{QJsonValue(QJsonArray{QJsonValue(rangeObject(2, 2, 2, 2))})}}};
    server.set("/dyn/2/1/1.terrain", Route{200, tileBytes(6.0f, deep), {}});
    server.set("/dyn/3/2/2.terrain", Route{200, tileBytes(7.0f), {}});

    const QuantizedMeshSource source =
        QuantizedMeshSource::open(server.url(QStringLiteral("/dyn/layer.json")), false, cache.path(), notCancelled, kTimeout);
    EXPECT_FALSE(source.availability(Tile{2, 1, 1}).has_value());
    EXPECT_EQ(source.load(Tile{2, 1, 1}, false, cache.path(), notCancelled, kTimeout).minimumHeight, 6.0);
    EXPECT_EQ(server.hitsOf("/dyn/0/0/0.terrain"), 1);
    EXPECT_EQ(server.acceptOf("/dyn/0/0/0.terrain"), QByteArray("application/vnd.quantized-mesh;extensions=metadata"));
    EXPECT_EQ(source.availability(Tile{2, 0, 0}), std::optional<bool>(false));
    EXPECT_EQ(source.availability(Tile{3, 2, 2}), std::optional<bool>(true));
    EXPECT_EQ(failureOf([&] { (void)source.load(Tile{2, 0, 0}, false, cache.path(), notCancelled, kTimeout); }),
              "Terrain tile is unavailable");
    EXPECT_EQ(source.load(Tile{3, 2, 2}, false, cache.path(), notCancelled, kTimeout).minimumHeight, 7.0);
    EXPECT_EQ(server.hitsOf("/dyn/0/0/0.terrain"), 1);
    EXPECT_EQ(server.hitsOf("/dyn/2/1/1.terrain"), 1);

    // A copy shares what was learned.
    const QuantizedMeshSource copy = source;
    EXPECT_EQ(copy.availability(Tile{1, 1, 1}), std::optional<bool>(true));
}

TEST(QuantizedMeshSourceLoad, TwoThreadsLoadTheSameOwner)
{
    TerrainServer server;
    server.manifest("/dyn/layer.json", dynamicLayer());
    const QJsonObject owner{{QStringLiteral("available"), QJsonArray{QJsonValue(QJsonArray{QJsonValue(rangeObject(2, 0, 3, 1))})}}};
    server.set("/dyn/0/1/0.terrain", Route{200, tileBytes(5.0f, owner), {}});
    server.set("/dyn/1/3/1.terrain", Route{200, tileBytes(8.0f), {}});

    QTemporaryDir cacheA;
    QTemporaryDir cacheB;
    const QuantizedMeshSource source =
        QuantizedMeshSource::open(server.url(QStringLiteral("/dyn/layer.json")), false, cacheA.path(), notCancelled, kTimeout);
    // Separate cache folders: a shared one would make a racing put fail as busy, which is the cache's rule.
    std::string errors[2];
    double heights[2] = {0.0, 0.0};
    auto worker = [&](int i, QString root) {
        const QuantizedMeshSource copy = source;
        try {
            heights[i] = copy.load(Tile{1, 3, 1}, false, root, notCancelled, kTimeout).minimumHeight;
        } catch (const std::exception& error) {
            errors[i] = error.what();
        }
    };
    std::thread a(worker, 0, cacheA.path());
    std::thread b(worker, 1, cacheB.path());
    a.join();
    b.join();
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");
    EXPECT_EQ(heights[0], 8.0);
    EXPECT_EQ(heights[1], 8.0);
    EXPECT_EQ(source.dynamic->owners.size(), 1u);
    EXPECT_EQ(source.dynamic->rangeCount, 1u);
}
