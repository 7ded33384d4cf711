#pragma once

#include "globe/cells/Vec3.h"

#include <QString>

#include <vector>

namespace Vantrel3D::GlobeRuntime {

// One part or ring of a source record as unit vectors. A part of a line
// record has both flags clear.
struct VectorSourcePart {
    std::vector<Vec3> points;
    bool polygon = false; // a ring of a polygon record
    bool point = false; // a point record, or a polygon collapsed to its centre
    QString key; // the record id in decimal
};

} // namespace Vantrel3D::GlobeRuntime
