#pragma once

#include "vantrel.viewer3d_export.h"

#include <QMatrix4x4>
#include <QVector4D>

#include <array>
#include <cstdint>
#include <vector>

namespace Vantrel3D {

// The 32-byte push block of the overlay line shaders: two points in
// normalised device coordinates, then the swap-chain width and height in
// pixels, the mode (0 segment; 1, 2, 3 marker at the first, last or any other
// point) and the device pixel ratio.
struct OverlayPushBlock {
    std::array<float, 4> endpoints{};
    std::array<float, 4> screen{};
};
static_assert(sizeof(OverlayPushBlock) == 32, "the overlay shaders read 32 bytes");

// What a screen polyline is projected with.
struct ScreenPolylineView {
    QMatrix4x4 viewProjection;
    float heightScale = 1.0f;
    float width = 0.0f;
    float height = 0.0f;
    float devicePixelRatio = 1.0f;
};

// Clips the segment a-b (homogeneous clip space) against the near plane
// w = 1e-7 and the Vulkan view volume, in place; false when nothing remains
// or a coordinate is not finite.
VANTREL_VIEWER3D_EXPORT bool clipSegment(QVector4D& a, QVector4D& b);

// The pushes of one polyline, in draw order: its segments (the closing one
// last for a closed line of at least 3 points), then the markers of the
// points inside the view volume. Only the first 64 points count; `points`
// holds x, y, z per point in render space with unexaggerated heights.
VANTREL_VIEWER3D_EXPORT std::vector<OverlayPushBlock> screenPolylinePushes(const float* points, std::uint32_t count,
                                                                           bool closed, bool markers,
                                                                           const ScreenPolylineView& view);

} // namespace Vantrel3D
