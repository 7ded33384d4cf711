#pragma once

#include <QRect>

#include <cstdint>

namespace Vantrel3D {

// What the viewport's demand planner asks a terrain demand source for.
// Kind 0 is a fine packet of lattice cells; kinds 1 (morph range) and 2
// (coarse range) name a range of a LOD node's snapshot vertices.
struct TerrainPacketDemand {
    std::uint64_t identity = 0;
    std::int32_t nodeIndex = 0;
    QRect rect;
    std::uint32_t kind = 0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    // The planner's own ordering; sources ignore them.
    float weight = 0.0f;
    double screenDistance = 0.0;
};

} // namespace Vantrel3D
