// Remote tileset expansion and remote model staging against a loopback server.
#include "viewer3d/tiles/NetworkTiles.h"

#include "tests/viewer3d/NotCancelled.h"
#include "viewer3d/models/GltfModelReader.h"
#include "viewer3d/tiles/RemoteModelDocument.h"

#include "../models/ModelTestImages.h"
#include "support/GltfTestWriter.h"
#include "LoopbackHttpServer.h"
#include "support/viewer3d/tiles/TilesetTestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Vantrel3D;
using TilesetTestFiles::failureOf;
using TilesetTestFiles::manifest;
using TilesetTestFiles::tile;
using VantrelTest::GltfTestWriter;

namespace {

using Vantrel3DTest::notCancelled;

// Paths (query removed) mapped to status, body and headers; hits counted.
class RouteServer {
public:
    struct Route {
        int status = 200;
        QByteArray body;
        QByteArray headers;
    };

    RouteServer()
        : server([this](const QByteArray& path, const QByteArray&, QTcpSocket& socket) {
            Route route{404, "missing", {}};
            {
                QMutexLocker lock(&mutex);
                ++hits[path];
                if (routes.contains(path))
                    route = routes.value(path);
            }
            LoopbackHttpServer::reply(socket, route.status, route.body, route.headers);
            return true;
        })
    {
    }

    void set(const QByteArray& path, const QByteArray& body, int status = 200, const QByteArray& headers = {})
    {
        QMutexLocker lock(&mutex);
        routes.insert(path, Route{status, body, headers});
    }
    int hitsOf(const QByteArray& path)
    {
        QMutexLocker lock(&mutex);
        return hits.value(path);
    }
    int requests() const { return server.requests(); }
    QUrl url(const QString& path) const { return server.url(path); }

private:
    QMutex mutex;
    QHash<QByteArray, Route> routes;
    QHash<QByteArray, int> hits;
    LoopbackHttpServer server;
};

QByteArray contentOf(const QByteArray& uri)
{
    return R"("content":{"uri":")" + uri + R"("})";
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using TilesetTestFiles::s;

// A manifest root tile: roots must state their refinement.
QByteArray refinedTile(const QByteArray& extra = {})
{
    return tile(extra.isEmpty() ? QByteArray(R"("refine":"ADD")") : R"("refine":"ADD",)" + extra);
}

// Bytes of a literal with embedded NULs.
template <std::size_t N>
QByteArray raw(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

} // namespace

TEST(NetworkTilesIndex, RootWithoutExternalTilesets)
{
    RouteServer server;
    const QByteArray root = refinedTile(R"("children":[)" + tile(contentOf("a/b.GLB")) + "," + tile(contentOf("c.gltf?x=1")) + "," +
                                 tile(contentOf("d.b3dm")) + "," + tile(contentOf("noext")) + "]");
    server.set("/ts/tileset.json", manifest("1.0", root));
    QTemporaryDir cache;
    NetworkTiles tiles(10000, false, cache.path());
    const QUrl url = server.url(s("/ts/tileset.json"));
    const Tileset result = tiles.index(url, notCancelled);
    EXPECT_EQ(result.path, QString::fromLatin1(url.toEncoded()));
    EXPECT_EQ(result.version, s("1.0"));
    EXPECT_EQ(result.geometricError, 10.0);
    EXPECT_TRUE(result.stamps.empty());
    ASSERT_EQ(result.tiles.size(), 5u);
    const char* statuses[] = {"GLB", "glTF", "Unsupported", "Unsupported"};
    for (std::size_t i = 1; i < 5; ++i) {
        const TilesetTile& t = result.tiles[i];
        EXPECT_EQ(t.manifest, QString::fromLatin1(url.toEncoded()));
        EXPECT_EQ(t.parent, 0);
        ASSERT_EQ(t.contents.size(), 1u);
        EXPECT_EQ(t.contents[0].status, s(statuses[i - 1])) << i;
        EXPECT_EQ(t.contents[0].detail, s("HTTP(S), loaded on selection"));
        EXPECT_EQ(t.contents[0].externalRoot, -1);
    }
    EXPECT_EQ(result.tiles[1].contents[0].url, server.url(s("/ts/a/b.GLB")));
    EXPECT_EQ(result.tiles[2].contents[0].url, server.url(s("/ts/c.gltf?x=1")));
    // Model contents are not downloaded.
    EXPECT_EQ(server.requests(), 1);
}

TEST(NetworkTilesIndex, ExternalTilesetsGrafted)
{
    RouteServer server;
    // Root: one own child and one tile naming sub/ext.JSON; the external root carries a transform.
    const QByteArray root = refinedTile(R"("transform":[1,0,0,0,0,1,0,0,0,0,1,0,100,0,0,1],"children":[)" + tile(contentOf("own.glb")) +
                                 "," + tile(contentOf("sub/ext.JSON") + R"(,"children":[)" + tile() + "]") + "]");
    server.set("/ts/tileset.json", manifest("1.1", root));
    const QByteArray ext = refinedTile(R"("transform":[2,0,0,0,0,2,0,0,0,0,2,0,0,5,0,1],)" + contentOf("m.glb") +
                                R"(,"children":[)" + tile(contentOf("deep/n.gltf")) + "]");
    server.set("/ts/sub/ext.JSON", manifest("1.0", ext));
    QTemporaryDir cache;
    NetworkTiles tiles(10000, false, cache.path());
    const Tileset result = tiles.index(server.url(s("/ts/tileset.json")), notCancelled);
    ASSERT_EQ(result.tiles.size(), 6u);
    // Root 0, own 1, referring 2 with its child 3, then the external block 4, 5.
    const TilesetTile& referring = result.tiles[2];
    EXPECT_EQ(referring.contents[0].status, s("Tileset"));
    EXPECT_EQ(referring.contents[0].externalRoot, 4);
    EXPECT_EQ(referring.children, (std::vector<std::uint64_t>{3, 4}));
    EXPECT_EQ(result.tiles[4].parent, 2);
    EXPECT_EQ(result.tiles[5].parent, 4);
    EXPECT_EQ(result.tiles[4].children, (std::vector<std::uint64_t>{5}));
    const QString extText = QString::fromLatin1(server.url(s("/ts/sub/ext.JSON")).toEncoded());
    EXPECT_EQ(result.tiles[4].manifest, extText);
    EXPECT_EQ(result.tiles[5].contents[0].url, server.url(s("/ts/sub/deep/n.gltf")));
    // World: the referring tile's world (root translation 100) times the external root's transform.
    EXPECT_EQ(result.tiles[4].world[0], 2.0);
    EXPECT_EQ(result.tiles[4].world[12], 100.0);
    EXPECT_EQ(result.tiles[4].world[13], 5.0);
    EXPECT_EQ(result.tiles[5].world[12], 100.0);
    EXPECT_EQ(result.version, s("1.1"));
}

TEST(NetworkTilesIndex, CopiesCyclesAndRefusals)
{
    RouteServer server;
    // Two tiles naming one external manifest: two copies, the second without a request.
    server.set("/two/tileset.json",
               manifest("1.0", refinedTile(R"("children":[)" + tile(contentOf("e.json")) + "," + tile(contentOf("e.json")) + "]")));
    server.set("/two/e.json", manifest("1.0", refinedTile(contentOf("m.glb"))));
    // Self reference and a chain back to the root.
    server.set("/self/tileset.json", manifest("1.0", refinedTile(contentOf("tileset.json"))));
    server.set("/chain/a.json", manifest("1.0", refinedTile(contentOf("b.json"))));
    server.set("/chain/b.json", manifest("1.0", refinedTile(contentOf("a.json"))));
    // A redirect back into the chain is caught by final URLs.
    server.set("/redir/a.json", manifest("1.0", refinedTile(contentOf("hop.json"))));
    server.set("/redir/hop.json", {}, 302, "Location: /redir/a.json\r\n");
    server.set("/frag/tileset.json", manifest("1.0", refinedTile(contentOf("m.glb#part"))));
    server.set("/file/tileset.json", manifest("1.0", refinedTile(contentOf("file:///etc/passwd"))));
    server.set("/huge/tileset.json",
               manifest("1.0", refinedTile(R"("transform":[1e300,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],)" + contentOf("e.json"))));
    server.set("/huge/e.json", manifest("1.0", refinedTile(R"("transform":[1e300,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1])")));

    QTemporaryDir cache;
    NetworkTiles tiles(10000, false, cache.path());
    const Tileset two = tiles.index(server.url(s("/two/tileset.json")), notCancelled);
    ASSERT_EQ(two.tiles.size(), 5u);
    EXPECT_EQ(two.tiles[1].contents[0].externalRoot, 3);
    EXPECT_EQ(two.tiles[2].contents[0].externalRoot, 4);
    EXPECT_EQ(server.hitsOf("/two/e.json"), 1);

    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {"/self/tileset.json", "Remote tileset cycle"},
        {"/chain/a.json", "Remote tileset cycle"},
        {"/redir/a.json", "Remote tileset cycle"},
        {"/frag/tileset.json", "Expected HTTP(S) URL without user info or fragment"},
        {"/file/tileset.json", "Expected HTTP(S) URL without user info or fragment"},
        {"/huge/tileset.json", "Network tile transform overflow"},
        {"/missing/tileset.json", "Tile download failed (HTTP 404, network error 203, attempts 1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf([&] { (void)tiles.index(server.url(s(c.path)), notCancelled); }), c.message) << c.path;
}

TEST(NetworkTilesIndex, NestingDepthSixteen)
{
    RouteServer server;
    // Level i names level i + 1; the last one names nothing.
    auto build = [&](const QByteArray& prefix, int levels) {
        for (int i = 0; i <= levels; ++i) {
            const QByteArray body = i < levels ? refinedTile(contentOf("l" + QByteArray::number(i + 1) + ".json")) : refinedTile();
            server.set(prefix + "/l" + QByteArray::number(i) + ".json", manifest("1.0", body));
        }
    };
    build("/d16", 16);
    build("/d17", 17);
    QTemporaryDir cache;
    NetworkTiles tiles(10000, false, cache.path());
    EXPECT_EQ(tiles.index(server.url(s("/d16/l0.json")), notCancelled).tiles.size(), 17u);
    EXPECT_EQ(failureOf([&] { (void)tiles.index(server.url(s("/d17/l0.json")), notCancelled); }),
              "Remote hierarchy exceeds 16 levels or 64 manifests");
}

namespace {

// A textured triangle whose data lives in two external buffers, with three images.
struct RemoteGltf {
    QByteArray document;
    QByteArray mainBuffer;
    QByteArray extraBuffer = QByteArray(8, 'x');
    QByteArray png = Vantrel3DTest::encodedImage(Vantrel3DTest::patternImage(4, 4));
};

RemoteGltf remoteGltf(const QString& imageC = s("../../etc/hostname"))
{
    RemoteGltf model;
    GltfTestWriter w;
    const std::vector<float> positions{0, 0, 0, 1, 0, 0, 0, 0, -1};
    const std::vector<float> uvs{0, 0, 1, 0, 0, 1};
    const int pos = w.addAccessor(w.addView(GltfTestWriter::bytesOf(positions)), 5126, 3, s("VEC3"));
    const int uv = w.addAccessor(w.addView(GltfTestWriter::bytesOf(uvs)), 5126, 3, s("VEC2"));
    w.append(s("images"), QJsonObject{{s("uri"), s("tex/a.png")}});
    w.append(s("images"), QJsonObject{{s("uri"), s("b.png")}});
    w.append(s("images"), QJsonObject{{s("uri"), imageC}});
    w.append(s("textures"), QJsonObject{{s("source"), 0}});
    const int material = w.append(
        s("materials"),
        QJsonObject{{s("pbrMetallicRoughness"), QJsonObject{{s("baseColorTexture"), QJsonObject{{s("index"), 0}}}}}});
    const int mesh = w.addMesh(QJsonObject{{s("POSITION"), pos}, {s("TEXCOORD_0"), uv}}, -1, material);
    w.append(s("nodes"), QJsonObject{{s("mesh"), mesh}});
    w.append(s("scenes"), QJsonObject{{s("nodes"), QJsonArray{0}}});
    model.mainBuffer = w.binary;
    QJsonObject root = QJsonDocument::fromJson(w.gltfWithUri(s("data/main.bin"))).object();
    QJsonArray buffers = root.value(s("buffers")).toArray();
    buffers.append(QJsonObject{{s("uri"), s("extra.bin")}, {s("byteLength"), 8}});
    root.insert(s("buffers"), buffers);
    model.document = QJsonDocument(root).toJson(QJsonDocument::Compact);
    return model;
}

void serve(RouteServer& server, const QByteArray& folder, const RemoteGltf& model)
{
    server.set(folder + "/scene.gltf", model.document);
    server.set(folder + "/data/main.bin", model.mainBuffer);
    server.set(folder + "/extra.bin", model.extraBuffer);
    server.set(folder + "/tex/a.png", model.png);
    server.set(folder + "/b.png", model.png);
}

} // namespace

TEST(NetworkTilesModel, GltfResourcesStagedAndRewritten)
{
    RouteServer server;
    const RemoteGltf model = remoteGltf();
    serve(server, "/models", model);
    server.set("/etc/hostname", "served-by-the-server");
    QTemporaryDir cache;
    NetworkTiles tiles(10000, false, cache.path());
    const QUrl url = server.url(s("/models/scene.gltf"));
    const QString path = tiles.model(url, notCancelled);
    EXPECT_TRUE(path.endsWith(s(".bin.gltf")));
    const QDir staging = QFileInfo(path).absoluteDir();
    // The model, two buffers, three images and the rewritten document.
    EXPECT_EQ(staging.entryList(QDir::Files).size(), 7);
    const QJsonObject rewritten = QJsonDocument::fromJson(readAll(path)).object();
    QStringList names;
    for (const char* member : {"buffers", "images"}) {
        for (const QJsonValue& element : rewritten.value(s(member)).toArray()) {
            const QString uri = element.toObject().value(s("uri")).toString();
            EXPECT_FALSE(uri.contains(QLatin1Char('/'))) << uri.toStdString();
            EXPECT_TRUE(QFileInfo::exists(staging.filePath(uri))) << uri.toStdString();
            names << uri;
        }
    }
    ASSERT_EQ(names.size(), 5);
    // The "../../etc/hostname" image came from the server's /etc/hostname, never from this machine.
    EXPECT_EQ(server.hitsOf("/etc/hostname"), 1);
    EXPECT_EQ(readAll(staging.filePath(names[4])), QByteArray("served-by-the-server"));

    // A second call answers from the memo.
    const int before = server.requests();
    EXPECT_EQ(tiles.model(url, notCancelled), path);
    EXPECT_EQ(server.requests(), before);

    // The staged document reads like the original from a local folder.
    QTemporaryDir local;
    QDir(local.path()).mkpath(s("data"));
    QDir(local.path()).mkpath(s("tex"));
    TilesetTestFiles::writeFile(local.filePath(s("scene.gltf")), model.document);
    TilesetTestFiles::writeFile(local.filePath(s("data/main.bin")), model.mainBuffer);
    TilesetTestFiles::writeFile(local.filePath(s("extra.bin")), model.extraBuffer);
    TilesetTestFiles::writeFile(local.filePath(s("tex/a.png")), model.png);
    TilesetTestFiles::writeFile(local.filePath(s("b.png")), model.png);
    const GltfModel remote = readGltfModel(path, notCancelled, {}, 1 << 20, DegenerateTrianglePolicy::Skip);
    const GltfModel original =
        readGltfModel(local.filePath(s("scene.gltf")), notCancelled, {}, 1 << 20, DegenerateTrianglePolicy::Skip);
    ASSERT_EQ(remote.vertices.size(), original.vertices.size());
    ASSERT_FALSE(remote.vertices.empty());
    EXPECT_EQ(std::memcmp(remote.vertices.data(), original.vertices.data(),
                          remote.vertices.size() * sizeof(TerrainVertex)),
              0);
    ASSERT_TRUE(remote.materials && original.materials);
    EXPECT_EQ(remote.materials->atlas, original.materials->atlas);
}

TEST(NetworkTilesModel, DataUrisRedirectsAndGlb)
{
    RouteServer server;
    QTemporaryDir cache;
    NetworkTiles tiles(10000, false, cache.path());

    // A data: buffer stays as it is; nothing else is fetched.
    GltfTestWriter w;
    const std::vector<float> positions{0, 0, 0, 1, 0, 0, 0, 0, -1};
    const int pos = w.addAccessor(w.addView(GltfTestWriter::bytesOf(positions)), 5126, 3, s("VEC3"));
    w.append(s("nodes"), QJsonObject{{s("mesh"), w.addMesh(QJsonObject{{s("POSITION"), pos}})}});
    w.append(s("scenes"), QJsonObject{{s("nodes"), QJsonArray{0}}});
    server.set("/inline/scene.gltf", w.gltfWithDataUri());
    const QString inlinePath = tiles.model(server.url(s("/inline/scene.gltf")), notCancelled);
    EXPECT_EQ(server.requests(), 1);
    const QJsonObject inlineDoc = QJsonDocument::fromJson(readAll(inlinePath)).object();
    EXPECT_TRUE(inlineDoc.value(s("buffers")).toArray().at(0).toObject().value(s("uri")).toString().startsWith(s("data:")));
    EXPECT_EQ(readGltfModel(inlinePath, notCancelled, {}, 1 << 20, DegenerateTrianglePolicy::Skip).vertices.size(), 3u);

    // Buffers of a redirected model come from the redirect target's folder.
    server.set("/old/scene.gltf", {}, 302, "Location: /new/place/scene.gltf\r\n");
    server.set("/new/place/scene.gltf", w.gltfWithUri(s("buf.bin")));
    server.set("/new/place/buf.bin", w.binary);
    const QString moved = tiles.model(server.url(s("/old/scene.gltf")), notCancelled);
    EXPECT_EQ(server.hitsOf("/new/place/buf.bin"), 1);
    EXPECT_EQ(readGltfModel(moved, notCancelled, {}, 1 << 20, DegenerateTrianglePolicy::Skip).vertices.size(), 3u);

    // A GLB without external resources is its staged .bin file, unchanged.
    server.set("/glb/m.glb", w.glb());
    const QString glbPath = tiles.model(server.url(s("/glb/m.glb")), notCancelled);
    EXPECT_TRUE(glbPath.endsWith(s(".bin")));
    EXPECT_EQ(readAll(glbPath), w.glb());
    EXPECT_EQ(readGltfModel(glbPath, notCancelled, {}, 1 << 20, DegenerateTrianglePolicy::Skip).vertices.size(), 3u);
}

TEST(NetworkTilesModel, Refusals)
{
    RouteServer server;
    GltfTestWriter w;
    w.append(s("images"), QJsonObject{{s("uri"), s("photo.png")}});
    server.set("/glb/external.glb", GltfTestWriter::glbFrom(QJsonDocument(w.root).toJson(QJsonDocument::Compact), {}));
    server.set("/glb/v1.glb", GltfTestWriter::glbFrom("{}", {}, 1));
    server.set("/glb/short.glb", raw("glTF\x02\0\0\0"));
    server.set("/glb/bin-first.glb", raw("glTF\x02\0\0\0\x18\0\0\0\x04\0\0\0BIN\0{}  "));
    server.set("/glb/long-chunk.glb", raw("glTF\x02\0\0\0\x18\0\0\0\x40\0\0\0JSON{}  "));
    server.set("/bad/json.gltf", "{not json");
    server.set("/bad/array.gltf", "[]");
    server.set("/bad/buffers.gltf", R"({"buffers":{}})");
    server.set("/bad/element.gltf", R"({"buffers":[1]})");
    server.set("/bad/uri.gltf", R"({"images":[{"uri":5}]})");
    QByteArray many = R"({"buffers":[)";
    for (int i = 0; i < 65; ++i)
        many += QByteArray(i ? "," : "") + R"({"uri":"r)" + QByteArray::number(i) + R"(.bin","byteLength":1})";
    many += "]}";
    server.set("/many/model.gltf", many);
    for (int i = 0; i < 65; ++i)
        server.set("/many/r" + QByteArray::number(i) + ".bin", "b");
    server.set("/gone/model.gltf", R"({"buffers":[{"uri":"missing.bin","byteLength":1}]})");

    QTemporaryDir cache;
    NetworkTiles tiles(10000, false, cache.path());
    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {"/glb/external.glb", "Remote GLB external resources are not supported; use glTF or embedded GLB"},
        {"/glb/v1.glb", "Invalid remote GLB header"},
        {"/glb/short.glb", "Invalid remote GLB header"},
        {"/glb/bin-first.glb", "Invalid remote GLB JSON"},
        {"/glb/long-chunk.glb", "Invalid remote GLB JSON"},
        {"/bad/json.gltf", "Invalid remote glTF JSON"},
        {"/bad/array.gltf", "Invalid remote glTF JSON"},
        {"/bad/buffers.gltf", "Invalid remote glTF resources"},
        {"/bad/element.gltf", "Invalid remote glTF resource"},
        {"/bad/uri.gltf", "Invalid remote resource URI"},
        {"/many/model.gltf", "Remote model exceeds 64 external resources"},
        {"/gone/model.gltf", "Tile download failed (HTTP 404, network error 203, attempts 1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf([&] { (void)tiles.model(server.url(s(c.path)), notCancelled); }), c.message) << c.path;
    // The 65th resource was refused after the first 64 were fetched.
    EXPECT_EQ(server.hitsOf("/many/r63.bin"), 1);
    EXPECT_EQ(server.hitsOf("/many/r64.bin"), 0);
    const std::atomic<bool> stop{true};
    EXPECT_EQ(failureOf([&] { (void)tiles.model(server.url(s("/bad/json.gltf")), stop); }), "Network tiles cancelled");
}

TEST(NetworkTilesModel, DocumentSeamRewritesOnlyExternalUris)
{
    QStringList asked;
    const auto stage = [&](const QString& uri) {
        asked << uri;
        return QStringLiteral("staged%1.bin").arg(asked.size());
    };
    const QByteArray doc =
        R"({"buffers":[{"uri":"a.bin"},{"byteLength":4},{"uri":"data:application/octet-stream;base64,AAAA"}],"images":[{"uri":"DATA:x"}]})";
    const std::optional<QByteArray> out = rewriteRemoteModel(doc, stage);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(asked, (QStringList{s("a.bin"), s("DATA:x")}));
    const QJsonObject root = QJsonDocument::fromJson(*out).object();
    EXPECT_EQ(root.value(s("buffers")).toArray().at(0).toObject().value(s("uri")).toString(), s("staged1.bin"));
    EXPECT_FALSE(root.value(s("buffers")).toArray().at(1).toObject().contains(s("uri")));
    EXPECT_EQ(root.value(s("images")).toArray().at(0).toObject().value(s("uri")).toString(), s("staged2.bin"));
    EXPECT_FALSE(rewriteRemoteModel(GltfTestWriter::glbFrom("{}", {}), stage).has_value());
}
