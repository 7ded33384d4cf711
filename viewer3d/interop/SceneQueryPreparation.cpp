#include "viewer3d/interop/SceneQueryPreparation.h"

#include "viewer3d/interop/SceneGeometry3DIndex.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/DemandableVertexRelease.h"
#include "viewer3d/scene/VectorSourceCurrent.h"
#include "viewer3d/viewport/ViewportBudgetMath.h"

#include <chrono>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kSnapshotBaseBytes = 552;
constexpr std::uint64_t kSnapshotRecordBytes = 64;
constexpr std::uint64_t kSnapshotRecordLimit = (std::uint64_t{1} << 58) - 1;
constexpr std::uint64_t kCopyBaseBytes = 48;

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b)
{
    return b > kMaxU64 - a ? kMaxU64 : a + b;
}

// What the snapshot costs: the filter, the draw records and, unless the
// retained vector source is shared, the copy of the vector vertices.
std::uint64_t snapshotBytes(const TerrainMesh& mesh, std::uint64_t filterBytes, std::uint64_t copyBytes)
{
    const std::uint64_t records = mesh.featureRanges.size();
    if (records > kSnapshotRecordLimit)
        throw std::runtime_error("Vector query snapshot size overflow");
    const std::uint64_t recordBytes = records * kSnapshotRecordBytes;
    if (filterBytes > kMaxU64 - recordBytes || filterBytes + recordBytes > kMaxU64 - kSnapshotBaseBytes)
        throw std::runtime_error("Vector query snapshot size overflow");
    const std::uint64_t fixed = filterBytes + recordBytes + kSnapshotBaseBytes;
    if (copyBytes > kMaxU64 - fixed)
        throw std::runtime_error("Vector snapshot size overflow");
    return fixed + copyBytes;
}

// The vector vertices copied out of the mesh's main array, in a new
// record that is current for the snapshot.
std::shared_ptr<TerrainVectorSource> copiedVectorSource(const TerrainMesh& mesh, std::uint64_t vectors)
{
    auto source = std::make_shared<TerrainVectorSource>();
    source->revision = mesh.revision;
    source->firstVectorVertex = mesh.firstVectorVertex;
    source->roadVertexCount = mesh.roadVertexCount;
    source->buildingVertexCount = mesh.buildingVertexCount;
    source->vertices.reserve(vectors);
    const auto first = mesh.vertices.begin() + std::ptrdiff_t(mesh.firstVectorVertex);
    source->vertices.assign(first, first + std::ptrdiff_t(vectors));
    if (source->vertices.capacity() > vectors)
        throw std::runtime_error("Resident snapshot capacity exceeds reservation");
    return source;
}

} // namespace

SceneQueryPreparation::SceneQueryPreparation(const TerrainMesh& mesh, std::vector<std::uint8_t> filter,
                                             std::uint64_t additionalReservedBytes)
    : m_cancelled(std::make_shared<std::atomic<bool>>(false))
{
    if (!vectorSourceAvailable(mesh))
        throw std::invalid_argument("Vector query source unavailable");

    const std::uint64_t vectors = std::uint64_t{mesh.roadVertexCount} + mesh.buildingVertexCount;
    const bool shared = vectorSourceCurrent(mesh);
    const std::uint64_t copyBytes = shared ? 0 : vectors * sizeof(TerrainVertex) + kCopyBaseBytes;
    const std::uint64_t size = snapshotBytes(mesh, filter.size(), copyBytes);

    const std::uint64_t geometryBytes = terrainGeometryCpuBytes(mesh);
    const std::uint64_t totalBytes = terrainCpuBytes(mesh);
    if (!cpuGeometryFits(geometryBytes, size, 0, 0, mesh.cpuGeometryLimitBytes)
        || !cpuGeometryFits(totalBytes, size, 0, 0, mesh.cpuBudgetBytes))
        throw std::runtime_error("Vector query snapshot exceeds memory budget");

    auto snapshot = std::make_shared<TerrainMesh>();
    snapshot->reference = mesh.reference;
    snapshot->scene = mesh.scene;
    snapshot->revision = mesh.revision;
    snapshot->firstVectorVertex = mesh.firstVectorVertex;
    snapshot->roadVertexCount = mesh.roadVertexCount;
    snapshot->buildingVertexCount = mesh.buildingVertexCount;
    if (shared)
        snapshot->vectorSource = mesh.vectorSource;
    else if (vectors != 0)
        snapshot->vectorSource = copiedVectorSource(mesh, vectors);
    snapshot->featureRanges = mesh.featureRanges;

    // The build then measures its reservation against what the source mesh
    // and this snapshot leave of the source's limits.
    const std::uint64_t ownBytes = terrainGeometryCpuBytes(*snapshot);
    snapshot->cpuGeometryLimitBytes = saturatingSum(mesh.cpuGeometryLimitBytes - size - geometryBytes, ownBytes);
    snapshot->cpuBudgetBytes = saturatingSum(mesh.cpuBudgetBytes - size - totalBytes, ownBytes);

    std::shared_ptr<const TerrainMesh> frozen = std::move(snapshot);
    m_result = std::async(std::launch::async,
                          [frozen, filter = std::move(filter), additionalReservedBytes,
                           cancelled = m_cancelled]() -> std::shared_ptr<const SceneGeometry3DIndex> {
                              SceneGeometryPreparation preparation;
                              preparation.additionalReservedBytes = additionalReservedBytes;
                              preparation.cancel = [cancelled] {
                                  if (cancelled->load())
                                      throw std::runtime_error("Vector query preparation cancelled");
                              };
                              preparation.cancel();
                              return std::shared_ptr<const SceneGeometry3DIndex>(
                                  new SceneGeometry3DIndex(*frozen, filter, preparation));
                          });
}

SceneQueryPreparation::~SceneQueryPreparation()
{
    m_cancelled->exchange(true);
    if (m_result.valid())
        m_result.wait();
}

bool SceneQueryPreparation::ready() const
{
    if (!m_result.valid())
        throw std::future_error(std::future_errc::no_state);
    return m_result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::shared_ptr<const SceneGeometry3DIndex> SceneQueryPreparation::take()
{
    if (!ready())
        throw std::logic_error("Vector query index still preparing");
    if (m_cancelled->load())
        throw std::runtime_error("Vector query preparation cancelled");
    std::future<std::shared_ptr<const SceneGeometry3DIndex>> result = std::move(m_result);
    return result.get();
}

void SceneQueryPreparation::cancel()
{
    m_cancelled->exchange(true);
}

} // namespace Vantrel3D
