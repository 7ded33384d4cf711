// Terrain demand planning and fetching (no peer here; the packet throughput
// peer is in the demand sources' benchmark):
// - planTerrainDemand over the hierarchy of a 1024 x 1024 lattice (16,384
//   leaves of 8 x 8 cells under a quadtree) at 50 camera poses, as the demand
//   queue calls it (one candidate, 8 MiB);
// - tickets per second through TerrainDemandRuntime with the canonical
//   source reading 8 x 8-cell packets from a sample file.

#include "viewer3d/scene/CanonicalTerrainDemandSource.h"
#include "viewer3d/scene/CanonicalTerrainFile.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/TerrainDemandPlan.h"
#include "viewer3d/viewport/TerrainDemandRuntime.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace Vantrel3D;

constexpr int kLattice = 1024;
constexpr int kLeafCells = 8;
constexpr int kLeaves = 128; // per side: 1023 cells in tiles of 8, the last 7 wide
constexpr std::uint32_t kLeafVertices = kLeafCells * kLeafCells * 6;

float latticeX(int column)
{
    return -1.0f + 2.0f * float(column) / float(kLattice - 1);
}

float latticeHeight(int column, int row)
{
    return 0.02f * std::sin(0.05f * float(column)) * std::cos(0.04f * float(row));
}

// Leaves row by row, then parents level by level above them (children first),
// boxes in render space, errors doubling per level; the vertex arrays are
// given back to the source as after a scene installation.
TerrainMesh demandBenchMesh()
{
    TerrainMesh mesh;
    mesh.revision = 3;
    std::vector<std::int32_t> level;
    for (int ty = 0; ty < kLeaves; ++ty) {
        for (int tx = 0; tx < kLeaves; ++tx) {
            TerrainLodNode node;
            const int x0 = tx * kLeafCells;
            const int y0 = ty * kLeafCells;
            const int w = std::min(kLeafCells, kLattice - 1 - x0);
            const int h = std::min(kLeafCells, kLattice - 1 - y0);
            node.window = QRect(x0, y0, w, h);
            node.firstVertex = std::uint32_t(mesh.lodNodes.size()) * kLeafVertices;
            node.vertexCount = std::uint32_t(w * h * 6);
            node.boundsMin[0] = latticeX(x0);
            node.boundsMax[0] = latticeX(x0 + w);
            node.boundsMin[2] = latticeX(y0);
            node.boundsMax[2] = latticeX(y0 + h);
            node.boundsMin[1] = -0.02f;
            node.boundsMax[1] = 0.02f;
            node.geometricError = 0.0005f;
            node.coarseFirst = std::uint32_t(mesh.lodNodes.size()) * 12;
            node.coarseCount = 6;
            node.morphFirst = node.coarseFirst + 6;
            node.morphCount = 6;
            level.push_back(std::int32_t(mesh.lodNodes.size()));
            mesh.lodNodes.push_back(node);
        }
    }
    int side = kLeaves;
    while (side > 1) {
        const int parentSide = side / 2;
        std::vector<std::int32_t> parents;
        for (int py = 0; py < parentSide; ++py) {
            for (int px = 0; px < parentSide; ++px) {
                TerrainLodNode node;
                node.hasChildren = true;
                QRect window;
                for (int k = 0; k < 4; ++k) {
                    const std::int32_t child = level[std::size_t((2 * py + k / 2) * side + 2 * px + k % 2)];
                    const TerrainLodNode& c = mesh.lodNodes[std::size_t(child)];
                    node.children[k] = child;
                    window = window.united(c.window);
                    for (int a = 0; a < 3; ++a) {
                        node.boundsMin[a] = k == 0 ? c.boundsMin[a] : std::min(node.boundsMin[a], c.boundsMin[a]);
                        node.boundsMax[a] = k == 0 ? c.boundsMax[a] : std::max(node.boundsMax[a], c.boundsMax[a]);
                    }
                    node.geometricError = 2.0f * c.geometricError;
                }
                node.window = window;
                node.coarseFirst = std::uint32_t(mesh.lodNodes.size()) * 12;
                node.coarseCount = 6;
                node.morphFirst = node.coarseFirst + 6;
                node.morphCount = 6;
                parents.push_back(std::int32_t(mesh.lodNodes.size()));
                mesh.lodNodes.push_back(node);
            }
        }
        level = std::move(parents);
        side = parentSide;
    }
    mesh.lodIndices = {std::uint32_t(level.front())};
    mesh.firstVectorVertex = std::uint32_t(kLeaves * kLeaves) * kLeafVertices;
    mesh.residentCount = mesh.firstVectorVertex;
    mesh.lodResidentCount = mesh.lodNodes.size() * 12;
    return mesh;
}

QMatrix4x4 demandBenchCamera(int pose)
{
    const float yaw = 0.125f * float(pose);
    const float distance = 0.3f + 0.05f * float(pose % 10);
    const QVector3D target(0.6f * std::cos(0.3f * float(pose)), 0.0f, 0.6f * std::sin(0.2f * float(pose)));
    const QVector3D eye = target + QVector3D(std::cos(yaw), 0.8f, std::sin(yaw)) * distance;
    QMatrix4x4 projection;
    projection.perspective(45.0f, 16.0f / 9.0f, 0.001f, 20.0f);
    QMatrix4x4 view;
    view.lookAt(eye, target, {0.0f, 1.0f, 0.0f});
    return projection * view;
}

const TerrainMesh& sharedDemandBenchMesh()
{
    static const TerrainMesh mesh = demandBenchMesh();
    return mesh;
}

void BM_PlanTerrainDemand50Poses(benchmark::State& state)
{
    const TerrainMesh& mesh = sharedDemandBenchMesh();
    const TerrainDemandPredicate accept = [](const TerrainPacketDemand&) { return true; };
    std::uint64_t considered = 0;
    for (auto _ : state) {
        for (int pose = 0; pose < 50; ++pose) {
            const TerrainDemandPlan plan =
                planTerrainDemand(mesh, demandBenchCamera(pose), QSize(1280, 720), 1.0f, 0.75f, false, false, 1,
                                  8388608, {}, {}, false, accept, {});
            considered += plan.considered;
            benchmark::DoNotOptimize(plan.candidates.data());
        }
    }
    state.counters["nodes"] = double(mesh.lodNodes.size());
    state.counters["offers/pose"] = double(considered) / double(state.iterations() * 50);
    state.counters["plans/s"] = benchmark::Counter(double(state.iterations() * 50), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlanTerrainDemand50Poses)->Unit(benchmark::kMillisecond);

void BM_RuntimeTicketsCanonicalSource(benchmark::State& state)
{
    const TerrainMesh& mesh = sharedDemandBenchMesh();
    QList<float> samples;
    samples.reserve(kLattice * kLattice);
    for (int row = 0; row < kLattice; ++row)
        for (int column = 0; column < kLattice; ++column)
            samples.append(latticeHeight(column, row));
    std::shared_ptr<CanonicalTerrainFile> file = writeCanonicalTerrainFile(QSize(kLattice, kLattice), samples, {});
    auto source = std::make_shared<CanonicalTerrainDemandSource>(
        file, mesh.revision, false, 0.0f, [](int column, int row, float height) {
            TerrainVertex v;
            v.position[0] = latticeX(column);
            v.position[1] = height;
            v.position[2] = latticeX(row);
            v.material = 1.0f;
            return v;
        });

    TerrainDemandRuntime runtime;
    TerrainDemandView view;
    view.viewProjection = demandBenchCamera(7);
    view.viewportSize = QSize(1280, 720);
    view.lodThreshold = 0.0f;
    std::uint32_t sceneRevision = 1;
    std::uint64_t tickets = 0;
    for (auto _ : state) {
        runtime.source = source;
        runtime.tick(mesh, sceneRevision, view, 8388608);
        if (!runtime.job) {
            // Everything in view delivered: start over with a new scene revision.
            ++sceneRevision;
            continue;
        }
        while (!runtime.job->done.load(std::memory_order_acquire))
            std::this_thread::yield();
        runtime.source = source;
        const std::uint64_t before = runtime.readyCounter;
        runtime.tick(mesh, sceneRevision, view, 8388608);
        tickets += runtime.readyCounter - before;
        // Stand in for the geometry upload.
        while (!runtime.ready.empty())
            runtime.packetUploaded(runtime.ready.front().demand);
        QCoreApplication::processEvents();
    }
    runtime.stop();
    state.counters["tickets/s"] = benchmark::Counter(double(tickets), benchmark::Counter::kIsRate);
    if (!runtime.failureMessage.isEmpty())
        state.SkipWithError(runtime.failureMessage.toStdString().c_str());
}
BENCHMARK(BM_RuntimeTicketsCanonicalSource)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
