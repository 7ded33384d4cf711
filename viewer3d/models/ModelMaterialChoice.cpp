#include "viewer3d/models/ModelMaterialChoice.h"

#include "viewer3d/models/GltfDocument.h"
#include "viewer3d/models/ModelTexturePacking.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cgltf.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace Vantrel3D {

namespace {

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

int wrapCode(cgltf_int wrap)
{
    return wrap == 33071 ? 1 : wrap == 33648 ? 2 : 0;
}

float samplerCode(const cgltf_texture* texture)
{
    if (!texture || !texture->sampler)
        return 0.0f;
    const cgltf_sampler& s = *texture->sampler;
    const int minNearest = s.min_filter == 9728 || s.min_filter == 9984 || s.min_filter == 9986;
    return static_cast<float>(wrapCode(s.wrap_s) + 4 * wrapCode(s.wrap_t) + 16 * (s.mag_filter == 9728)
                              + 32 * minNearest);
}

ModelTextureReference textureReference(const cgltf_data& data, const cgltf_texture_view& view)
{
    ModelTextureReference ref;
    ref.texCoord = view.texcoord;
    ref.hasTransform = view.has_transform;
    if (!view.texture)
        return ref;
    ref.textureIndex = view.texture - data.textures;
    const cgltf_image* image = view.texture->image;
    ref.hasImage = image != nullptr;
    if (!image)
        return ref;
    if (image->buffer_view) {
        const cgltf_buffer_view& bv = *image->buffer_view;
        // The reader checked every view against its loaded buffer.
        if (bv.buffer && bv.buffer->data)
            ref.bufferView = QByteArrayView(static_cast<const char*>(bv.buffer->data) + bv.offset,
                                            static_cast<qsizetype>(bv.size));
        else
            ref.bufferView = QByteArrayView();
    } else if (image->uri) {
        ref.uri = QByteArray(image->uri);
    }
    return ref;
}

// The extras weight of the detailed mode, when the material declares one.
std::optional<double> baseColorWeight(const cgltf_data& data, const cgltf_material& material)
{
    cgltf_size size = 0;
    if (material.extras.end_offset <= material.extras.start_offset
        || cgltf_copy_extras_json(&data, &material.extras, nullptr, &size) != cgltf_result_success || size == 0)
        return std::nullopt;
    QByteArray text(static_cast<qsizetype>(size), '\0');
    if (cgltf_copy_extras_json(&data, &material.extras, text.data(), &size) != cgltf_result_success)
        return std::nullopt;
    text.truncate(static_cast<qsizetype>(std::strlen(text.constData())));
    const QJsonObject extras = Vantrel::Core::Serialization::JsonText::parse(text).object();
    if (!extras.contains(QLatin1String("vantrelBaseColorWeight")))
        return std::nullopt;
    const QJsonValue weight = extras.value(QLatin1String("vantrelBaseColorWeight"));
    const double w = weight.toDouble(std::nan(""));
    if (!weight.isDouble() || !std::isfinite(w) || w <= 0.0 || w > 1.0)
        fail("Base color texture weight must be 0..1 (exclusive zero)");
    return w;
}

bool inUnit(float v)
{
    return std::isfinite(v) && v >= 0.0f && v <= 1.0f;
}

} // namespace

std::uint32_t chooseMaterialInstance(ModelReadState& state, const cgltf_material* material,
                                     std::uint64_t cornerCount, const float world[16])
{
    const bool detailed = state.limits.detailedMaterials;
    int flags = detailed ? ModelMaterialInstance::DetailedMaterials : 0;
    const double det = double(world[0]) * (double(world[5]) * world[10] - double(world[9]) * world[6])
        - double(world[4]) * (double(world[1]) * world[10] - double(world[9]) * world[2])
        + double(world[8]) * (double(world[1]) * world[6] - double(world[5]) * world[2]);
    if (det < 0.0)
        flags |= ModelMaterialInstance::Mirrored;

    ModelMaterialInstance instance;
    const cgltf_data& data = *state.document.data();
    if (material) {
        if (material->alpha_mode == cgltf_alpha_mode_blend) {
            state.blendedTriangles += cornerCount / 3;
            if (state.blendedTriangles > 8192)
                fail("Transparent geometry exceeds 8192 triangles.");
            flags |= ModelMaterialInstance::Blended;
        }
        const cgltf_pbr_metallic_roughness& pbr = material->pbr_metallic_roughness;
        for (int i = 0; i < 4; ++i)
            instance.baseColorFactor[i] = pbr.base_color_factor[i];
        instance.metallicFactor = pbr.metallic_factor;
        instance.roughnessFactor = pbr.roughness_factor;
        instance.alphaCutoff = material->alpha_mode == cgltf_alpha_mode_mask ? material->alpha_cutoff : -1.0f;
        if (material->double_sided)
            flags |= ModelMaterialInstance::DoubleSided;
        if (material->unlit)
            flags |= ModelMaterialInstance::Unlit;

        const cgltf_texture_view* views[5] = {&pbr.base_color_texture, &material->normal_texture,
                                              &pbr.metallic_roughness_texture, &material->occlusion_texture,
                                              &material->emissive_texture};
        for (int slot = 0; slot < 5; ++slot) {
            const cgltf_texture_view& view = *views[slot];
            if (!view.texture)
                continue;
            state.cancelCheck();
            const QRect rect = packModelTexture(state.atlas, textureReference(data, view));
            ModelTextureSlot& s = instance.textures[slot];
            s.x = static_cast<float>(rect.x());
            s.y = static_cast<float>(rect.y());
            s.w = static_cast<float>(rect.width());
            s.h = static_cast<float>(rect.height());
            if (slot == ModelMaterialInstance::Normal || slot == ModelMaterialInstance::Occlusion) {
                s.scale = view.scale;
                if (!std::isfinite(s.scale))
                    fail("Non-finite texture scale/strength.");
                if (slot == ModelMaterialInstance::Occlusion && (s.scale < 0.0f || s.scale > 1.0f))
                    fail("Occlusion strength must be 0..1.");
            }
            s.samplerCode = samplerCode(view.texture);
            flags |= ModelMaterialInstance::Textured;
            if (slot == ModelMaterialInstance::BaseColor)
                instance.baseColorRect = {s.x, s.y, s.w, s.h};
        }
        if (detailed) {
            if (const auto weight = baseColorWeight(data, *material))
                instance.textures[ModelMaterialInstance::BaseColor].scale = static_cast<float>(-*weight);
        }
    }
    for (float c : instance.baseColorFactor)
        if (!inUnit(c))
            fail("Invalid base color.");
    if (!inUnit(instance.metallicFactor) || !inUnit(instance.roughnessFactor))
        fail("Invalid metallic/roughness factor.");
    if (!std::isfinite(instance.alphaCutoff) || instance.alphaCutoff > 1.0f)
        fail("Invalid alpha cutoff.");
    instance.flags = static_cast<float>(flags);

    std::vector<ModelMaterialInstance>& instances = state.model.materials->instances;
    const std::pair<const cgltf_material*, int> key{material, flags};
    if (detailed) {
        if (const auto found = state.sharedInstances.find(key); found != state.sharedInstances.end())
            return found->second;
    }
    if (instances.size() >= 256)
        fail("At most 256 material instances are supported.");
    instances.push_back(instance);
    const auto index = static_cast<std::uint32_t>(instances.size() - 1);
    if (detailed)
        state.sharedInstances.emplace(key, index);
    return index;
}

} // namespace Vantrel3D
