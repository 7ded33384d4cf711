#include "viewer3d/scene/LodTerrainDemandSource.h"

#include "viewer3d/scene/TerrainDemandPending.h"

#include <QFile>

namespace Vantrel3D {

LodTerrainDemandSource::~LodTerrainDemandSource()
{
    if (!path.isEmpty())
        QFile::remove(path);
}

bool LodTerrainDemandSource::accepts(const TerrainPacketDemand&) const
{
    return false;
}

std::uint64_t LodTerrainDemandSource::estimatedBytes(const TerrainPacketDemand&) const
{
    throwTerrainDemandPending();
}

TerrainDemandPayload LodTerrainDemandSource::read(const TerrainDemandTicket&, std::uint64_t) const
{
    throwTerrainDemandPending();
}

} // namespace Vantrel3D
