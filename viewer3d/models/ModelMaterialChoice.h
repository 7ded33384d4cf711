#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/ModelReadState.h"

#include <cstdint>

struct cgltf_material;

namespace Vantrel3D {

// The material instance of a primitive of cornerCount corners under a node
// with column-major world matrix world; appends an instance when needed and
// packs the material's textures.
VANTREL_VIEWER3D_EXPORT std::uint32_t chooseMaterialInstance(ModelReadState& state, const cgltf_material* material,
                                                             std::uint64_t cornerCount, const float world[16]);

} // namespace Vantrel3D
