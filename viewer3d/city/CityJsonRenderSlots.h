#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityJsonSurfaceMaterial.h"
#include "viewer3d/city/CityJsonSurfaceTexture.h"
#include "viewer3d/models/ModelMaterialInstance.h"
#include "viewer3d/models/ModelMaterials.h"

#include <cstdint>
#include <map>
#include <utility>

namespace Vantrel3D {

class CityJsonTextureResolver;

// The render material every city slot starts from; slot 0 of a city model.
VANTREL_VIEWER3D_EXPORT ModelMaterialInstance defaultCityRenderMaterial();

// A city model's material set before placement: the default record as slot
// 0 and a 32 x 1 transparent atlas until the atlas is written.
VANTREL_VIEWER3D_EXPORT ModelMaterials newCityModelMaterials();

// One render material per distinct (material index, texture index) pair of
// a placement, appended to the model's records on first use.
class VANTREL_VIEWER3D_EXPORT CityJsonRenderSlots {
public:
    std::uint32_t slot(const CityJsonSurfaceMaterial& material, const CityJsonSurfaceTexture& texture, float opacity,
        CityJsonTextureResolver& textures, ModelMaterials& materials);

    std::map<std::pair<std::int32_t, std::int32_t>, std::uint32_t> pairSlots;
};

// Coverage (alpha 0..1) of a slot's base-colour texture at (u, v), sampled
// bilinearly from the atlas with the slot's wrap modes; 1 without texture.
// std::out_of_range for a slot that does not exist.
VANTREL_VIEWER3D_EXPORT float textureAlphaAt(const ModelMaterials& materials, std::uint32_t slot, float u, float v);

} // namespace Vantrel3D
