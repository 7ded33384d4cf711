#pragma once

#include "viewer3d/geometry/Vec3d.h"
#include "viewer3d/tiles/QuantizedMeshVertex.h"

#include <QByteArray>
#include <QJsonObject>

#include <array>
#include <cstdint>
#include <vector>

namespace Vantrel3D {

// One decoded quantized-mesh-1.0 terrain tile. The globe library copies this
// record and reads its fields directly: keep the members, order and types.
struct QuantizedMesh {
    Vec3d center;
    Vec3d boundingSphereCenter;
    Vec3d horizonOcclusionPoint;
    double minimumHeight = 0.0;
    double maximumHeight = 0.0;
    double boundingSphereRadius = 0.0;
    std::vector<QuantizedMeshVertex> vertices;
    // Three per triangle, each below vertices.size().
    std::vector<std::uint32_t> indices;
    // West, south, east and north edge vertices.
    std::array<std::vector<std::uint32_t>, 4> edges;
    // Unit normals per vertex when the tile carries them, else empty.
    std::vector<Vec3d> normals;
    QByteArray waterMask;
    QJsonObject metadata;
};

} // namespace Vantrel3D
