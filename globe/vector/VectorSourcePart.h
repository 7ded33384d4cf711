#pragma once

#include "globe/tiles/Vec3.h"

#include <QString>

#include <memory_resource>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

// One part or ring of a source record as unit vectors. A part of a line
// record has both flags clear. The points may live in the arena of a block
// of features read together (see SourceRecordReadContext).
struct VectorSourcePart {
    std::pmr::vector<Vec3> points;
    bool polygon = false; // a ring of a polygon record
    bool point = false; // a point record, or a polygon collapsed to its centre
    QString key; // the record id in decimal
};

} // namespace Vantrel3D::GlobeRuntime
