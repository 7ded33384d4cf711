#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/Vec3f.h"

#include <array>
#include <cstdint>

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

// Makes room in one step for count more vertices of appendFlatTriangle, so
// that a layer whose size is bounded beforehand fills its array without
// regrowing and copying it: the capacity is the one appendFlatTriangle's
// growth would reach for them, within what cpuGeometryLimitBytes leaves.
// False, leaving the array as it was (and its growth to appendFlatTriangle),
// when not even count more vertices fit.
VANTREL_VIEWER3D_EXPORT bool reserveFlatTriangles(TerrainMesh& mesh, std::uint64_t count);

} // namespace Vantrel3D
