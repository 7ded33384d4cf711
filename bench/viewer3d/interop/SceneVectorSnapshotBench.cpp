#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/interop/SceneLoadQueue.h"
#include "viewer3d/interop/SceneVectorSnapshot.h"
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <benchmark/benchmark.h>

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

namespace {

constexpr std::uint32_t snapshotBenchTerrain = 30000;
constexpr std::uint32_t snapshotBenchRoads = 600000;
constexpr std::uint32_t snapshotBenchBuildings = 1400001;
constexpr std::uint32_t snapshotBenchVectors = snapshotBenchRoads + snapshotBenchBuildings;
constexpr int snapshotBenchJobs = 1000;

// 2M vector vertices behind a small terrain, one draw record per 3000
// vertices, no retained copy: every snapshot takes the copy path.
const Vantrel3D::TerrainMesh& snapshotBenchMesh()
{
    static const Vantrel3D::TerrainMesh mesh = [] {
        Vantrel3D::TerrainMesh made;
        made.revision = 1;
        auto reference = std::make_shared<Vantrel3D::SceneReference>(Vantrel3D::Geodetic{15.0, 45.0, 100.0});
        reference->terrainHeight.datum = Vantrel3D::HeightDatum::Ellipsoidal;
        made.reference = std::move(reference);
        made.firstVectorVertex = snapshotBenchTerrain;
        made.roadVertexCount = snapshotBenchRoads;
        made.buildingVertexCount = snapshotBenchBuildings;
        made.vertices.resize(std::size_t{snapshotBenchTerrain} + snapshotBenchVectors);
        for (std::size_t i = 0; i < made.vertices.size(); ++i)
            made.vertices[i].position[0] = float(i % 1000);
        for (std::uint32_t first = snapshotBenchTerrain; first < made.vertices.size(); first += 3000)
            made.featureRanges.push_back({QStringLiteral("buildings"), QString::number(first), first, 3000});
        return made;
    }();
    return mesh;
}

void VectorSnapshotCopy(benchmark::State& state)
{
    const Vantrel3D::TerrainMesh& mesh = snapshotBenchMesh();
    for (auto _ : state) {
        auto snapshot =
            Vantrel3D::makeSceneVectorSnapshot(mesh, {}, std::numeric_limits<std::uint64_t>::max());
        benchmark::DoNotOptimize(snapshot.get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * snapshotBenchVectors * 72);
}

// The peer: the same vertex bytes into a freshly allocated buffer, as the
// snapshot's copy must allocate too.
void MemcpyFreshBuffer(benchmark::State& state)
{
    const Vantrel3D::TerrainMesh& mesh = snapshotBenchMesh();
    const std::size_t bytes = std::size_t{snapshotBenchVectors} * sizeof(Vantrel3D::TerrainVertex);
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes]);
        std::memcpy(copy.get(), mesh.vertices.data() + snapshotBenchTerrain, bytes);
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

// Only the copy, into memory already touched: the floor.
void MemcpyWarmBuffer(benchmark::State& state)
{
    const Vantrel3D::TerrainMesh& mesh = snapshotBenchMesh();
    const std::size_t bytes = std::size_t{snapshotBenchVectors} * sizeof(Vantrel3D::TerrainVertex);
    std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes]);
    std::memset(copy.get(), 0, bytes);
    for (auto _ : state) {
        std::memcpy(copy.get(), mesh.vertices.data() + snapshotBenchTerrain, bytes);
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

// Per empty job: a batch submitted at once, waited for through the last
// task's state (one thread runs them in order).
void LoadQueueEmptyJobs(benchmark::State& state)
{
    Vantrel3D::SceneLoadQueue queue;
    for (auto _ : state) {
        std::shared_ptr<Vantrel3D::SceneLoadTask> last;
        for (int job = 0; job < snapshotBenchJobs; ++job)
            last = queue.submit([](const Vantrel3D::LoadControl&) {});
        while (last->progress().state < 2)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * snapshotBenchJobs);
}

// The peer: QtConcurrent::run of empty jobs on a one-thread pool.
void QtConcurrentEmptyJobs(benchmark::State& state)
{
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    for (auto _ : state) {
        QFuture<void> last;
        for (int job = 0; job < snapshotBenchJobs; ++job)
            last = QtConcurrent::run(&pool, [] {});
        last.waitForFinished();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * snapshotBenchJobs);
}

BENCHMARK(VectorSnapshotCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MemcpyFreshBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MemcpyWarmBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadQueueEmptyJobs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QtConcurrentEmptyJobs)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
