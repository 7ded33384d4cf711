#pragma once

#include "viewer3d/city/CityJsonInstanceLimits.h"
#include "viewer3d/geometry/Vec3d.h"

#include <QJsonObject>

#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

// Expands one GeometryInstance against the root's geometry templates,
// appending its new vertices to `vertices`. The two counters run over the
// whole document. Failures are std::invalid_argument.
QJsonObject expandCityJsonInstance(const QJsonObject& root, const QJsonObject& instance,
    std::vector<Vec3d>& vertices, std::uint64_t sourceVertexCount, std::uint64_t& expandedVertices,
    std::uint64_t& boundaryWork, const CityJsonInstanceLimits& limits, const std::function<void()>& cancel);

} // namespace Vantrel3D
