#include "viewer3d/scene/DemTerrainDemandSource.h"

#include "viewer3d/scene/TerrainDemandPending.h"
#include "viewer3d/scene/TerrainSourceWindow.h"

#include <stdexcept>
#include <utility>

namespace Vantrel3D {

DemTerrainDemandSource::DemTerrainDemandSource(QString demPath, QSize rasterSize, QSize latticeSize,
                                               std::uint64_t revision, TerrainVertexFunction makeVertex)
    : demPath(std::move(demPath))
    , rasterSize(rasterSize)
    , latticeSize(latticeSize)
    , revision(revision)
    , makeVertex(std::move(makeVertex))
{
    if (this->revision == 0 || !this->makeVertex || rasterSize.isEmpty() || latticeSize.width() < 2
        || latticeSize.height() < 2)
        throw std::runtime_error("Invalid DEM packet source");
    // Every later packet maps the same way; a fractional ratio fails here once.
    terrainSourceWindow(rasterSize, latticeSize, QRect(0, 0, 1, 1), 2);
}

bool DemTerrainDemandSource::accepts(const TerrainPacketDemand&) const
{
    return false;
}

std::uint64_t DemTerrainDemandSource::estimatedBytes(const TerrainPacketDemand&) const
{
    throwTerrainDemandPending();
}

TerrainDemandPayload DemTerrainDemandSource::read(const TerrainDemandTicket&, std::uint64_t) const
{
    throwTerrainDemandPending();
}

} // namespace Vantrel3D
