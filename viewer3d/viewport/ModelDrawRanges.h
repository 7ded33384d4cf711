#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/ModelMaterialRange.h"

#include <QVector3D>

#include <cstdint>
#include <utility>
#include <vector>

namespace Vantrel3D {

struct PlacedModel;

// The draw order of a model's material ranges: ranges of materials that do
// not blend in their own order, then every triangle of the blended ones
// (flag 0x200), farthest from the camera first (sum of the corners' depths
// along `forward`, heights scaled; stable). Throws std::out_of_range for a
// material index beyond the material list or a range beyond the vertices.
VANTREL_VIEWER3D_EXPORT std::vector<ModelMaterialRange>
orderModelRanges(const PlacedModel& model, const std::vector<ModelMaterialRange>& ranges, float heightScale,
                 QVector3D forward);

// Cuts ranges at the borders of sorted half-open vertex intervals, so that
// every piece lies wholly inside or outside them.
VANTREL_VIEWER3D_EXPORT std::vector<ModelMaterialRange>
splitModelRanges(const std::vector<ModelMaterialRange>& ranges,
                 const std::vector<std::pair<std::uint64_t, std::uint64_t>>& intervals);

// Whether `vertex` lies inside one of the sorted half-open intervals.
VANTREL_VIEWER3D_EXPORT bool vertexInIntervals(std::uint64_t vertex,
                                               const std::vector<std::pair<std::uint64_t, std::uint64_t>>& intervals);

} // namespace Vantrel3D
