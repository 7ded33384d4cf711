#pragma once

#include <cstdint>

namespace Vantrel::Viewer::Labeling {

// Counters of one collision resolution, zeroed and filled by
// LabelEngine::resolveCollisions.
struct LabelResolveStats {
    std::int32_t visible = 0;
    std::int32_t ordered = 0;
    std::int32_t alternativesTested = 0;
    std::int32_t accepted = 0;
    std::int32_t drawn = 0;
    std::int32_t repeatRejected = 0;
    std::int32_t collisionRejected = 0;
    std::int32_t placementRejected = 0;
    std::int32_t obstaclePenalized = 0;
    std::int32_t overlapAccepted = 0;
};

} // namespace Vantrel::Viewer::Labeling
