// Tile content cache hits beside the file-status tests they cost, and the
// expansion of a remote tileset with external manifests from a loopback server.
#include "viewer3d/scene/SourceStamp.h"
#include "viewer3d/tiles/NetworkTiles.h"
#include "viewer3d/tiles/TileContentCache.h"

#include "support/GltfTestWriter.h"
#include "LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Vantrel3D;
using VantrelTest::GltfTestWriter;

namespace {

const std::atomic<bool> kGo{false};

struct CachedModels {
    QTemporaryDir dir;
    std::vector<QString> paths;
    TileContentCache cache;
};

// 32 single-file GLB models, all cached.
CachedModels& cachedModels()
{
    static CachedModels* f = [] {
        auto* m = new CachedModels;
        for (int i = 0; i < 32; ++i) {
            GltfTestWriter w;
            const std::vector<float> positions{0, 0, 0, 1, 0, 0, 0, 0, -1};
            const int pos = w.addAccessor(w.addView(GltfTestWriter::bytesOf(positions)), 5126, 3,
                                          QStringLiteral("VEC3"));
            w.append(QStringLiteral("nodes"),
                     QJsonObject{{QStringLiteral("mesh"), w.addMesh(QJsonObject{{QStringLiteral("POSITION"), pos}})}});
            w.append(QStringLiteral("scenes"), QJsonObject{{QStringLiteral("nodes"), QJsonArray{0}}});
            const QString path = m->dir.filePath(QStringLiteral("m%1.glb").arg(i));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(w.glb());
            file.close();
            m->paths.push_back(path);
            (void)m->cache.get(path, kGo);
        }
        return m;
    }();
    return *f;
}

void BM_CacheHit32(benchmark::State& state)
{
    CachedModels& m = cachedModels();
    for (auto _ : state) {
        for (const QString& path : m.paths)
            benchmark::DoNotOptimize(m.cache.get(path, kGo));
    }
}
BENCHMARK(BM_CacheHit32)->Unit(benchmark::kMicrosecond);

void BM_SourceUnchanged32(benchmark::State& state)
{
    CachedModels& m = cachedModels();
    std::vector<SourceStamp> stamps;
    for (const QString& path : m.paths)
        stamps.push_back(sourceStamp(path));
    for (auto _ : state) {
        for (const SourceStamp& stamp : stamps)
            benchmark::DoNotOptimize(sourceUnchanged(stamp));
    }
}
BENCHMARK(BM_SourceUnchanged32)->Unit(benchmark::kMicrosecond);

QByteArray tileText(const QByteArray& extra)
{
    return R"({"boundingVolume":{"sphere":[0,0,0,1]},"geometricError":1,)" + extra + "}";
}

// A root of 8 tiles naming external manifests of 249 tiles each: 2000 tiles.
void BM_IndexRemote2000(benchmark::State& state)
{
    QByteArray rootChildren;
    for (int e = 0; e < 8; ++e)
        rootChildren += QByteArray(e ? "," : "") + tileText(R"("content":{"uri":"ext)" + QByteArray::number(e) + R"(.json"})");
    const QByteArray root = R"({"asset":{"version":"1.0"},"geometricError":10,"root":)" +
                            tileText(R"("refine":"ADD","children":[)" + rootChildren + "]") + "}";
    QByteArray leaves;
    for (int i = 0; i < 248; ++i)
        leaves += QByteArray(i ? "," : "") + tileText(R"("content":{"uri":"t)" + QByteArray::number(i) + R"(.glb"})");
    const QByteArray external = R"({"asset":{"version":"1.0"},"geometricError":10,"root":)" +
                                tileText(R"("refine":"REPLACE","children":[)" + leaves + "]") + "}";
    LoopbackHttpServer server([&](const QByteArray& path, const QByteArray&, QTcpSocket& socket) {
        LoopbackHttpServer::reply(socket, 200, path.endsWith("tileset.json") ? root : external);
        return true;
    });
    QTemporaryDir cache;
    const QUrl url = server.url(QStringLiteral("/ts/tileset.json"));
    std::size_t tiles = 0;
    for (auto _ : state) {
        NetworkTiles fetcher(30000, false, cache.path());
        tiles = fetcher.index(url, kGo).tiles.size();
    }
    state.counters["tiles"] = double(tiles);
}
BENCHMARK(BM_IndexRemote2000)->Unit(benchmark::kMillisecond);

} // namespace
