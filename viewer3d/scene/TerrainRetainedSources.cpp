#include "viewer3d/scene/TerrainRetainedSources.h"

#include "viewer3d/geometry/LargeBufferReserve.h"
#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/TerrainVectorSource.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kClearancePositionLimit = 64ull * 1024 * 1024;
constexpr std::uint64_t kClearanceIndexLimit = 4194304;
constexpr std::uint64_t kVectorCopyChunk = 256;

void retainedCheck(const std::function<void()>& checkCancelled)
{
    if (checkCancelled)
        checkCancelled();
}

bool clearanceHasEntries(const TerrainClearance& clearance)
{
    return std::any_of(clearance.grid.begin(), clearance.grid.end(),
                       [](const std::vector<std::uint32_t>& cell) { return !cell.empty(); });
}

} // namespace

bool attachTerrainClearance(TerrainMesh& mesh, std::uint64_t budgetBytes)
{
    const std::uint64_t terrain = mesh.firstVectorVertex;
    if (terrain == 0 || terrain > mesh.vertices.size() || terrain > budgetBytes / sizeof(Vec3f))
        return false;
    auto clearance = std::make_shared<TerrainClearance>();
    try {
        buildTerrainClearance(*clearance, mesh, std::min(budgetBytes, kClearancePositionLimit),
                              kClearanceIndexLimit, budgetBytes);
    } catch (const std::runtime_error&) {
        return false;
    }
    if (!clearanceHasEntries(*clearance) || clearance->cpuBytes() > budgetBytes)
        return false;
    mesh.clearance = std::move(clearance);
    mesh.clearanceRevision = mesh.revision;
    return true;
}

bool retainVectorSource(TerrainMesh& mesh, std::uint64_t budgetBytes, const std::function<void()>& checkCancelled)
{
    const std::uint64_t terrain = mesh.firstVectorVertex;
    const std::uint64_t count = std::uint64_t(mesh.roadVertexCount) + mesh.buildingVertexCount;
    if (count == 0 || count > budgetBytes / sizeof(TerrainVertex) || terrain > mesh.vertices.size()
        || count > mesh.vertices.size() - terrain)
        return false;
    retainedCheck(checkCancelled);
    auto source = std::make_shared<TerrainVectorSource>();
    source->vertices.reserve(count);
    adviseLargeBuffer(source->vertices.data(), source->vertices.capacity() * sizeof(TerrainVertex));
    // The allocator may round the reservation up; what it gave is what counts.
    if (source->vertices.capacity() > budgetBytes / sizeof(TerrainVertex))
        return false;
    const auto begin = mesh.vertices.begin() + std::ptrdiff_t(terrain);
    for (std::uint64_t done = 0; done < count;) {
        retainedCheck(checkCancelled);
        const std::uint64_t chunk = std::min(kVectorCopyChunk, count - done);
        source->vertices.insert(source->vertices.end(), begin + std::ptrdiff_t(done),
                                begin + std::ptrdiff_t(done + chunk));
        done += chunk;
    }
    source->revision = mesh.revision;
    source->firstVectorVertex = mesh.firstVectorVertex;
    source->roadVertexCount = mesh.roadVertexCount;
    source->buildingVertexCount = mesh.buildingVertexCount;
    retainedCheck(checkCancelled);
    mesh.vectorSource = std::move(source);
    return true;
}

} // namespace Vantrel3D
