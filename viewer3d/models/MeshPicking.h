#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/PickPixelProjection.h"
#include "viewer3d/geometry/PickTriangleFilter.h"
#include "viewer3d/geometry/PickedVertex.h"
#include "viewer3d/geometry/PlacedModelPick.h"
#include "viewer3d/scene/Vec3f.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <optional>
#include <utility>

namespace Vantrel3D {

struct PlacedModel;
struct ModelMaterialInstance;
struct TileFeatureStyle;

// The nearest triangle of the model that the ray hits within
// [minDistance, maxDistance] and that is solid there. The walk runs in single
// precision in the model's frame; vertex y is multiplied by verticalScale.
// pickedVertex and projection may be null. Bad input gives no hit; a range
// naming a material that does not exist throws std::out_of_range.
VANTREL_VIEWER3D_EXPORT PlacedModelPick pickPlacedModel(const PlacedModel& model, const Vec3f& origin,
                                                        const Vec3f& direction, double minDistance,
                                                        double maxDistance, float verticalScale,
                                                        PickedVertex* pickedVertex, const TileFeatureStyle& style,
                                                        const PickPixelProjection* projection,
                                                        const PickTriangleFilter& filter);

// Whether the material is solid at barycentrics (u, v) of the triangle that
// starts at firstVertex (u weighs its second vertex, v its third).
VANTREL_VIEWER3D_EXPORT bool acceptMaterialHit(const PlacedModel& model, const ModelMaterialInstance& material,
                                               std::uint64_t firstVertex, double u, double v,
                                               const PickPixelProjection* projection, float verticalScale);

// A texel index in [0, size - 1] under a wrap mode (1 clamp, 2 mirrored
// repeat, other repeat). Works in double so that any finite coordinate is
// safe; a non-finite coordinate or a size below 1 gives 0.
VANTREL_VIEWER3D_EXPORT int wrapTexelCoordinate(double coordinate, int size, int mode);

// Alpha (0..1) of the texel (x, y) of an atlas region, wrapped by the texture
// flags (bits 0-1 along x, bits 2-3 along y). 0 for a texel off the atlas.
VANTREL_VIEWER3D_EXPORT float atlasTexelAlpha(const QImage& atlas, const QRect& region, int textureFlags, double x,
                                              double y);

// Perspective-correct barycentrics (u, v) of the projection's pixel on the
// triangle that starts at firstVertex; empty when the projection degenerates.
VANTREL_VIEWER3D_EXPORT std::optional<std::pair<double, double>>
projectedHitBarycentrics(const PlacedModel& model, std::uint64_t firstVertex, float verticalScale,
                         const PickPixelProjection& projection);

// Texels per pixel at the hit (u, v) over a 2x2 pixel quad, as a GPU's fine
// derivatives see it; empty when the projection degenerates.
VANTREL_VIEWER3D_EXPORT std::optional<double>
projectedTexelFootprint(const PlacedModel& model, std::uint64_t firstVertex, double u, double v,
                        float verticalScale, const PickPixelProjection& projection, double regionWidth,
                        double regionHeight);

// The integer value (truncated) of a flag float; 0 when it is not finite or
// outside [0, 2^31), so file data never reaches an undefined conversion.
VANTREL_VIEWER3D_EXPORT int pickFlagBits(float value);

} // namespace Vantrel3D
