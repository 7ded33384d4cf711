#pragma once

// Start options of the runtime globe window and its renderer: a plain record,
// copied by value into both. The renderer reads some fields live from its
// copy (sunlight, space background, vector range visibility, DEM style).

#include "globe/vector/GlobeRenderVertex.h"
#include "globe/tiles/SurfaceCamera.h"
#include "globe/tiles/Vec3.h"
#include "globe/tiles/TileReader.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QVulkanWindow;

namespace Vantrel3D {

template <class Vertex, class Origin>
struct GlobeRenderMesh;

namespace GlobeRuntime {

using GlobeSceneMesh = GlobeRenderMesh<GlobeRenderVertex<GlobeSceneVertexTag>, Vec3>;
using GlobeVectorMesh = GlobeRenderMesh<GlobeRenderVertex<GlobeVectorVertexTag>, Vec3>;

// The default elevation source: Terrarium tiles, {z}/{x}/{y} placeholders.
inline constexpr const char* kDefaultTerrainUrl
    = "https://s3.amazonaws.com/elevation-tiles-prod/terrarium/{z}/{x}/{y}.png";

// Looks at longitude 0 on the equator from 2.5 sphere radii.
inline SurfaceCamera defaultInitialCamera()
{
    SurfaceCamera camera;
    camera.target = Vec3{1.0, 0.0, 0.0};
    camera.distance = 2.5;
    return camera;
}

struct RuntimeOptions {
    bool frameProfiling = false;
    std::uint64_t vectorCpuBudgetBytes = 134217728;
    std::uint64_t sceneGpuBudgetBytes = 268435456;
    std::uint64_t sceneGpuAllocationLimit = 256;
    std::uint64_t vectorGpuBudgetBytes = 67108864;
    std::uint64_t vectorGpuAllocationLimit = 1024;
    bool overlayVisibilityTest = true;
    std::function<void(QVulkanWindow&)> onSwapChainReady;
    // When set, ends each frame instead of QVulkanWindow::frameReady.
    std::function<void(QVulkanWindow&)> presentFrame;
    std::function<void()> onSwapChainReleased;
    bool networkEnabled = true;
    int basemap = 0; // row of the basemap table; -1 = none
    bool terrainEnabled = true;
    QString terrainUrl = QString::fromLatin1(kDefaultTerrainUrl);
    bool terrainLerc = false;
    int terrainMaxZoom = 11;
    float terrainExaggeration = 1.8f;
    QString customTileUrl;
    QString customTileCacheDirectory;
    bool customTileOffline = false;
    int customTileMaxZoom = 18;
    QString shaderDirectory; // empty: the built-in modules
    SurfaceCamera initialCamera = defaultInitialCamera();
    bool sunlightEnabled = false;
    bool atmosphereEnabled = true;
    bool spaceBackgroundEnabled = true;
    std::shared_ptr<const GlobeSceneMesh> globeVectors;
    bool vectorFirstRangeVisible = true;
    bool vectorSecondRangeVisible = true;
    TileReader localImagery;
    TileReader localElevation; // when set, the exaggeration is 1.0
    TileReader demOverlay;
    std::optional<std::pair<double, double>> demHeightRange;
    TileReader rasterOverlay;
    bool demStyleEnabled = true;
    float demStyleMin = 0.0f;
    float demStyleMax = 1000.0f;
    // When set, raster tile selection is skipped.
    std::function<std::shared_ptr<const GlobeSceneMesh>(const SurfaceCamera&)> terrainMeshProvider;
    std::function<bool()> terrainMeshPending;
};

} // namespace GlobeRuntime

} // namespace Vantrel3D
