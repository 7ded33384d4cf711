#pragma once

#include "globe/vector/VectorPolygon.h"
#include "viewer3d/geometry/ResourceAdmissionBudget.h"

#include "vantrel.globe_export.h"

#include <memory>

namespace Vantrel3D::GlobeRuntime {

// Fewer points for display at `toleranceMetres`, topology kept. Every output
// point is an input point, bit for bit; rings that come back unchanged share
// the input's storage and admissions. Polygons the local projection cannot
// serve (wider than 0.01 rad, beyond 1.39 rad of latitude, over 8,192 rings
// or points) and soft simplifier failures give the input back. Throws
// std::runtime_error when `budget` refuses the projection or the
// simplifier's workspace.
VANTREL_GLOBE_EXPORT VectorPolygon vectorPolygonLod(const VectorPolygon& polygon, double toleranceMetres,
    const std::shared_ptr<ResourceAdmissionBudget>& budget);

} // namespace Vantrel3D::GlobeRuntime
