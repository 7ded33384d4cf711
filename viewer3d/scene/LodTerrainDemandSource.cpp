#include "viewer3d/scene/LodTerrainDemandSource.h"

#include "viewer3d/scene/TerrainDemandReading.h"
#include "viewer3d/scene/TerrainLodPaging.h"

#include <QFile>

#include <algorithm>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kLodRecordBytes = sizeof(TerrainVertex);

void checkLodRange(const LodTerrainDemandSource& source, const TerrainPacketDemand& demand)
{
    if (demand.identity != source.revision || demand.nodeIndex < 0
        || std::uint64_t(demand.nodeIndex) >= source.pages.size() || (demand.kind != 1 && demand.kind != 2))
        throw std::runtime_error("Invalid paged terrain LOD identity");

    const TerrainLodPage& page = source.pages[std::size_t(demand.nodeIndex)];
    const std::uint64_t rangeFirst = demand.kind == 1 ? page.morphFirst : page.coarseFirst;
    const std::uint64_t rangeCount = demand.kind == 1 ? page.morphCount : page.coarseCount;
    const std::uint64_t first = demand.first;
    const std::uint64_t count = demand.count;
    const bool exact = first == rangeFirst && count == rangeCount;
    const bool paged = terrainLodPageMatches(demand.kind, rangeFirst, rangeCount, first, count);
    if (demand.rect != page.window || count == 0 || !(exact || paged) || first + count > source.vertexCount)
        throw std::runtime_error("Invalid paged terrain LOD range");
}

const TerrainDemandSource& lodInnerSource(const LodTerrainDemandSource& source)
{
    // Only a source made outside snapshotTerrainLod can lack one.
    if (!source.baseSource)
        throw std::runtime_error("Invalid paged terrain LOD identity");
    return *source.baseSource;
}

} // namespace

LodTerrainDemandSource::~LodTerrainDemandSource()
{
    if (!path.isEmpty())
        QFile::remove(path);
}

bool LodTerrainDemandSource::accepts(const TerrainPacketDemand& demand) const
{
    if (demand.kind == 1 || demand.kind == 2)
        return true;
    return demand.kind == 0 && baseSource && baseSource->accepts(demand);
}

std::uint64_t LodTerrainDemandSource::estimatedBytes(const TerrainPacketDemand& demand) const
{
    if (demand.kind == 0)
        return lodInnerSource(*this).estimatedBytes(demand);
    checkLodRange(*this, demand);
    return std::uint64_t(demand.count) * kLodRecordBytes;
}

TerrainDemandPayload LodTerrainDemandSource::read(const TerrainDemandTicket& ticket, std::uint64_t budgetBytes) const
{
    ticket.throwIfCancelled();
    if (ticket.kind == 0)
        return lodInnerSource(*this).read(ticket, budgetBytes);

    checkLodRange(*this, ticket);
    const std::uint64_t bytes = std::uint64_t(ticket.count) * kLodRecordBytes;
    if (bytes > budgetBytes)
        throw std::runtime_error("Terrain LOD read budget exceeded");

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)
        || std::uint64_t(file.size()) != vertexCount * kLodRecordBytes
        || !file.seek(qint64(std::uint64_t(ticket.first) * kLodRecordBytes)))
        throw std::runtime_error("Cannot open terrain LOD snapshot");

    std::vector<TerrainVertex> vertices(ticket.count);
    if (std::uint64_t(vertices.capacity()) * kLodRecordBytes > budgetBytes)
        throw std::runtime_error("Terrain LOD capacity budget exceeded");
    readTerrainLodChunks(file, vertices.data(), bytes, ticket);
    ticket.throwIfCancelled();
    return terrainDemandPayload(ticket, std::move(vertices));
}

} // namespace Vantrel3D
