#pragma once

#include "viewer3d/geometry/Vec3d.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace Vantrel3D {

// One point-in-solid question for the external geometry worker. Fields in
// this order.
struct SolidPointRequest {
    // Absolute path of the interpreter program.
    QString interpreter;
    // Absolute path of the solid/point worker script.
    QString worker;
    // Folders put in front of the interpreter's module search path.
    QStringList modulePaths;
    // Snapshot of the solid.
    QByteArray solid;
    // The point, in the frame of the snapshot's positions.
    Vec3d point {0.0, 0.0, 0.0};
    // Time allowed for the whole query; 1 to 300000.
    int timeoutMs = 35000;
};

// Where a point lies against a closed solid. Values are fixed.
enum class SolidPointLocation : std::int32_t {
    Inside = 0,
    Boundary = 1,
    Outside = 2,
};

struct SolidPointRelationResult {
    SolidPointLocation location = SolidPointLocation::Outside;
};

} // namespace Vantrel3D
