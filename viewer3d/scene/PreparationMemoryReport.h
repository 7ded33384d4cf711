#pragma once

#include "vantrel.viewer3d_export.h"

#include <QPointF>
#include <QString>

#include <vector>

namespace Vantrel3D {

struct LoadControl;
struct TerrainGrid;

// Hands the bytes still held by the preparation buffers, by capacity, to the
// control's memoryReport when it has one: imagery pixel positions x 16, grid
// positions x 24, grid samples x 4.
VANTREL_VIEWER3D_EXPORT void reportPreparationMemory(const LoadControl& control,
                                                     const std::vector<QPointF>& imageryPixels,
                                                     const TerrainGrid& grid, const QString& phase);

} // namespace Vantrel3D
