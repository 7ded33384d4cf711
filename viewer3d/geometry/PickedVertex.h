#pragma once

#include <cstdint>

namespace Vantrel3D {

// The vertex of the hit triangle nearest the hit point.
struct PickedVertex {
    std::uint64_t vertex = 0;
    bool found = false;
};

} // namespace Vantrel3D
