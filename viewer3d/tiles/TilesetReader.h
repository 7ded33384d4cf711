#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/tiles/Tileset.h"

#include <QString>

#include <atomic>
#include <functional>

namespace Vantrel3D {

// Reads one local 3D Tiles manifest (1.0, 1.1 or the legacy 0.0 profile) into
// a checked tile tree; contents stay "Unresolved". Throws std::runtime_error.
VANTREL_VIEWER3D_EXPORT Tileset readTileset(const QString& path, const std::atomic<bool>& cancel);

// Test seam: called with the manifest path after its bytes were read and before
// the stamp re-check, so a test can change the file in that window.
VANTREL_VIEWER3D_EXPORT void setTilesetReadHookForTesting(std::function<void(const QString&)> hook);

} // namespace Vantrel3D
