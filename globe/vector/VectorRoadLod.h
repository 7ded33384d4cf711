#pragma once

#include "globe/tiles/Vec3.h"
#include "globe/vector/VectorSourcePart.h"
#include "viewer3d/geometry/ResourceAdmissionBudget.h"

#include "vantrel.globe_export.h"

#include <memory>
#include <utility>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

// The kept vertices of a thinned line and the lease that pays for the work;
// both empty when the line is to be drawn as it is.
using VectorRoadLodResult = std::pair<std::shared_ptr<void>, std::vector<Vec3>>;

// Thins an open line part of 3 to 8,192 vertices within 0.01 radian of its
// first vertex with Douglas-Peucker at `toleranceMetres`. Kept vertices are
// the part's own, bit for bit. Empty for rings, point parts, a tolerance that
// is not a positive number, lines outside the local frame and lines nothing
// could be dropped from. Takes n x 696 + 4096 bytes from `budgetRoot` before
// any allocation; throws VectorGeometryAdmissionError when refused.
VANTREL_GLOBE_EXPORT VectorRoadLodResult vectorRoadLod(const VectorSourcePart& part, double toleranceMetres,
    const std::shared_ptr<ResourceAdmissionBudget>& budgetRoot);

} // namespace Vantrel3D::GlobeRuntime
