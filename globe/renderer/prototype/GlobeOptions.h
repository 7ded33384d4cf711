#pragma once

// Options of the prototype globe window, copied by value into the window and
// its renderer.

#include "globe/renderer/prototype/SurfaceCamera.h"
#include "globe/tiles/GlobeVectorMesh.h"
#include "globe/tiles/TileReader.h"

#include <functional>
#include <memory>

struct GlobeOptions {
    // The preset imagery and Terrarium elevation sources start only when true.
    bool networkEnabled = true;
    // When set, elevation tiles come from this reader instead of HTTP.
    TileReader localElevation;
    // When set, the renderer draws this mesh as terrain and selects no raster tiles.
    std::function<std::shared_ptr<const GlobeVectorMesh>(const SurfaceCamera&)> terrainMeshProvider;
    // When set and true, the renderer keeps requesting frames.
    std::function<bool()> terrainMeshPending;
};
