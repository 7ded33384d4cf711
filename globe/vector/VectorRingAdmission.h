#pragma once

#include "globe/tiles/Vec3.h"

#include <QList>

#include <memory>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

// Ring storage of a polygon read from a source session, with the budget lease
// that pays for it. Polygons share it through their admissions, and their
// ring lists share its lists' storage.
struct VectorRingAdmission {
    std::shared_ptr<void> lease;
    std::vector<QList<Vec3>> rings;
};

} // namespace Vantrel3D::GlobeRuntime
