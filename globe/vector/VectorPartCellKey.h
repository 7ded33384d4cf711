#pragma once

#include "globe/tiles/Vec3.h"

#include "vantrel.globe_export.h"

#include <QString>

namespace Vantrel3D::GlobeRuntime {

// "cell-v1/100/<column>/<row>" of the 0.01 degree cell a part's first vertex
// falls in, both numbers zero-padded to five digits; empty for a zero or
// non-finite vector.
VANTREL_GLOBE_EXPORT QString vectorPartCellKey(const Vec3& v);

} // namespace Vantrel3D::GlobeRuntime
