// Terrain LOD snapshot: snapshotTerrainLod of 2,000,000 vertices (144 MB, in
// 1 MiB chunks with a tick each) beside one QFile::write of the same bytes to
// a temporary file. Both create, write, flush, close and remove their file.
#include "viewer3d/scene/DemTerrainDemandSource.h"
#include "viewer3d/scene/LodTerrainDemandSource.h"
#include "viewer3d/scene/TerrainLodSnapshot.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainVertex;

namespace {

constexpr std::size_t kFilesVertices = 2000000;

const TerrainMesh& filesMesh()
{
    static const TerrainMesh mesh = [] {
        TerrainMesh m;
        m.revision = 1;
        m.demandSource = std::make_shared<Vantrel3D::DemTerrainDemandSource>(
            QStringLiteral("dem.tif"), QSize(1024, 1024), QSize(1024, 1024), 1, [](int, int, float) { return TerrainVertex(); });
        m.lodVertices.resize(kFilesVertices);
        for (std::size_t i = 0; i < kFilesVertices; ++i) {
            m.lodVertices[i].position[0] = float(i);
            m.lodVertices[i].position[1] = float(i % 977);
        }
        return m;
    }();
    return mesh;
}

void setFilesBytes(benchmark::State& state)
{
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kFilesVertices * sizeof(TerrainVertex)));
}

void BM_SnapshotTerrainLod(benchmark::State& state)
{
    const TerrainMesh& mesh = filesMesh();
    std::uint64_t ticks = 0;
    for (auto _ : state) {
        auto source = Vantrel3D::snapshotTerrainLod(mesh, [&] { ++ticks; });
        benchmark::DoNotOptimize(source->path);
    }
    benchmark::DoNotOptimize(ticks);
    setFilesBytes(state);
}
BENCHMARK(BM_SnapshotTerrainLod)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QFileWriteOnce(benchmark::State& state)
{
    const TerrainMesh& mesh = filesMesh();
    const qint64 bytes = qint64(kFilesVertices * sizeof(TerrainVertex));
    for (auto _ : state) {
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/vantrel-bench-XXXXXX.bin"));
        if (!file.open() || file.write(reinterpret_cast<const char*>(mesh.lodVertices.data()), bytes) != bytes
            || !file.flush()) {
            state.SkipWithError("write failed");
            break;
        }
        file.close();
    }
    setFilesBytes(state);
}
BENCHMARK(BM_QFileWriteOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
