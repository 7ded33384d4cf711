#include "viewer3d/interop/SceneVectorSnapshot.h"

#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VectorSourceCurrent.h"

#include <stdexcept>

namespace Vantrel3D {

struct SceneVectorSnapshot::Impl {
    TerrainMesh mesh;
    std::vector<std::uint8_t> filter;
};

SceneVectorSnapshot::SceneVectorSnapshot()
    : m_impl(std::make_unique<Impl>())
{
}

SceneVectorSnapshot::~SceneVectorSnapshot() = default;

const TerrainMesh& SceneVectorSnapshotAccess::mesh(const SceneVectorSnapshot& snapshot)
{
    return snapshot.m_impl->mesh;
}

const std::vector<std::uint8_t>& SceneVectorSnapshotAccess::filter(const SceneVectorSnapshot& snapshot)
{
    return snapshot.m_impl->filter;
}

std::unique_ptr<SceneVectorSnapshot> makeSceneVectorSnapshot(const TerrainMesh& mesh,
                                                            const std::vector<std::uint8_t>& filter,
                                                            std::uint64_t maxVectorVertices)
{
    if (!mesh.reference || mesh.reference->terrainHeight.datum == HeightDatum::Unknown)
        throw std::runtime_error("Globe vectors require a known scene datum");

    // 64-bit sums: two 32-bit counts cannot wrap.
    const std::uint64_t vectorCount = std::uint64_t{mesh.roadVertexCount} + mesh.buildingVertexCount;
    if (vectorCount > maxVectorVertices || mesh.roadVertexCount % 3 != 0 || mesh.buildingVertexCount % 3 != 0)
        throw std::runtime_error("Vector snapshot limit exceeded or incomplete triangles");

    const bool retainedCurrent = vectorSourceCurrent(mesh);
    const std::uint64_t first = mesh.firstVectorVertex;
    if (vectorCount != 0 && !retainedCurrent) {
        const std::uint64_t length = mesh.vertices.size();
        if (first > length || vectorCount > length - first)
            throw std::runtime_error("Vector source is unavailable; reload the scene");
    }
    if (!filter.empty() && filter.size() != mesh.featureRanges.size())
        throw std::runtime_error("Stale feature filter");

    std::unique_ptr<SceneVectorSnapshot> snapshot(new SceneVectorSnapshot());
    TerrainMesh& copy = snapshot->m_impl->mesh;
    copy.reference = mesh.reference;
    copy.revision = mesh.revision;
    copy.firstVectorVertex = mesh.firstVectorVertex;
    copy.roadVertexCount = mesh.roadVertexCount;
    copy.buildingVertexCount = mesh.buildingVertexCount;
    if (retainedCurrent) {
        copy.vectorSource = mesh.vectorSource;
    } else if (vectorCount != 0) {
        auto source = std::make_shared<TerrainVectorSource>();
        source->revision = mesh.revision;
        source->firstVectorVertex = mesh.firstVectorVertex;
        source->roadVertexCount = mesh.roadVertexCount;
        source->buildingVertexCount = mesh.buildingVertexCount;
        const auto begin = mesh.vertices.begin() + std::ptrdiff_t(first);
        source->vertices.assign(begin, begin + std::ptrdiff_t(vectorCount));
        copy.vectorSource = std::move(source);
    }
    copy.featureRanges = mesh.featureRanges;
    snapshot->m_impl->filter = filter;
    return snapshot;
}

} // namespace Vantrel3D
