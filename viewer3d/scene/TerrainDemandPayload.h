#pragma once

#include "viewer3d/scene/TerrainVertex.h"

#include <QRect>

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// Ready-to-draw triangles for one ticket; the header repeats the ticket's.
struct TerrainDemandPayload {
    std::uint64_t identity = 0;
    std::int32_t nodeIndex = 0;
    QRect rect;
    std::uint32_t kind = 0;
    std::vector<TerrainVertex> vertices;
};

} // namespace Vantrel3D
