#pragma once

#include "vantrel.viewer3d_export.h"

#include <QImage>

#include <cstddef>
#include <cstdint>

namespace Vantrel3D {

// Column and row of metadata texel t in an atlas whose image area is
// usedHeight rows tall: texels run row-major below the image area.
struct MetadataTexelPosition {
    int column = 0;
    int row = 0;
};

VANTREL_VIEWER3D_EXPORT MetadataTexelPosition metadataTexelPosition(int atlasWidth, int usedHeight,
                                                                    std::uint64_t texel);

// Stores count floats from texel firstTexel on, each as its IEEE-754 bit
// pattern in one RGBA8888 texel (red = bits 0-7 ... alpha = bits 24-31).
// Throws std::out_of_range when a texel falls outside the atlas.
VANTREL_VIEWER3D_EXPORT void writeMetadataFloats(QImage& atlas, int usedHeight, std::uint64_t firstTexel,
                                                 const float* values, std::size_t count);

// The float a metadata texel holds; the inverse of writeMetadataFloats.
VANTREL_VIEWER3D_EXPORT float readMetadataFloat(const QImage& atlas, int usedHeight, std::uint64_t texel);

} // namespace Vantrel3D
