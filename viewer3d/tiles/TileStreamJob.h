#pragma once

#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/scene/SourceStamp.h"
#include "viewer3d/tiles/TileBatchCoverage.h"
#include "viewer3d/tiles/TileLodIndex.h"
#include "viewer3d/tiles/Tileset.h"

#include <QString>

#include <atomic>
#include <memory>
#include <vector>

namespace Vantrel3D {

// One index or batch job of a tile stream, shared by the stream and its
// worker. While the worker runs the stream writes only `cancelled`; it reads
// the results only after `finished`, which the worker writes last.
struct TileStreamJob {
    bool selectionLimited = false;
    TileBatchCoverage coverage;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    Tileset tileset;
    TileLodIndex lodIndex;
    std::vector<SourceStamp> sources;
    std::shared_ptr<const PlacedModel> model;
    QString error;
};

} // namespace Vantrel3D
