#include "viewer3d/scene/CanonicalTerrainDemandSource.h"

#include "viewer3d/scene/TerrainDemandPending.h"

#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

std::shared_ptr<CanonicalTerrainFile> checkedCanonicalFile(std::shared_ptr<CanonicalTerrainFile> file,
                                                           std::uint64_t revision,
                                                           const TerrainVertexFunction& makeVertex)
{
    if (!file || revision == 0 || !makeVertex)
        throw std::runtime_error("Invalid canonical terrain source");
    return file;
}

} // namespace

CanonicalTerrainDemandSource::CanonicalTerrainDemandSource(std::shared_ptr<CanonicalTerrainFile> file,
                                                           std::uint64_t revision, bool hasNoData,
                                                           float noDataValue, TerrainVertexFunction makeVertex)
    : file(checkedCanonicalFile(std::move(file), revision, makeVertex))
    , revision(revision)
    , hasNoData(hasNoData)
    , noDataValue(noDataValue)
    , makeVertex(std::move(makeVertex))
{
}

bool CanonicalTerrainDemandSource::accepts(const TerrainPacketDemand&) const
{
    return false;
}

std::uint64_t CanonicalTerrainDemandSource::estimatedBytes(const TerrainPacketDemand&) const
{
    throwTerrainDemandPending();
}

TerrainDemandPayload CanonicalTerrainDemandSource::read(const TerrainDemandTicket&, std::uint64_t) const
{
    throwTerrainDemandPending();
}

} // namespace Vantrel3D
