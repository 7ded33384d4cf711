#pragma once

#include "viewer3d/scene/SourcePolygon.h"
#include "viewer3d/scene/SourceVertex.h"

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// A feature's geometry as the detail read gave it, without type adjustment.
// kind: 0 none, 1 point family, 2 line family, 3 polygon family (single and
// multi forms alike). A point is one part of one vertex; a polygon's rings
// are parts, tied together by polygons.
struct SourceGeometry {
    std::int32_t kind = 0;
    std::vector<std::vector<SourceVertex>> parts;
    std::vector<SourcePolygon> polygons;
    bool hasZ = false;
    bool hasM = false;
    // Set by the detail read; kept so that its records round-trip unchanged.
    bool detailRead = false;
};

} // namespace Vantrel3D
