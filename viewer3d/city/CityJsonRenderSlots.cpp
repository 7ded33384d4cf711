#include "viewer3d/city/CityJsonRenderSlots.h"

#include "viewer3d/city/CityJsonTextureResolver.h"

#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr int blendedFlags = 528;
constexpr int opaqueFlags = 16;
constexpr int texturedFlag = 64;
constexpr int transparentTextureFlags = 2624;

enum class Wrap { Repeat, Clamp, Mirror };

// Folds a texel coordinate into 0..size - 1; done in double so that no
// coordinate can overflow an integer.
int fold(double c, int size, Wrap wrap)
{
    const double n = size;
    double folded = c;
    switch (wrap) {
    case Wrap::Clamp:
        folded = std::fmin(std::fmax(c, 0.0), n - 1.0);
        break;
    case Wrap::Mirror: {
        const double m = std::fmod(std::fmod(c, 2.0 * n) + 2.0 * n, 2.0 * n);
        folded = m >= n ? 2.0 * n - m - 1.0 : m;
        break;
    }
    case Wrap::Repeat:
        folded = std::fmod(std::fmod(c, n) + n, n);
        break;
    }
    return static_cast<int>(folded);
}

} // namespace

ModelMaterialInstance defaultCityRenderMaterial()
{
    ModelMaterialInstance record;
    record.metallicFactor = 0.0f;
    record.roughnessFactor = 1.0f;
    record.alphaCutoff = -1.0f;
    record.flags = static_cast<float>(opaqueFlags);
    record.baseColorRect = {0.0f, 0.0f, 1.0f, 1.0f};
    return record;
}

ModelMaterials newCityModelMaterials()
{
    ModelMaterials materials;
    materials.atlas = QImage(32, 1, QImage::Format_RGBA8888);
    materials.atlas.fill(Qt::transparent);
    materials.instances.push_back(defaultCityRenderMaterial());
    return materials;
}

std::uint32_t CityJsonRenderSlots::slot(const CityJsonSurfaceMaterial& material, const CityJsonSurfaceTexture& texture,
    float opacity, CityJsonTextureResolver& textures, ModelMaterials& materials)
{
    const std::int32_t m = material.present ? material.index : -1;
    const std::int32_t t = texture.textureIndex;
    if (m < 0 && t < 0)
        return 0;
    if (const auto known = pairSlots.find({m, t}); known != pairSlots.end())
        return known->second;
    ModelMaterialInstance record = defaultCityRenderMaterial();
    record.baseColorFactor[3] = opacity;
    int flags = opacity < 1.0f ? blendedFlags : opaqueFlags;
    if (t >= 0) {
        const CityJsonTextureImage& image = textures.image(t);
        record.textures[ModelMaterialInstance::BaseColor] = {0.0f, static_cast<float>(image.atlasRow),
            static_cast<float>(image.image.width()), static_cast<float>(image.image.height()),
            static_cast<float>(5 * image.wrap), 1.0f};
        flags |= image.hasAlpha ? transparentTextureFlags : texturedFlag;
    }
    record.flags = static_cast<float>(flags);
    const auto index = static_cast<std::uint32_t>(materials.instances.size());
    materials.instances.push_back(record);
    pairSlots.emplace(std::make_pair(m, t), index);
    return index;
}

float textureAlphaAt(const ModelMaterials& materials, std::uint32_t slot, float u, float v)
{
    const ModelMaterialInstance& record = materials.instances.at(slot);
    const ModelTextureSlot& rect = record.textures[ModelMaterialInstance::BaseColor];
    const int flags = static_cast<int>(record.flags);
    if (!(flags & texturedFlag) || !(rect.w > 0.0f) || !(rect.h > 0.0f))
        return 1.0f;
    // Coverage of a coordinate that is not a number cannot be told; keep the face.
    if (!std::isfinite(u) || !std::isfinite(v))
        return 1.0f;
    const int width = static_cast<int>(rect.w);
    const int height = static_cast<int>(rect.h);
    const int left = static_cast<int>(rect.x);
    const int top = static_cast<int>(rect.y);
    const QImage& atlas = materials.atlas;
    if (left < 0 || top < 0 || left + width > atlas.width() || top + height > atlas.height()
        || atlas.format() != QImage::Format_RGBA8888) {
        throw std::out_of_range("City texture rectangle lies outside the atlas");
    }
    const double x = static_cast<double>(width) * u - 0.5;
    const double y = static_cast<double>(height) * v - 0.5;
    const double x0 = std::floor(x);
    const double y0 = std::floor(y);
    const double fx = x - x0;
    const double fy = y - y0;
    const int code = static_cast<int>(record.textures[ModelMaterialInstance::BaseColor].samplerCode);
    const Wrap horizontal = (code & 3) == 1 ? Wrap::Clamp : (code & 3) == 2 ? Wrap::Mirror : Wrap::Repeat;
    const Wrap vertical = (code & 12) == 4 ? Wrap::Clamp : (code & 12) == 8 ? Wrap::Mirror : Wrap::Repeat;
    const int xa = fold(x0, width, horizontal);
    const int xb = fold(x0 + 1.0, width, horizontal);
    const int ya = fold(y0, height, vertical);
    const int yb = fold(y0 + 1.0, height, vertical);
    const auto alpha = [&](int column, int row) {
        return atlas.constScanLine(top + row)[4 * (left + column) + 3] / 255.0;
    };
    const double value = alpha(xa, ya) * (1.0 - fx) * (1.0 - fy) + alpha(xb, ya) * fx * (1.0 - fy)
        + alpha(xa, yb) * (1.0 - fx) * fy + alpha(xb, yb) * fx * fy;
    return static_cast<float>(value);
}

} // namespace Vantrel3D
