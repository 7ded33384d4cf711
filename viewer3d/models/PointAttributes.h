#pragma once

#include "viewer3d/models/LasPoint.h"

#include <QString>

#include <vector>

namespace Vantrel3D {

// The points behind a placed point model, in vertex order, for picking reports.
struct PointAttributes {
    std::vector<LasPoint> points;
    QString crs;
    QString heightNote;
    bool hasRgb = false;
};

} // namespace Vantrel3D
