#pragma once

#include "vantrel.viewer3d_export.h"

#include <QMatrix4x4>
#include <QSize>

#include <vector>

namespace Vantrel3D {

struct TerrainLodNode;
struct TerrainMesh;

// Screen size in pixels of the node's geometric error seen through
// viewProjection; +infinity when the node has no coarse vertices or its box
// reaches behind the near plane, where no bound exists.
VANTREL_VIEWER3D_EXPORT double projectedNodeError(const TerrainLodNode& node, const QMatrix4x4& viewProjection,
                                                  float heightScale, QSize pixels);

// One error per hierarchy node of the mesh, in index order. Nodes that cannot
// be paged, or that carry shown roads or buildings, get +infinity; a parent is
// never below 1.5 times any child.
VANTREL_VIEWER3D_EXPORT std::vector<double> projectedNodeErrors(const TerrainMesh& mesh,
                                                                const QMatrix4x4& viewProjection, float heightScale,
                                                                QSize pixels, bool roadsShown, bool buildingsShown);

} // namespace Vantrel3D
