#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Vec3d.h"
#include "viewer3d/tiles/QuantizedMesh.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace Vantrel3D {

class HeightReference;

// Key of a terrain tile in the geodetic EPSG:4326 scheme with TMS rows:
// level z has 2^(z+1) columns from -180 and 2^z rows from -90.
struct VANTREL_VIEWER3D_EXPORT QuantizedMeshGeodeticTile {
    std::int32_t z = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;

    // West, south, east, north in degrees; throws for a key outside the scheme.
    std::array<double, 4> bounds() const;
};

// ECEF positions of the mesh's vertices, in vertex order. The heights must
// be metres with an explicit datum; orthometric ones need a geoid.
VANTREL_VIEWER3D_EXPORT std::vector<Vec3d> quantizedMeshEcef(const QuantizedMesh& mesh, QuantizedMeshGeodeticTile tile,
                                                             const HeightReference& heights,
                                                             const std::atomic<bool>& cancel);

} // namespace Vantrel3D
