// The terrain LOD hierarchy of a 2049 x 2049 lattice beside the mesh it is
// built over: the leaf packets' full-detail triangles, with and without the
// leaf nodes' fans and morphs, then the parent levels. Reports the peak CPU
// bytes of the hierarchy build (mesh geometry plus temporary reservations)
// against cpuGeometryLimitBytes.
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainGrid.h"
#include "viewer3d/scene/TerrainImageryPlacement.h"
#include "viewer3d/scene/TerrainLodHierarchy.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/TerrainSampleCells.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace Vantrel3D;

namespace {

constexpr int kLodLattice = 2049;
// The full-detail vertices of this lattice alone take 1.8 GB.
constexpr std::uint64_t kLodLimit = 2816ull * 1024 * 1024;

const TerrainGrid& lodLattice()
{
    static const TerrainGrid grid = [] {
        TerrainGrid built;
        built.width = kLodLattice;
        built.height = kLodLattice;
        built.renderScale = 2.0 / (kLodLattice - 1);
        built.positions.reserve(std::size_t(kLodLattice) * kLodLattice);
        for (int r = 0; r < kLodLattice; ++r) {
            for (int c = 0; c < kLodLattice; ++c) {
                const double h =
                    60.0 * std::sin(c * 0.009 + 1.0) * std::cos(r * 0.006) + 12.0 * std::sin(c * 0.05 + r * 0.03);
                built.positions.push_back({double(c), -double(r), h});
            }
        }
        return built;
    }();
    return grid;
}

// Cuts the lattice into 8 x 8-cell packets and appends their valid triangles;
// with leaves, registers each packet as a hierarchy leaf as the loader does.
void buildLodPackets(TerrainMesh& mesh, std::vector<std::int32_t>* leaves)
{
    const TerrainGrid& grid = lodLattice();
    const TerrainImageryPlacement imagery;
    mesh.cpuGeometryLimitBytes = kLodLimit;
    mesh.vertices.reserve(std::size_t(countValidTerrainSampleIndices(QSize(kLodLattice, kLodLattice), grid, {})));
    std::vector<TerrainVertex> packet;
    packet.reserve(81);
    for (int y = 0; y + 1 < kLodLattice; y += 8) {
        for (int x = 0; x + 1 < kLodLattice; x += 8) {
            const int x1 = std::min(x + 8, kLodLattice - 1);
            const int y1 = std::min(y + 8, kLodLattice - 1);
            const int width = x1 - x + 1;
            packet.clear();
            for (int r = y; r <= y1; ++r) {
                for (int c = x; c <= x1; ++c)
                    packet.push_back(terrainVertexFromSample(grid, imagery, c, r));
            }
            const auto first = static_cast<std::uint32_t>(mesh.vertices.size());
            for (int r = 0; r < y1 - y; ++r) {
                for (int c = 0; c < x1 - x; ++c) {
                    const int p00 = r * width + c;
                    const int corners[2][3] = {{p00, p00 + width, p00 + 1}, {p00 + 1, p00 + width, p00 + width + 1}};
                    for (const auto& t : corners) {
                        float normal[3];
                        if (!validTerrainTriangle(packet[t[0]].position, packet[t[1]].position, packet[t[2]].position,
                                                  normal))
                            continue;
                        for (const int i : t) {
                            TerrainVertex v = packet[std::size_t(i)];
                            std::copy(normal, normal + 3, v.normal);
                            mesh.vertices.push_back(v);
                        }
                    }
                }
            }
            if (!leaves)
                continue;
            const std::size_t before = mesh.lodNodes.size();
            appendTerrainLodNode(mesh, first, &packet, width, y1 - y + 1, nullptr, {});
            leaves->push_back(mesh.lodNodes.size() > before ? std::int32_t(before) : -1);
            if (mesh.lodNodes.size() > before)
                mesh.lodNodes.back().window = QRect(x, y, x1 - x, y1 - y);
        }
    }
    mesh.firstVectorVertex = static_cast<std::uint32_t>(mesh.vertices.size());
}

void BM_TerrainLeafPackets(benchmark::State& state)
{
    for (auto _ : state) {
        TerrainMesh mesh;
        buildLodPackets(mesh, nullptr);
        benchmark::DoNotOptimize(mesh.vertices.data());
        state.PauseTiming();
        mesh = TerrainMesh();
        state.ResumeTiming();
    }
}

void BM_TerrainLeafPacketsWithNodes(benchmark::State& state)
{
    for (auto _ : state) {
        TerrainMesh mesh;
        std::vector<std::int32_t> leaves;
        buildLodPackets(mesh, &leaves);
        benchmark::DoNotOptimize(mesh.lodVertices.data());
        state.PauseTiming();
        mesh = TerrainMesh();
        state.ResumeTiming();
    }
}

void BM_TerrainLodHierarchy(benchmark::State& state)
{
    std::uint64_t peak = 0;
    std::uint64_t nodes = 0;
    std::uint64_t lodVertices = 0;
    std::uint32_t generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TerrainMesh mesh;
        std::vector<std::int32_t> leaves;
        buildLodPackets(mesh, &leaves);
        const std::uint64_t limit = mesh.cpuGeometryLimitBytes;
        LoadControl control;
        // Held geometry plus what reservations have taken off the limit.
        control.progress = [&](int, const QString&) {
            peak = std::max(peak, terrainGeometryCpuBytes(mesh) + (limit - mesh.cpuGeometryLimitBytes));
        };
        state.ResumeTiming();
        buildTerrainLodHierarchy(mesh, leaves, kLodLattice, kLodLattice, lodLattice(), TerrainImageryPlacement{},
                                 control);
        state.PauseTiming();
        peak = std::max(peak, terrainGeometryCpuBytes(mesh));
        nodes = mesh.lodNodes.size();
        lodVertices = mesh.lodVertices.size();
        generation = mesh.lodIndexGeneration;
        mesh = TerrainMesh();
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = double(peak) / (1024.0 * 1024.0);
    state.counters["limit_MiB"] = double(kLodLimit) / (1024.0 * 1024.0);
    state.counters["peak_of_limit"] = double(peak) / double(kLodLimit);
    state.counters["nodes"] = double(nodes);
    state.counters["lod_vertices"] = double(lodVertices);
    state.counters["given_up"] = double(generation);
}

} // namespace

BENCHMARK(BM_TerrainLeafPackets)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TerrainLeafPacketsWithNodes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TerrainLodHierarchy)->Unit(benchmark::kMillisecond)->Iterations(2);
