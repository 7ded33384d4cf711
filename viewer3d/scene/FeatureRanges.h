#pragma once

#include "vantrel.viewer3d_export.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace Vantrel3D {

struct Layer;
struct TerrainMesh;

// Records the outcome of placing feature `featureIndex` of `layer`, whose
// builder started at vertex `firstVertex`: a draw range and "Rendered" when
// it appended vertices, else `reason` as its status.
VANTREL_VIEWER3D_EXPORT void recordFeatureResult(TerrainMesh& mesh, Layer& layer, std::size_t featureIndex,
                                                 std::uint64_t firstVertex, const QString& reason);

// Grows the mesh's draw range capacity to at least `count` within what the
// CPU geometry budget leaves. Throws std::runtime_error "CPU geometry memory
// limit reached while preparing feature draw records. Load fewer features or
// increase the CPU geometry budget." when even `count` does not fit.
VANTREL_VIEWER3D_EXPORT void reserveFeatureRanges(TerrainMesh& mesh, std::uint64_t count);

} // namespace Vantrel3D
