#pragma once

// Options of the prototype globe window, copied by value into the window and
// its renderer.

#include "globe/renderer/prototype/SurfaceCamera.h"
#include "globe/tiles/GlobeVectorMesh.h"
#include "globe/tiles/TileReader.h"

#include <QString>

#include <functional>
#include <memory>

class QVulkanWindow;

struct GlobeOptions {
    // Presentation hooks (configureGlobePresentation fills all three): after
    // each swap-chain creation, in place of QVulkanWindow::frameReady at the
    // end of every frame, and at the end of each swap-chain release.
    std::function<void(QVulkanWindow&)> onSwapChainReady;
    std::function<void(QVulkanWindow&)> presentFrame;
    std::function<void()> onSwapChainReleased;
    // The preset imagery and Terrarium elevation sources start, and any HTTP
    // tile request is made, only when true.
    bool networkEnabled = true;
    // When not empty, colour tiles come from this XYZ template instead of the
    // preset table.
    QString customTileUrl;
    // Empty: the "custom-xyz" subfolder of the standard cache location.
    QString customTileCacheDirectory;
    // The custom source loads from its disk cache only.
    bool customTileOffline = false;
    // Deepest colour level while a custom URL is set (at most 18).
    int customTileMaxZoom = 18;
    // Folder of the SPIR-V modules; empty means ":/globehttp".
    QString shaderDirectory;
    // Camera at start, and what the window reports before its renderer exists.
    SurfaceCamera initialCamera;
    // Static vector mesh uploaded once with the renderer's resources.
    std::shared_ptr<const GlobeVectorMesh> globeVectors;
    // Whether the mesh's first (roads) and second (buildings) ranges are drawn.
    bool vectorFirstRangeVisible = true;
    bool vectorSecondRangeVisible = true;
    // When set, colour tiles come from this reader instead of HTTP.
    TileReader localImagery;
    // When set, elevation tiles come from this reader instead of HTTP.
    TileReader localElevation;
    // When set, the renderer draws this mesh as terrain and selects no raster tiles.
    std::function<std::shared_ptr<const GlobeVectorMesh>(const SurfaceCamera&)> terrainMeshProvider;
    // When set and true, the renderer keeps requesting frames.
    std::function<bool()> terrainMeshPending;
};
