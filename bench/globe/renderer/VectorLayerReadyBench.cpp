// Time from handing the runtime globe a ready layer of 3,000 outline
// polygons (40 segments each, 720,000 capsule vertices, spread over the
// contiguous United States) to its draped overlay being drawn over local
// checker imagery: with the camera still, and with the camera moved every
// 100 ms along a circle over the layer, as a user dragging the globe does.
// Counters: frames, terrain restarts, prefix resumes, draped and reused
// vertices of one run, and the median CPU time of a frame and interval
// between frames. No peer: the moving time is read against the still
// time, and the rows set up as a host does (terrain on, a local Terrarium
// ramp, and the layer in a colour of its own) against those without terrain.
// Run it under xvfb-run -a env QT_QPA_PLATFORM=xcb.

#include "bench/globe/renderer/FixedViewTiles.h"
#include "bench/globe/renderer/RuntimeBenchWindow.h"

#include "globe/tiles/DecodedTile.h"
#include "globe/vector/VectorMeshInstances.h"

#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

// Whether the overlay of a mesh is resident.
struct VulkanRuntimeRendererVectorAccess {
    static bool resident(const VulkanRuntimeRenderer& r, const GlobeVectorMesh* mesh)
    {
        for (std::size_t i = 0; i < r.m_overlayMeshes.size() && i < r.m_overlays.size(); ++i) {
            if (r.m_overlayMeshes[i].get() == mesh && !r.m_overlays[i].pages.pages.empty()) {
                return true;
            }
        }
        return false;
    }
};

} // namespace Vantrel3D::GlobeRuntime

namespace {

using namespace Vantrel3D::GlobeRuntime;
using Access = VulkanRuntimeRendererVectorAccess;
using Key = Vantrel3D::GlobeRuntime::TileKey;
using Vantrel3D::SegmentRecord;
using Clock = std::chrono::steady_clock;

constexpr int kColumns = 60;
constexpr int kRows = 50;
constexpr int kRingSegments = 40;
constexpr double kCentreLongitude = -96.0;
constexpr double kCentreLatitude = 37.0;
constexpr double kCameraDistance = 0.6;

RuntimeWindow* shownWindow = nullptr;
int runs = 0;

Vec3 unitVector(double longitude, double latitude)
{
    const double lon = longitude * std::numbers::pi / 180.0;
    const double lat = latitude * std::numbers::pi / 180.0;
    return Vec3{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

SurfaceCamera lookingAt(double longitude, double latitude)
{
    SurfaceCamera camera;
    camera.target = unitVector(longitude, latitude);
    camera.distance = kCameraDistance;
    return camera;
}

// The outlines of a 60 x 50 grid of slightly irregular rings, in row order
// as a file lists them; a new key each run, so nothing is reused. `cut`
// lists it as cut from a larger layer, handed over alone; a whole layer, as
// the layer table publishes it, is handed over at the generation end.
// `coloured` gives it a colour of its own afterwards, as a host's layer
// colour is set on an imported mesh.
std::shared_ptr<const GlobeVectorMesh> outlineLayer(const QString& key, bool cut, bool coloured)
{
    auto mesh = std::make_shared<GlobeVectorMesh>();
    mesh->meshKey = key;
    mesh->spatialChunk = cut;
    mesh->origin = unitVector(kCentreLongitude, kCentreLatitude);
    const Vec3 origin = mesh->origin;
    const auto local = [&origin](double lon, double lat) {
        const Vec3 p = unitVector(lon, lat);
        return std::array<float, 3>{float(p.x - origin.x), float(p.y - origin.y), float(p.z - origin.z)};
    };
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const double lon0 = -124.0 + 56.0 * (column + 0.5) / kColumns;
            const double lat0 = 26.0 + 22.0 * (row + 0.5) / kRows;
            const auto ring = [&](int k) {
                const double a = 2.0 * std::numbers::pi * k / kRingSegments;
                const double r = 0.4 * (1.0 + 0.1 * std::sin(3.0 * a + row + column));
                return local(lon0 + r * std::cos(a), lat0 + 0.9 * r * std::sin(a));
            };
            for (int k = 0; k < kRingSegments; ++k) {
                SegmentRecord s;
                s.start.position = ring(k);
                s.end.position = ring(k + 1);
                s.start.color = {250, 200, 20};
                s.end.color = {250, 200, 20};
                s.start.kind = 5;
                s.end.kind = 6;
                for (std::size_t c = 0; c < 3; ++c) {
                    s.start.offset[c] = s.end.position[c] - s.start.position[c];
                    s.end.offset[c] = -s.start.offset[c];
                }
                for (std::size_t c = 0; c < 6; ++c) {
                    mesh->vertices.appendVertex(s.corner(c));
                }
            }
        }
    }
    mesh->vertices.compact({}, 0, mesh->vertices.chunks.size());
    if (coloured) {
        mesh->vertices.recolor(0, mesh->vertices.vertexCount, 0.2f, 0.6f, 1.0f);
    }
    mesh->primaryVertexCount = std::uint32_t(mesh->vertices.vertexCount);
    return mesh;
}

std::uint64_t statusValue(const VulkanRuntimeRenderer& renderer, const QString& name)
{
    const QRegularExpression pattern(QStringLiteral("(^| )%1=(\\d+)").arg(name));
    const QRegularExpressionMatch match = pattern.match(renderer.vectorPreparationStatus());
    return match.hasMatch() ? match.captured(2).toULongLong() : 0;
}

// Frames until nothing of the vector pass and no elevation tile is pending.
bool settled(RuntimeWindow& window, const VulkanRuntimeRenderer& renderer)
{
    return RuntimeBench::waitFor(
        [&] {
            window.requestUpdate();
            return !renderer.vectorUploadPending() && !renderer.localElevationPending();
        },
        120000);
}

void BM_VectorLayerReadyToDrawn(benchmark::State& state)
{
    VulkanRuntimeRenderer* renderer = RuntimeBench::rendererOf(shownWindow);
    if (renderer == nullptr || !renderer->resourcesReady()) {
        state.SkipWithError("needs xcb and Vulkan");
        return;
    }
    RuntimeWindow& window = *shownWindow;
    const bool moving = state.range(0) != 0;
    const bool cut = state.range(1) != 0;
    const bool terrain = state.range(2) != 0;
    if (renderer->terrainEnabled() != terrain) {
        renderer->toggleTerrain();
    }
    double frames = 0;
    double terrainRestarts = 0;
    double prefixResumes = 0;
    double draped = 0;
    double reused = 0;
    double cpuMs = 0;
    double intervalMs = 0;
    for (auto _ : state) {
        renderer->setCamera(lookingAt(kCentreLongitude, kCentreLatitude));
        window.setVectorLayers({});
        if (!settled(window, *renderer)) {
            state.SkipWithError("the globe did not settle");
            return;
        }
        const std::shared_ptr<const GlobeVectorMesh> layer = outlineLayer(QStringLiteral("outlines-%1").arg(++runs), cut, terrain);
        const std::uint64_t frame0 = window.frameCount();
        const std::uint64_t restarts0 = statusValue(*renderer, QStringLiteral("terrainRestarts"));
        const std::uint64_t resumes0 = statusValue(*renderer, QStringLiteral("prefixResumes"));
        const std::uint64_t draped0 = renderer->vectorDrapedVertices();
        const std::uint64_t reused0 = renderer->vectorCpuReusedVertices();
        renderer->resetFrameIntervals();
        const Clock::time_point start = Clock::now();
        Clock::time_point moved = start;
        int step = 0;
        window.setVectorLayers({layer});
        const bool drawn = RuntimeBench::waitFor(
            [&] {
                const Clock::time_point now = Clock::now();
                if (moving && now - moved >= std::chrono::milliseconds(100)) {
                    moved = now;
                    const double a = 0.15 * ++step;
                    renderer->setCamera(lookingAt(kCentreLongitude + 6.0 * std::sin(a), kCentreLatitude + 3.0 * (1.0 - std::cos(a))));
                }
                window.requestUpdate();
                return Access::resident(*renderer, layer.get()) && renderer->vectorVerticesDrawn() > 0;
            },
            300000);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!drawn) {
            state.SkipWithError("the layer was not drawn in 300 s");
            return;
        }
        state.SetIterationTime(seconds);
        frames += double(window.frameCount() - frame0);
        terrainRestarts += double(statusValue(*renderer, QStringLiteral("terrainRestarts")) - restarts0);
        prefixResumes += double(statusValue(*renderer, QStringLiteral("prefixResumes")) - resumes0);
        draped += double(renderer->vectorDrapedVertices() - draped0);
        reused += double(renderer->vectorCpuReusedVertices() - reused0);
        const RuntimeRenderer::FrameProfile profile = renderer->frameProfile();
        cpuMs += profile.cpu.p50;
        intervalMs += profile.intervals.p50;
    }
    const auto average = [](double total) { return benchmark::Counter(total, benchmark::Counter::kAvgIterations); };
    state.counters["frames"] = average(frames);
    state.counters["terrain_restarts"] = average(terrainRestarts);
    state.counters["prefix_resumes"] = average(prefixResumes);
    state.counters["draped_vertices"] = average(draped);
    state.counters["reused_vertices"] = average(reused);
    state.counters["frame_cpu_p50_ms"] = average(cpuMs);
    state.counters["frame_interval_p50_ms"] = average(intervalMs);
}
BENCHMARK(BM_VectorLayerReadyToDrawn)
    ->ArgNames({"moving", "cut", "terrain"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    RuntimeOptions options;
    options.networkEnabled = false;
    options.atmosphereEnabled = false;
    options.spaceBackgroundEnabled = false;
    // Terrain starts on so that its tiles load; rows without it switch it off.
    options.terrainEnabled = true;
    options.basemap = -1;
    options.frameProfiling = true;
    const std::vector<std::uint8_t> imagery = FixedViewTiles::checker();
    options.localImagery = [imagery](Key key, const std::atomic<bool>&) {
        return Vantrel3D::GlobeRuntime::DecodedTile{key, imagery};
    };
    const std::vector<std::uint8_t> elevation = FixedViewTiles::ramp();
    options.localElevation = [elevation](Key key, const std::atomic<bool>&) {
        return Vantrel3D::GlobeRuntime::DecodedTile{key, elevation};
    };
    options.initialCamera = lookingAt(kCentreLongitude, kCentreLatitude);
    return RuntimeBench::runWithWindow(argc, argv, options, 1024, 768, shownWindow);
}
