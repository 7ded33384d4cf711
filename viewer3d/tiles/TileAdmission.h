#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/SourceStamp.h"
#include "viewer3d/tiles/TileBatchCoverage.h"
#include "viewer3d/tiles/TileLodCamera.h"
#include "viewer3d/tiles/TileLodIndex.h"
#include "viewer3d/tiles/TileStreamJob.h"
#include "viewer3d/tiles/Tileset.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace Vantrel3D {

class NetworkTiles;
class SceneReference;
class TileContentCache;
struct PlacedModel;

// Estimated geometry bytes per tile index, kept for one batch job.
using TileByteEstimates = std::map<std::uint64_t, std::uint64_t>;

// True when a batch for the candidate selection was built and kept.
using TileFitPredicate = std::function<bool(const std::vector<std::uint64_t>&)>;

// What the fit predicate borrows from its batch job.
struct TileBatchFitContext {
    TileByteEstimates& estimates;
    std::shared_ptr<const PlacedModel>& model;
    std::vector<SourceStamp>& sources;
    TileBatchCoverage& coverage;
    const Tileset& tileset;
    TileContentCache* cache = nullptr;
    NetworkTiles* fetcher = nullptr;
    std::shared_ptr<const SceneReference> reference;
    const std::atomic<bool>& cancel;
    std::uint64_t budget = 67108864;
};

// The most detailed visible selection whose batch the predicate accepts:
// relaxes the camera's screen-space error while the selection overruns its
// tile limit, then replaces selected tiles by ancestors until a batch fits.
// Returns true when either happened. Throws std::runtime_error.
VANTREL_VIEWER3D_EXPORT bool admitVisibleTiles(const TileLodIndex& index, TileLodCamera& camera,
                                               const std::atomic<bool>& cancel, const TileFitPredicate& fits);

// Builds the batch of `selection` into the context's slots; false when the
// estimate or the batch went over the budget or tiles were left out.
VANTREL_VIEWER3D_EXPORT bool tryTileBatch(TileBatchFitContext& context, const std::vector<std::uint64_t>& selection);

// Whether the summed model bytes of the selected tiles stay within the
// budget; each tile is read at most once per estimate map.
VANTREL_VIEWER3D_EXPORT bool estimateTileBatchFits(TileByteEstimates& estimates, const Tileset& tileset,
                                                   const std::vector<std::uint64_t>& selection,
                                                   TileContentCache* cache, NetworkTiles* fetcher,
                                                   const std::atomic<bool>& cancel, std::uint64_t budget);

// Everything one batch job works on; the job's own copies of the hierarchy
// and the camera.
struct TileBatchJobInput {
    std::shared_ptr<TileStreamJob> job;
    Tileset tileset;
    TileLodIndex lodIndex;
    TileLodCamera camera;
    std::shared_ptr<const SceneReference> reference;
    std::shared_ptr<TileContentCache> cache;
    std::shared_ptr<NetworkTiles> fetcher;
    std::uint64_t budget = 67108864;
};

// Body of a batch worker thread: admission into the job's result slots, any
// failure as the job's error, `finished` set last. Never throws.
VANTREL_VIEWER3D_EXPORT void runTileBatchJob(const TileBatchJobInput& input);

} // namespace Vantrel3D
