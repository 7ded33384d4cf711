#include "viewer3d/models/ModelMetadataTexels.h"

#include <bit>
#include <stdexcept>

namespace Vantrel3D {

MetadataTexelPosition metadataTexelPosition(int atlasWidth, int usedHeight, std::uint64_t texel)
{
    const auto width = static_cast<std::uint64_t>(atlasWidth);
    return {static_cast<int>(texel % width), usedHeight + static_cast<int>(texel / width)};
}

namespace {
MetadataTexelPosition checkedPosition(const QImage& atlas, int usedHeight, std::uint64_t texel)
{
    if (atlas.format() != QImage::Format_RGBA8888 || atlas.width() <= 0 || usedHeight < 0
        || texel / static_cast<std::uint64_t>(atlas.width())
            >= static_cast<std::uint64_t>(std::max(0, atlas.height() - usedHeight)))
        throw std::out_of_range("metadata texel outside the atlas");
    return metadataTexelPosition(atlas.width(), usedHeight, texel);
}
} // namespace

void writeMetadataFloats(QImage& atlas, int usedHeight, std::uint64_t firstTexel, const float* values,
                         std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const MetadataTexelPosition p = checkedPosition(atlas, usedHeight, firstTexel + i);
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(values[i]);
        uchar* texel = atlas.scanLine(p.row) + 4 * p.column;
        texel[0] = static_cast<uchar>(bits & 0xFF);
        texel[1] = static_cast<uchar>((bits >> 8) & 0xFF);
        texel[2] = static_cast<uchar>((bits >> 16) & 0xFF);
        texel[3] = static_cast<uchar>((bits >> 24) & 0xFF);
    }
}

float readMetadataFloat(const QImage& atlas, int usedHeight, std::uint64_t texel)
{
    const MetadataTexelPosition p = checkedPosition(atlas, usedHeight, texel);
    const uchar* t = atlas.constScanLine(p.row) + 4 * p.column;
    const std::uint32_t bits = std::uint32_t(t[0]) | (std::uint32_t(t[1]) << 8) | (std::uint32_t(t[2]) << 16)
        | (std::uint32_t(t[3]) << 24);
    return std::bit_cast<float>(bits);
}

} // namespace Vantrel3D
