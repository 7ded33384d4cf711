#pragma once

#include "vantrel.viewer3d_export.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace Vantrel3D {

struct PlacedModel;

// One operand a host can offer for a Boolean operation. Fields in this order.
struct CityBooleanOperand {
    QString objectId;
    // "solid <CityGML solid id>" or "geometry <geometry index>".
    QString label;
    // Geometry index of the first shown surface (in source order) behind it.
    std::uint64_t geometryIndex = 0;
};

// One operand per city object and solid (CityGML) or geometry, over the
// shown surfaces, ordered by (objectId, label). Empty for a model without
// city data or scene reference, and when there would be more than 1000.
// Never throws.
VANTREL_VIEWER3D_EXPORT std::vector<CityBooleanOperand> cityBooleanOperands(const PlacedModel& model);

} // namespace Vantrel3D
