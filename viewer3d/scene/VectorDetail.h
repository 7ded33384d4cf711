#pragma once

#include "viewer3d/scene/SourceGeometry.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <cstdint>

namespace Vantrel3D {

// One record of a vector source's detail read.
struct VectorDetail {
    std::int64_t fid = 0;
    bool hasFid = false;
    SourceGeometry geometry;
    QHash<QString, QVariant> attributes;
    // No geometry, or an empty one.
    bool empty = false;
};

} // namespace Vantrel3D
