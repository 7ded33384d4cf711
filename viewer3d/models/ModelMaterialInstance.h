#pragma once

#include <array>
#include <cstddef>

namespace Vantrel3D {

// One texture slot of a material instance: the texture's pixel rectangle in
// the atlas (without its border), its sampler code and its scale.
struct ModelTextureSlot {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    float samplerCode = 0.0f;
    float scale = 1.0f;
};

// 46 consecutive floats that the renderer uploads as they are.
struct ModelMaterialInstance {
    enum Slot { BaseColor = 0, Normal = 1, MetallicRoughness = 2, Occlusion = 3, Emissive = 4 };
    enum Flag {
        DoubleSided = 0x10,
        Textured = 0x40,
        Mirrored = 0x100,
        Blended = 0x200,
        PointMaterial = 0x400,
        Unlit = 0x2000,
        DetailedMaterials = 0x4000,
    };

    std::array<float, 4> baseColorFactor = {1.0f, 1.0f, 1.0f, 1.0f};
    float metallicFactor = 1.0f;
    float roughnessFactor = 1.0f;
    float alphaCutoff = -1.0f;
    float flags = 0.0f;
    std::array<float, 4> baseColorRect = {0.0f, 0.0f, 0.0f, 0.0f};
    std::array<ModelTextureSlot, 5> textures;
    std::array<float, 2> metadataTexel = {0.0f, 0.0f};
    std::array<float, 2> reserved = {0.0f, 0.0f};
};

static_assert(sizeof(ModelTextureSlot) == 24);
static_assert(sizeof(ModelMaterialInstance) == 184, "the renderer reads 46 packed floats");
static_assert(offsetof(ModelMaterialInstance, textures) == 48);
static_assert(offsetof(ModelMaterialInstance, metadataTexel) == 168);

} // namespace Vantrel3D
