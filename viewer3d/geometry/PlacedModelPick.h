#pragma once

#include <cstdint>

namespace Vantrel3D {

// The nearest accepted triangle hit of a ray on a placed model.
struct PlacedModelPick {
    std::uint64_t featureIndex = 0; // model feature whose vertex range holds the triangle
    double distance = 0.0;          // along the unit direction
    bool hit = false;
};

} // namespace Vantrel3D
