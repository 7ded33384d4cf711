#include "viewer3d/scene/PreparationMemoryReport.h"

#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/TerrainGrid.h"

namespace Vantrel3D {

void reportPreparationMemory(const LoadControl& control, const std::vector<QPointF>& imageryPixels,
                             const TerrainGrid& grid, const QString& phase)
{
    if (!control.memoryReport)
        return;
    PreparationMemory memory;
    memory.imageryPositionBytes = std::uint64_t(imageryPixels.capacity()) * 16u;
    memory.gridPositionBytes = std::uint64_t(grid.positions.capacity()) * 24u;
    memory.gridSampleBytes = std::uint64_t(grid.samples.capacity()) * 4u;
    control.memoryReport(phase, memory);
}

} // namespace Vantrel3D
