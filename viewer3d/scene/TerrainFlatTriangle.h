#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/Vec3f.h"

#include <array>

namespace Vantrel3D {

struct TerrainMesh;

// Appends the triangle p0, p1, p2 to mesh.vertices with its face normal, the
// colour, the material value and no morph target. A degenerate or non-finite
// triangle appends nothing. The array grows by half its capacity (at least to
// 4096 vertices) but never past what cpuGeometryLimitBytes leaves; when even
// the three vertices do not fit, throws std::runtime_error "CPU geometry memory
// limit reached. Reduce terrain resolution or load a smaller area.".
VANTREL_VIEWER3D_EXPORT void appendFlatTriangle(TerrainMesh& mesh, const Vec3f& p0, const Vec3f& p1, const Vec3f& p2,
                                                const Vec3f& colour, float material,
                                                const std::array<double, 2>& uv0, const std::array<double, 2>& uv1,
                                                const std::array<double, 2>& uv2);

} // namespace Vantrel3D
