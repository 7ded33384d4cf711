#pragma once

#include <cstdint>
#include <functional>

namespace Vantrel3D {

// How a scene geometry index is built.
struct SceneGeometryPreparation {
    // Counted against the mesh's CPU budgets on top of the index's estimate.
    std::uint64_t additionalReservedBytes = 0;
    // Called at intervals (may be empty); throws to abandon the build.
    std::function<void()> cancel;
};

} // namespace Vantrel3D
