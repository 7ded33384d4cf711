#pragma once

#include <cstdint>

namespace Vantrel3D {

// One draw range over a model's vertices with one material instance.
struct ModelMaterialRange {
    std::uint32_t firstVertex = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t materialIndex = 0;
};

} // namespace Vantrel3D
