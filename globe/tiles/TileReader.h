#pragma once

// A blocking tile producer: turns a key into a finished 256 x 256 RGBA8888
// tile (Terrarium heights for elevation) carrying exactly that key. It may be
// called from several threads at once, should return early (any tile) once
// `cancelled` is set, and fails a tile by throwing a std::exception with a
// UTF-8 what() text. Runtime shape, and the prototype's twin over the
// unnamespaced records.

#include "globe/tiles/DecodedTile.h"
#include "globe/tiles/TileKey.h"

#include <atomic>
#include <functional>

namespace Vantrel3D::GlobeRuntime {

using TileReader = std::function<DecodedTile(TileKey key, const std::atomic<bool>& cancelled)>;

} // namespace Vantrel3D::GlobeRuntime

using TileReader = std::function<DecodedTile(TileKey key, const std::atomic<bool>& cancelled)>;
