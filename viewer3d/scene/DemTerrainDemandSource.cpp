#include "viewer3d/scene/DemTerrainDemandSource.h"

#include "viewer3d/scene/TerrainDemandReading.h"
#include "viewer3d/scene/TerrainLoadingSupport.h"
#include "viewer3d/scene/TerrainPacketBuilder.h"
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

bool DemTerrainDemandSource::accepts(const TerrainPacketDemand& demand) const
{
    return demand.kind == 0;
}

namespace {

struct DemPacketPlan {
    std::uint64_t packetBytes = 0;
    TerrainSourceWindow window;

    std::uint64_t peakBytes() const
    {
        return packetBytes
               + std::uint64_t(window.expanded.width()) * std::uint64_t(window.expanded.height()) * sizeof(float);
    }
};

// The demand check shared by the estimate and the read: the packet's working
// bytes and the raster window of its samples with a margin of 2.
DemPacketPlan demPacketPlan(const DemTerrainDemandSource& source, const TerrainPacketDemand& demand)
{
    if (demand.identity != source.revision || demand.nodeIndex < 0 || demand.kind != 0)
        throw std::runtime_error("DEM source requires a matching fine packet");
    DemPacketPlan plan;
    plan.packetBytes = terrainPacketBytes(demand.rect);
    if (!terrainPacketInsideCells(source.latticeSize, demand.rect))
        throw std::runtime_error("DEM packet outside lattice");
    const QRect samples(demand.rect.topLeft(), QSize(demand.rect.width() + 1, demand.rect.height() + 1));
    plan.window = terrainSourceWindow(source.rasterSize, source.latticeSize, samples, 2);
    return plan;
}

} // namespace

std::uint64_t DemTerrainDemandSource::estimatedBytes(const TerrainPacketDemand& demand) const
{
    return demPacketPlan(*this, demand).peakBytes();
}

TerrainDemandPayload DemTerrainDemandSource::read(const TerrainDemandTicket& ticket, std::uint64_t budgetBytes) const
{
    ticket.throwIfCancelled();
    const DemPacketPlan plan = demPacketPlan(*this, ticket);
    if (plan.peakBytes() > budgetBytes)
        throw std::runtime_error("DEM packet read budget exceeded");

    // Our own provider, seen by no other thread, closed when the read ends.
    const auto provider = createElevationProvider();
    QString error;
    // A packet needs its window only, not the whole band's value range.
    Vantrel::Formats::Common::Gdal::GdalElevationOpenOptions openOptions;
    openOptions.valueRange = false;
    if (!provider->open(demPath, 1, &error, openOptions))
        throw std::runtime_error("Cannot open packet DEM: " + error.toStdString());
    const auto& metadata = provider->metadata();
    // Heights of a replaced raster would land on the wrong lattice points.
    if (metadata.width != rasterSize.width() || metadata.height != rasterSize.height())
        throw std::runtime_error("DEM source dimensions changed");

    ticket.throwIfCancelled();
    const QList<float> heights = provider->readWindow(plan.window.request, &error);
    ticket.throwIfCancelled();
    const QRect& e = plan.window.expanded;
    if (heights.size() != qsizetype(e.width()) * qsizetype(e.height()))
        throw std::runtime_error("Cannot read packet DEM: " + error.toStdString());

    const bool hasNoData = metadata.hasNoData;
    const double noDataValue = metadata.noDataValue;
    const auto vertexAt = [&](int x, int y) {
        const float height = heights[qsizetype(y - e.y()) * e.width() + qsizetype(x - e.x())];
        return terrainSampleVertex(makeVertex, x, y, height, hasNoData, noDataValue);
    };
    TerrainMeshPacket built =
        buildTerrainPacket(latticeSize, ticket.rect, vertexAt, plan.packetBytes, [&] { ticket.throwIfCancelled(); });
    if (built.triangleVertices.size() != ticket.count)
        throw std::runtime_error("DEM packet coverage differs from demand");
    ticket.throwIfCancelled();
    return terrainDemandPayload(ticket, std::move(built.triangleVertices));
}

} // namespace Vantrel3D
