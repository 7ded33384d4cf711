#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Vec3d.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace Vantrel3D {

struct PlacedModel;

// The first drawn face of a placed city model hit by the ray (render frame,
// y exaggerated by heightScale) within [minimum, maximum] along the
// normalised direction: (face index, distance). Transparent texels let the
// ray pass. Empty for a zero direction or a non-positive height scale.
VANTREL_VIEWER3D_EXPORT std::optional<std::pair<std::uint64_t, double>> pickCityJson(const PlacedModel& model,
    Vec3d origin, Vec3d direction, double minimum, double maximum, double heightScale);

// Vector helpers that refuse non-finite results with std::invalid_argument
// "Non-finite distance coordinate".
VANTREL_VIEWER3D_EXPORT Vec3d checkedCross(Vec3d a, Vec3d b);
VANTREL_VIEWER3D_EXPORT void checkFinite(Vec3d v);
VANTREL_VIEWER3D_EXPORT Vec3d checkedScale(Vec3d v, double s);

} // namespace Vantrel3D
