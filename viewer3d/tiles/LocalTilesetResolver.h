#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/tiles/Tileset.h"

#include <QString>

#include <atomic>

namespace Vantrel3D {

// Reads a local manifest, grafts every local external tileset under the tile
// that names it and classifies every content by its first bytes. Reads only
// local files. Throws std::runtime_error.
VANTREL_VIEWER3D_EXPORT Tileset resolveLocalTileset(const QString& path, const std::atomic<bool>& cancel);

} // namespace Vantrel3D
