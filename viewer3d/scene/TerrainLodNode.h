#pragma once

#include <QRect>

#include <cstdint>

namespace Vantrel3D {

// One node of the terrain level-of-detail hierarchy; children always have
// smaller indices than their parent.
struct TerrainLodNode {
    QRect window;
    std::uint32_t firstVertex = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t coarseFirst = 0;
    std::uint32_t coarseCount = 0;
    std::uint32_t morphFirst = 0;
    std::uint32_t morphCount = 0;
    float boundsMin[3] = {0.0f, 0.0f, 0.0f};
    float boundsMax[3] = {0.0f, 0.0f, 0.0f};
    float geometricError = 0.0f;
    std::uint8_t touchesRoads = 0;
    std::uint8_t touchesBuildings = 0;
    std::int32_t children[4] = {-1, -1, -1, -1};
    bool hasChildren = false;
};

} // namespace Vantrel3D
