#include "viewer3d/scene/TerrainLodSnapshot.h"

#include "viewer3d/geometry/LargeBufferReserve.h"
#include "viewer3d/scene/LodTerrainDemandSource.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <QDir>
#include <QTemporaryFile>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kLodVertexBytes = sizeof(TerrainVertex);
constexpr std::uint64_t kLodWriteChunkBytes = 1048576;
constexpr std::uint64_t kLodReclaimMinimumBytes = 1048576;
constexpr std::size_t kLodReclaimBlockVertices = 4096;

void lodTick(const std::function<void()>& tick)
{
    if (tick)
        tick();
}

void checkLodRange(std::uint32_t first, std::uint32_t count, std::uint64_t vertexCount)
{
    if (count != 0 && std::uint64_t(first) + count > vertexCount)
        throw std::runtime_error("Invalid terrain LOD snapshot range");
}

// The reclaim's budget test: the mesh is within its limit and bytes more fit.
bool lodCopyFits(std::uint64_t bytes, std::uint64_t currentBytes, std::uint64_t limitBytes)
{
    return currentBytes <= limitBytes && bytes <= limitBytes - currentBytes;
}

} // namespace

std::shared_ptr<LodTerrainDemandSource> snapshotTerrainLod(const TerrainMesh& mesh, const std::function<void()>& tick)
{
    if (mesh.revision == 0 || mesh.lodVertices.empty() || !mesh.demandSource)
        throw std::runtime_error("Missing terrain LOD paging source");

    // Adopted by its own count; a failed adoption deletes it through the
    // virtual destructor, and an empty path removes nothing.
    std::shared_ptr<LodTerrainDemandSource> source(new LodTerrainDemandSource);
    source->revision = mesh.revision;
    source->vertexCount = mesh.lodVertices.size();
    source->baseSource = mesh.demandSource;
    source->pages.reserve(mesh.lodNodes.size());
    for (const TerrainLodNode& node : mesh.lodNodes) {
        lodTick(tick);
        checkLodRange(node.coarseFirst, node.coarseCount, source->vertexCount);
        checkLodRange(node.morphFirst, node.morphCount, source->vertexCount);
        source->pages.push_back({node.window, node.coarseFirst, node.coarseCount, node.morphFirst, node.morphCount});
    }

    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/vantrel-lod-XXXXXX.bin"));
    if (!file.open())
        throw std::runtime_error("Cannot create terrain LOD snapshot");

    const std::uint64_t totalBytes = source->vertexCount * kLodVertexBytes;
    const char* data = reinterpret_cast<const char*>(mesh.lodVertices.data());
    for (std::uint64_t offset = 0; offset < totalBytes;) {
        lodTick(tick);
        const qint64 chunk = qint64(std::min(kLodWriteChunkBytes, totalBytes - offset));
        if (file.write(data + offset, chunk) != chunk)
            throw std::runtime_error("Cannot write terrain LOD snapshot");
        offset += std::uint64_t(chunk);
    }
    if (!file.flush())
        throw std::runtime_error("Cannot flush terrain LOD snapshot");
    lodTick(tick);
    source->path = file.fileName();
    file.setAutoRemove(false);
    file.close();
    return source;
}

std::uint64_t reclaimLodVertexCapacity(TerrainMesh& mesh, const std::function<void()>& tick)
{
    std::vector<TerrainVertex>& lod = mesh.lodVertices;
    const std::uint64_t sizeBytes = std::uint64_t(lod.size()) * kLodVertexBytes;
    const std::uint64_t capacityBytes = std::uint64_t(lod.capacity()) * kLodVertexBytes;
    if (capacityBytes - sizeBytes < kLodReclaimMinimumBytes)
        return 0;
    const std::uint64_t currentBytes = terrainGeometryCpuBytes(mesh);
    if (!lodCopyFits(sizeBytes, currentBytes, mesh.cpuGeometryLimitBytes))
        return 0;

    std::vector<TerrainVertex> compact;
    compact.reserve(lod.size());
    adviseLargeBuffer(compact.data(), compact.capacity() * sizeof(TerrainVertex));
    const std::uint64_t compactBytes = std::uint64_t(compact.capacity()) * kLodVertexBytes;
    if (compactBytes >= capacityBytes || !lodCopyFits(compactBytes, currentBytes, mesh.cpuGeometryLimitBytes))
        return 0;

    for (std::size_t first = 0; first < lod.size(); first += kLodReclaimBlockVertices) {
        lodTick(tick);
        const std::size_t last = std::min(lod.size(), first + kLodReclaimBlockVertices);
        compact.insert(compact.end(), lod.begin() + std::ptrdiff_t(first), lod.begin() + std::ptrdiff_t(last));
    }
    lodTick(tick);
    lod.swap(compact);
    return capacityBytes - compactBytes;
}

} // namespace Vantrel3D
