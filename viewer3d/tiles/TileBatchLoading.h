#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/scene/SourceStamp.h"
#include "viewer3d/tiles/TileBatchBudgetError.h"
#include "viewer3d/tiles/TileBatchCoverage.h"
#include "viewer3d/tiles/Tileset.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D {

class NetworkTiles;
class SceneReference;
class TileContentCache;
struct GltfModel;

// Model content `index` of `tile`, through the cache when there is one and
// fetched when there is a fetcher. A content kind that is not read, and every
// failure of the fetch or the read, throws "Cannot load tile ..." naming the
// tile, the content, its format and the source; a cancelled read keeps its
// own message.
VANTREL_VIEWER3D_EXPORT std::shared_ptr<const GltfModel>
readTileContent(const TilesetTile& tile, std::size_t index, TileContentCache* cache, NetworkTiles* fetcher,
                const std::atomic<bool>& cancel);

// Merges every model content of the selected tiles into one placed model with
// one material table and one atlas, remembering each content's vertex range.
// Budget overruns throw TileBatchBudgetError; the pointers may be null.
VANTREL_VIEWER3D_EXPORT std::shared_ptr<const PlacedModel>
loadTileBatch(const Tileset& tileset, const std::vector<std::uint64_t>& selection,
              std::shared_ptr<const SceneReference> reference, const std::atomic<bool>& cancel,
              TileContentCache* cache, std::vector<SourceStamp>* stamps, NetworkTiles* fetcher,
              TileBatchCoverage* coverage, std::uint64_t geometryBudgetBytes);

// The same with a 64 MiB geometry budget.
VANTREL_VIEWER3D_EXPORT std::shared_ptr<const PlacedModel>
loadTileBatch(const Tileset& tileset, const std::vector<std::uint64_t>& selection,
              std::shared_ptr<const SceneReference> reference, const std::atomic<bool>& cancel,
              TileContentCache* cache, std::vector<SourceStamp>* stamps, NetworkTiles* fetcher,
              TileBatchCoverage* coverage);

} // namespace Vantrel3D
