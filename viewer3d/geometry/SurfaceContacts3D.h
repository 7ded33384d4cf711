#pragma once

#include "viewer3d/geometry/SurfaceContactPair3D.h"

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// Counts of a bounded self-contact scan. Fewer stored pairs than
// contactPairs means the record limit cut them off.
struct SurfaceContacts3D {
    // False when the pair budget stopped the scan.
    bool complete = false;
    double tolerance = 1e-6;
    std::uint64_t examinedPairs = 0;
    std::uint64_t sharedVertexCandidatesChecked = 0;
    std::uint64_t sharedEdgeCandidatesChecked = 0;
    std::uint64_t contactPairs = 0;
    std::vector<SurfaceContactPair3D> pairs;
};

} // namespace Vantrel3D
