#include "viewer3d/scene/TerrainDemandReading.h"

#include "viewer3d/scene/TerrainPacketBuilder.h"

#include <QIODevice>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kLodChunkBytes = 65536;

} // namespace

std::vector<float> readCanonicalTerrainRows(QIODevice& device, const QSize& lattice, const QRect& samples,
                                            const TerrainDemandTicket& ticket)
{
    const std::size_t width = std::size_t(samples.width());
    const std::size_t height = std::size_t(samples.height());
    std::vector<float> heights(width * height, 0.0f);
    const qint64 rowBytes = qint64(width * sizeof(float));
    for (std::size_t r = 0; r < height; ++r) {
        ticket.throwIfCancelled();
        const qint64 offset =
            ((qint64(samples.y()) + qint64(r)) * qint64(lattice.width()) + qint64(samples.x())) * qint64(sizeof(float));
        char* target = reinterpret_cast<char*>(heights.data() + r * width);
        if (!device.seek(offset) || device.read(target, rowBytes) != rowBytes)
            throw std::runtime_error("Cannot read canonical terrain samples");
    }
    ticket.throwIfCancelled();
    return heights;
}

void readTerrainLodChunks(QIODevice& device, TerrainVertex* target, std::uint64_t bytes,
                          const TerrainDemandTicket& ticket)
{
    char* out = reinterpret_cast<char*>(target);
    for (std::uint64_t done = 0; done < bytes;) {
        // A cancelled 1 MiB page stops within one chunk.
        ticket.throwIfCancelled();
        const qint64 chunk = qint64(std::min(kLodChunkBytes, bytes - done));
        if (device.read(out + done, chunk) != chunk)
            throw std::runtime_error("Cannot read terrain LOD snapshot");
        done += std::uint64_t(chunk);
    }
}

TerrainVertex terrainSampleVertex(const TerrainVertexFunction& makeVertex, int column, int row, float height,
                                  bool hasNoData, double noDataValue)
{
    if (!std::isfinite(height) || (hasNoData && double(height) == noDataValue))
        return noDataTerrainVertex();
    return makeVertex(column, row, height);
}

TerrainDemandPayload terrainDemandPayload(const TerrainPacketDemand& demand, std::vector<TerrainVertex>&& vertices)
{
    TerrainDemandPayload payload;
    payload.identity = demand.identity;
    payload.nodeIndex = demand.nodeIndex;
    payload.rect = demand.rect;
    payload.kind = demand.kind;
    payload.vertices = std::move(vertices);
    return payload;
}

} // namespace Vantrel3D
