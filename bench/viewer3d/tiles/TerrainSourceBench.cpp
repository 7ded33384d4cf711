// Terrain source: availability queries over a full learned-metadata budget,
// and offline loads of cached tiles beside a bare persistent-cache read and
// decode of the same entries.
#include "viewer3d/tiles/PersistentTileCache.h"
#include "viewer3d/tiles/QuantizedMeshDecoding.h"
#include "viewer3d/tiles/QuantizedMeshSource.h"

#include "LoopbackHttpServer.h"
#include "support/QuantizedMeshTestWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

using namespace Vantrel3D;
using Tile = QuantizedMeshGeodeticTile;

namespace {

const std::atomic<bool> kGo{false};

QJsonObject rangeObject(int startX, int startY, int endX, int endY)
{
    return QJsonObject{{QStringLiteral("startX"), startX},
                       {QStringLiteral("startY"), startY},
                       {QStringLiteral("endX"), endX},
                       {QStringLiteral("endY"), endY}};
}

// Interval 12: two level-0 owners and 4096 level-12 owners of 24 ranges each.
const QuantizedMeshSource& learnedSource()
{
    static const QuantizedMeshSource source = [] {
        const QUrl url(QStringLiteral("https://terrain.example.com/layer.json"));
        const QuantizedMeshSource s = QuantizedMeshSource::parse(
            R"({"tiles":["{z}/{x}/{y}.terrain"],"maxzoom":24,"metadataAvailability":12,"extensions":["metadata"]})",
            url, url);
        QJsonArray levels;
        for (int i = 0; i < 11; ++i)
            levels.append(QJsonArray{});
        levels.append(QJsonArray{rangeObject(0, 0, 4095, 4095)});
        s.applyMetadata(Tile{0, 0, 0}, QJsonObject{{QStringLiteral("available"), levels}}, kGo);
        for (int x = 0; x < 4095; ++x) {
            QJsonArray ranges;
            for (int r = 0; r < 24; ++r)
                ranges.append(rangeObject(2 * x + (r & 1), r % 2, 2 * x + 1, 1));
            s.applyMetadata(Tile{12, x, 0}, QJsonObject{{QStringLiteral("available"), QJsonArray{ranges}}}, kGo);
        }
        return s;
    }();
    return source;
}

void BM_AvailabilityQuery(benchmark::State& state)
{
    const QuantizedMeshSource& source = learnedSource();
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> column(0, 2 * 4095 - 1);
    std::uniform_int_distribution<int> row(0, 3);
    for (auto _ : state)
        benchmark::DoNotOptimize(source.availability(Tile{13, column(rng), row(rng)}));
    state.counters["owners"] = double(source.dynamic->owners.size());
    state.counters["ranges"] = double(source.dynamic->rangeCount);
}
BENCHMARK(BM_AvailabilityQuery);

struct CachedTiles {
    QTemporaryDir cache;
    QUrl manifest;
    QuantizedMeshSource offline;
    std::vector<Tile> tiles;
};

// 100 level-6 tiles loaded once online into a fresh cache folder.
CachedTiles& cachedTiles()
{
    static CachedTiles* fixture = [] {
        auto* f = new CachedTiles;
        const QByteArray body = QuantizedMeshTestWriter::write(QuantizedMeshTestWriter::random(11, 4000, 7800));
        const QByteArray manifest =
            R"({"tiles":["{z}/{x}/{y}.terrain"],"maxzoom":6,"available":[[],[],[],[],[],[],[{"startX":0,"startY":0,"endX":127,"endY":63}]]})";
        LoopbackHttpServer server([&](const QByteArray& path, const QByteArray&, QTcpSocket& socket) {
            LoopbackHttpServer::reply(socket, 200, path.endsWith("layer.json") ? manifest : body);
            return true;
        });
        f->manifest = server.url(QStringLiteral("/layer.json"));
        const QuantizedMeshSource online = QuantizedMeshSource::open(f->manifest, false, f->cache.path(), kGo, 10000);
        for (int i = 0; i < 100; ++i) {
            f->tiles.push_back(Tile{6, i, i % 64});
            (void)online.load(f->tiles.back(), false, f->cache.path(), kGo, 10000);
        }
        f->offline = QuantizedMeshSource::open(f->manifest, true, f->cache.path(), kGo, 10000);
        return f;
    }();
    return *fixture;
}

void BM_OfflineLoad100(benchmark::State& state)
{
    CachedTiles& f = cachedTiles();
    for (auto _ : state) {
        for (const Tile& tile : f.tiles)
            benchmark::DoNotOptimize(f.offline.load(tile, true, f.cache.path(), kGo, 10000));
    }
}
BENCHMARK(BM_OfflineLoad100)->Unit(benchmark::kMillisecond);

void BM_CacheGetAndDecode100(benchmark::State& state)
{
    CachedTiles& f = cachedTiles();
    const QByteArray partition =
        QByteArrayLiteral("application/vnd.quantized-mesh,application/octet-stream;q=0.9") + '\0' + QByteArray("1.0.0");
    const PersistentTileCache cache(f.cache.path(), 536870912, 2048, partition);
    for (auto _ : state) {
        for (const Tile& tile : f.tiles) {
            const auto entry = cache.get(f.offline.tileUrl(tile), 16 * 1024 * 1024, kGo);
            if (!entry) {
                state.SkipWithError("missing cache entry");
                return;
            }
            benchmark::DoNotOptimize(decodeQuantizedMesh(quantizedMeshPayload(entry->payload, kGo), kGo));
        }
    }
}
BENCHMARK(BM_CacheGetAndDecode100)->Unit(benchmark::kMillisecond);

} // namespace
