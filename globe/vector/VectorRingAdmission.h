#pragma once

// The charged storage of polygon rings: the rings of a polygon page are built
// here, and polygons share (never copy) them, so the lease lasts as long as
// any copy of a ring.

#include "globe/cells/Vec3.h"

#include <QList>

#include <memory>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

struct VectorRingAdmission {
    std::shared_ptr<void> lease;
    std::vector<QList<Vec3>> rings;
};

} // namespace Vantrel3D::GlobeRuntime
