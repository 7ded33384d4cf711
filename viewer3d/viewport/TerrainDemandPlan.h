#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/TerrainPacketDemand.h"

#include <QMatrix4x4>
#include <QSize>

#include <cstdint>
#include <functional>
#include <tuple>
#include <vector>

namespace Vantrel3D {

struct TerrainMesh;

// Identifies one piece of terrain: (node index, kind, rect x, y, width,
// height, first, count); the first six compare as signed 32-bit values.
using TerrainDemandKey = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                    std::int32_t, std::uint32_t, std::uint32_t>;

VANTREL_VIEWER3D_EXPORT TerrainDemandKey terrainDemandKey(const TerrainPacketDemand& demand);

// A predicate over a demand; an empty one is not asked.
using TerrainDemandPredicate = std::function<bool(const TerrainPacketDemand&)>;

// What the planner wants, nearest to the screen centre first.
struct TerrainDemandPlan {
    std::vector<TerrainPacketDemand> candidates;
    // Sum of count x 72 of the candidates kept.
    std::uint64_t reservedBytes = 0;
    std::uint64_t considered = 0;
    std::uint64_t known = 0;
    std::uint64_t deferred = 0;
};

// Level-of-detail weight of a node whose projected error is `error` pixels:
// 1 at or below two thirds of the threshold, 0 at or above it (and for a
// threshold of 0 or an unbounded error), smooth in between.
VANTREL_VIEWER3D_EXPORT float terrainLodWeight(double error, float threshold);

// Walks the mesh's level-of-detail hierarchy against the camera and offers
// every vertex range the view needs (coarse, intermediate pages or full
// detail); keeps at most maxCandidates of the offers that are not known, can
// be produced, fit and whose sum stays within budgetBytes. Throws
// std::runtime_error with a fixed text on invalid input.
VANTREL_VIEWER3D_EXPORT TerrainDemandPlan planTerrainDemand(
    const TerrainMesh& mesh, const QMatrix4x4& viewProjection, QSize viewportSize, float heightScale,
    float lodThreshold, bool roadsShown, bool buildingsShown, std::uint64_t maxCandidates, std::uint64_t budgetBytes,
    const std::function<void()>& checkpoint, const TerrainDemandPredicate& known, bool fallbackRanges,
    const TerrainDemandPredicate& accept, const TerrainDemandPredicate& fits);

} // namespace Vantrel3D
