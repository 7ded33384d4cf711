#include "viewer3d/scene/CanonicalTerrainDemandSource.h"

#include "viewer3d/scene/TerrainDemandReading.h"
#include "viewer3d/scene/TerrainPacketBuilder.h"

#include <QFile>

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

bool CanonicalTerrainDemandSource::accepts(const TerrainPacketDemand& demand) const
{
    return demand.kind == 0;
}

namespace {

// The demand check shared by the estimate and the read; returns the packet's
// working bytes.
std::uint64_t canonicalPacketBytes(const CanonicalTerrainDemandSource& source, const TerrainPacketDemand& demand)
{
    if (demand.identity != source.revision || demand.nodeIndex < 0 || demand.kind != 0
        || !terrainPacketInsideCells(source.file->size, demand.rect))
        throw std::runtime_error("Invalid canonical terrain demand");
    return terrainPacketBytes(demand.rect);
}

std::uint64_t canonicalSampleBytes(const QRect& packet)
{
    return std::uint64_t(packet.width() + 1) * std::uint64_t(packet.height() + 1) * sizeof(float);
}

std::vector<float> readCanonicalSamples(const CanonicalTerrainFile& file, const QRect& samples,
                                        const TerrainDemandTicket& ticket)
{
    if (samples.isEmpty() || !QRect(QPoint(0, 0), file.size).contains(samples))
        throw std::runtime_error("Canonical read outside lattice");
    ticket.throwIfCancelled();
    QFile device(file.path);
    // Unbuffered: one seek and one read per row, nothing read ahead.
    if (!device.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw std::runtime_error("Cannot open canonical terrain file");
    return readCanonicalTerrainRows(device, file.size, samples, ticket);
}

} // namespace

std::uint64_t CanonicalTerrainDemandSource::estimatedBytes(const TerrainPacketDemand& demand) const
{
    return canonicalPacketBytes(*this, demand) + canonicalSampleBytes(demand.rect);
}

TerrainDemandPayload CanonicalTerrainDemandSource::read(const TerrainDemandTicket& ticket,
                                                        std::uint64_t budgetBytes) const
{
    ticket.throwIfCancelled();
    const std::uint64_t packetBytes = canonicalPacketBytes(*this, ticket);
    if (packetBytes + canonicalSampleBytes(ticket.rect) > budgetBytes)
        throw std::runtime_error("Canonical terrain budget exceeded");

    const QRect& packet = ticket.rect;
    const QRect samples(packet.topLeft(), QSize(packet.width() + 1, packet.height() + 1));
    const std::vector<float> heights = readCanonicalSamples(*file, samples, ticket);
    const int stride = samples.width();
    const auto vertexAt = [&](int x, int y) {
        const float height = heights[std::size_t(y - packet.y()) * std::size_t(stride) + std::size_t(x - packet.x())];
        return terrainSampleVertex(makeVertex, x, y, height, hasNoData, noDataValue);
    };
    TerrainMeshPacket built =
        buildTerrainPacket(file->size, packet, vertexAt, packetBytes, [&] { ticket.throwIfCancelled(); });
    if (built.triangleVertices.size() != ticket.count)
        throw std::runtime_error("Canonical terrain coverage differs");

    return terrainDemandPayload(ticket, std::move(built.triangleVertices));
}

} // namespace Vantrel3D
