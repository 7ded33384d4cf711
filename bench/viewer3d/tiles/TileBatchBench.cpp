// One tile batch of 64 cached contents beside placing the same contents one
// by one and concatenating their vertices.
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/ModelPlacing.h"
#include "viewer3d/tiles/TileBatchLoading.h"
#include "viewer3d/tiles/TileContentCache.h"

#include "support/GltfTestWriter.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Vantrel3D;
using VantrelTest::GltfTestWriter;

namespace {

const std::atomic<bool> kGo{false};
const Geodetic kOrigin{8.5, 47.3, 400.0};
// 64 x 9,500 triangles stay under the 128 MiB geometry ceiling (64 x 10,000 would not).
constexpr int kTriangles = 9500;
constexpr int kContents = 64;

struct Fixture {
    QTemporaryDir dir;
    QString path;
    Tileset tileset;
    std::vector<std::uint64_t> selection;
    std::shared_ptr<const SceneReference> scene;
    TileContentCache cache{134217728, 8};
};

Fixture& fixture()
{
    static Fixture* f = [] {
        auto* x = new Fixture;
        GltfTestWriter w;
        std::vector<float> positions;
        for (int i = 0; i < kTriangles; ++i) {
            const float px = float(i % 10);
            const float py = float(i / 10 % 10) * 0.5f;
            positions.insert(positions.end(), {px, py, 0, px + 1, py, 0, px, py, -1});
        }
        const int pos = w.addAccessor(w.addView(GltfTestWriter::bytesOf(positions)), 5126, kTriangles * 3,
                                      QStringLiteral("VEC3"));
        w.append(QStringLiteral("nodes"),
                 QJsonObject{{QStringLiteral("mesh"), w.addMesh(QJsonObject{{QStringLiteral("POSITION"), pos}})}});
        w.append(QStringLiteral("scenes"), QJsonObject{{QStringLiteral("nodes"), QJsonArray{0}}});
        x->path = x->dir.filePath(QStringLiteral("content.glb"));
        QFile file(x->path);
        file.open(QIODevice::WriteOnly);
        file.write(w.glb());
        file.close();

        auto scene = std::make_shared<SceneReference>(kOrigin);
        scene->terrainHeight.datum = HeightDatum::Ellipsoidal;
        x->scene = scene;
        const Vec3d ecef = SceneReference::geodeticToEcef(kOrigin);
        TilesetTile root;
        root.world = tileIdentityMatrix();
        root.world[12] = ecef.x;
        root.world[13] = ecef.y;
        root.world[14] = ecef.z;
        x->tileset.path = QStringLiteral("bench.json");
        x->tileset.tiles.push_back(root);
        TilesetContent content;
        content.url = QUrl::fromLocalFile(x->path);
        content.status = QStringLiteral("GLB");
        for (int i = 0; i < kContents; ++i) {
            TilesetTile tile = root;
            tile.parent = 0;
            tile.contents = {content};
            x->tileset.tiles[0].children.push_back(x->tileset.tiles.size());
            x->selection.push_back(x->tileset.tiles.size());
            x->tileset.tiles.push_back(tile);
        }
        (void)x->cache.get(x->path, kGo);
        return x;
    }();
    return *f;
}

void BM_LoadTileBatch64(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(loadTileBatch(f.tileset, f.selection, f.scene, kGo, &f.cache, nullptr, nullptr,
                                               nullptr, 134217728));
    }
}
BENCHMARK(BM_LoadTileBatch64)->Unit(benchmark::kMillisecond);

void BM_PlaceAndInsert64(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        std::vector<TerrainVertex> vertices;
        for (std::uint64_t t : f.selection) {
            const auto model = f.cache.get(f.path, kGo);
            ModelPlacement placement;
            placement.tileEcefTransform = f.tileset.tiles[t].world;
            placement.useTileEcefTransform = true;
            placement.heightMode = ModelHeightMode::Ellipsoidal;
            const auto placed = placeModel(*model, f.scene, placement, {});
            vertices.insert(vertices.end(), placed->vertices.begin(), placed->vertices.end());
        }
        benchmark::DoNotOptimize(vertices.data());
    }
}
BENCHMARK(BM_PlaceAndInsert64)->Unit(benchmark::kMillisecond);

} // namespace
