#include "viewer3d/models/ModelAtlasFinish.h"

#include "viewer3d/models/GltfDocument.h"
#include "viewer3d/models/ModelMetadataTexels.h"

#include <QPainter>

#include <cgltf.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Vantrel3D {

namespace {

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

struct MipCopy {
    QImage image;
    std::pair<int, int> texture;
    int copy = 0;
};

// Halved copies of every packed texture, packed on shelves below the image
// area; their rectangles are recorded per texture and copy number.
void packMipCopies(ModelReadState& state)
{
    ModelTextureAtlasContext& atlas = state.atlas;
    const cgltf_data& data = *state.document.data();
    std::vector<MipCopy> copies;
    for (cgltf_size t = 0; t < data.textures_count; ++t) {
        const auto packed = atlas.textureCache.find(static_cast<std::int64_t>(t));
        if (packed == atlas.textureCache.end())
            continue;
        state.cancelCheck();
        const QRect rect = packed->second;
        QImage copy = atlas.atlas.copy(rect);
        int made = 0;
        while ((copy.width() >= 2 || copy.height() >= 2) && made < 12) {
            copy = copy.scaled(std::max(1, copy.width() / 2), std::max(1, copy.height() / 2), Qt::IgnoreAspectRatio,
                               Qt::SmoothTransformation);
            copies.push_back({copy, {rect.x(), rect.y()}, made});
            ++made;
        }
    }
    std::stable_sort(copies.begin(), copies.end(),
                     [](const MipCopy& a, const MipCopy& b) { return a.image.height() > b.image.height(); });

    int x = 0;
    int y = atlas.usedHeight;
    int rowHeight = 0;
    QPainter painter(&atlas.atlas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const MipCopy& copy : copies) {
        state.cancelCheck();
        const int w = copy.image.width();
        const int h = copy.image.height();
        if (static_cast<qint64>(x) + w + 2 > atlas.atlasSize) {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        }
        if (static_cast<qint64>(y) + h + 2 > atlas.atlasSize)
            fail("Detailed model mip atlas exceeds configured dimensions.");
        painter.drawImage(x + 1, y + 1, copy.image);
        std::vector<QRect>& rects = state.mipRects[copy.texture];
        if (rects.size() <= static_cast<std::size_t>(copy.copy))
            rects.resize(copy.copy + 1);
        rects[copy.copy] = QRect(x + 1, y + 1, w, h);
        x += w + 2;
        rowHeight = std::max(rowHeight, h + 2);
        atlas.usedWidth = std::max(atlas.usedWidth, x);
        atlas.usedHeight = std::max(atlas.usedHeight, y + rowHeight);
    }
}

} // namespace

void finishModelAtlas(ModelReadState& state)
{
    const bool detailed = state.limits.detailedMaterials;
    if (detailed)
        packMipCopies(state);

    ModelTextureAtlasContext& atlas = state.atlas;
    std::vector<ModelMaterialInstance>& instances = state.model.materials->instances;
    const int width = std::max(32, atlas.usedWidth);
    const std::uint64_t block = detailed ? 270 : 30;
    const std::uint64_t rows = (instances.size() * block + width - 1) / width;
    if (atlas.usedHeight + rows > static_cast<std::uint64_t>(atlas.atlasSize))
        fail("Model atlas metadata exceeds configured dimensions.");

    QImage image(width, atlas.usedHeight + static_cast<int>(rows), QImage::Format_RGBA8888);
    if (image.isNull())
        fail("Cannot allocate final model atlas.");
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, atlas.atlas, 0, 0, atlas.usedWidth, atlas.usedHeight);
    }
    const int height = image.height();

    for (std::size_t m = 0; m < instances.size(); ++m) {
        ModelMaterialInstance& instance = instances[m];
        const ModelTextureSlot& base = instance.textures[ModelMaterialInstance::BaseColor];
        instance.baseColorRect = {base.x / width, base.y / height, base.w / width, base.h / height};
        const std::uint64_t t0 = m * block;
        const MetadataTexelPosition p = metadataTexelPosition(width, atlas.usedHeight, t0);
        instance.metadataTexel = {static_cast<float>(p.column), static_cast<float>(p.row)};
        instance.reserved = {0.0f, 0.0f};
        float slotFloats[30];
        static_assert(sizeof(slotFloats) == sizeof(instance.textures));
        std::memcpy(slotFloats, instance.textures.data(), sizeof(slotFloats));
        writeMetadataFloats(image, atlas.usedHeight, t0, slotFloats, 30);
        if (!detailed)
            continue;
        std::uint64_t t = t0 + 30;
        for (const ModelTextureSlot& slot : instance.textures) {
            const auto found = state.mipRects.find({static_cast<int>(slot.x), static_cast<int>(slot.y)});
            const std::vector<QRect>* rects =
                slot.w > 0.0f && found != state.mipRects.end() && !found->second.empty() ? &found->second : nullptr;
            for (int level = 0; level < 12; ++level, t += 4) {
                float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                if (rects) {
                    const QRect& r = (*rects)[std::min<std::size_t>(level, rects->size() - 1)];
                    values[0] = static_cast<float>(r.x());
                    values[1] = static_cast<float>(r.y());
                    values[2] = static_cast<float>(std::max(0, r.width()));
                    values[3] = static_cast<float>(std::max(0, r.height()));
                }
                writeMetadataFloats(image, atlas.usedHeight, t, values, 4);
            }
        }
    }
    state.model.materials->atlas = std::move(image);
}

} // namespace Vantrel3D
