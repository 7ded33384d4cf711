#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Vec3d.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace Vantrel3D {

struct CityBooleanAnalysisLayer;
struct PlacedModel;

// The drawable model of a committed Boolean result: three vertices per result
// triangle in render coordinates (within +-20 render units), operand B's
// triangles orange and operand A's blue, one transparent material. Null for
// an empty result. std::invalid_argument for a layer that cannot be drawn,
// std::runtime_error for a result outside the local display range or with a
// triangle that collapses at float precision; `cancel` (may be empty) stops
// by throwing.
VANTREL_VIEWER3D_EXPORT std::shared_ptr<const PlacedModel> cityBooleanRenderModel(
    const CityBooleanAnalysisLayer& layer, const std::function<void()>& cancel);

// The first front-facing result triangle a ray meets between nearDistance and
// farDistance (both inclusive), as {triangle index, distance along the unit
// direction}; heights are drawn times `heightScale`. A linear scan: render
// models hold at most 10000 triangles. Equal distances keep the lower index.
VANTREL_VIEWER3D_EXPORT std::optional<std::pair<std::uint64_t, double>> pickBooleanTriangle(const PlacedModel& model,
    Vec3d origin, Vec3d direction, double nearDistance, double farDistance, double heightScale);

} // namespace Vantrel3D
