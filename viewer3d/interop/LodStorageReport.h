#pragma once

#include "vantrel.viewer3d_export.h"

#include <QJsonObject>

namespace Vantrel3D {

struct TerrainMesh;

// What the mesh's LOD patches reference in its LOD vertex store, in bytes
// (72 per vertex): totals, the union of the referenced ranges, ranges past
// the stored count, and one entry per power-of-two cell span. Linear in the
// patches plus one sort of their ranges.
VANTREL_VIEWER3D_EXPORT QJsonObject lodStorageReport(const TerrainMesh& mesh);

} // namespace Vantrel3D
