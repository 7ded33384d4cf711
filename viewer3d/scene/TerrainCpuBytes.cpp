#include "viewer3d/scene/TerrainCpuBytes.h"

#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VisibilityIndex.h"

#include <limits>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kVertexBytes = sizeof(TerrainVertex);
constexpr std::uint64_t kIndexBytes = sizeof(std::uint32_t);

std::uint64_t checkedCpuProduct(std::uint64_t count, std::uint64_t recordBytes, const char* overflow)
{
    if (recordBytes != 0 && count > std::numeric_limits<std::uint64_t>::max() / recordBytes)
        throw std::runtime_error(overflow);
    return count * recordBytes;
}

std::uint64_t checkedCpuSum(std::uint64_t total, std::uint64_t bytes, const char* overflow)
{
    if (bytes > std::numeric_limits<std::uint64_t>::max() - total)
        throw std::runtime_error(overflow);
    return total + bytes;
}

} // namespace

std::uint64_t terrainHierarchyCpuBytes(const TerrainHierarchyTerms& terms)
{
    constexpr const char* hierarchy = "CPU terrain hierarchy size overflow.";
    constexpr const char* metadata = "CPU scene metadata size overflow.";
    std::uint64_t total = checkedCpuProduct(terms.nodeCapacity, sizeof(TerrainLodNode), hierarchy);
    total = checkedCpuSum(total, checkedCpuProduct(terms.indexCapacity, kIndexBytes, hierarchy), hierarchy);
    total = checkedCpuSum(total, checkedCpuProduct(terms.featureRangeCapacity, sizeof(FeatureDrawRange), metadata),
                          metadata);
    return checkedCpuSum(total, terms.lodSourceCpuBytes, "CPU LOD source size overflow.");
}

std::uint64_t terrainGeometryCpuBytes(const TerrainGeometryTerms& terms)
{
    constexpr const char* geometry = "CPU geometry size overflow.";
    std::uint64_t total = checkedCpuProduct(
        checkedCpuSum(terms.vertexCapacity, terms.lodVertexCapacity, geometry), kVertexBytes, geometry);
    constexpr const char* fallback = "CPU fallback size overflow.";
    total = checkedCpuSum(total, checkedCpuProduct(terms.fallbackVertexCapacity, kVertexBytes, fallback), fallback);
    constexpr const char* vectorSource = "CPU vector source size overflow.";
    total = checkedCpuSum(total, checkedCpuProduct(terms.vectorSourceVertexCapacity, kVertexBytes, vectorSource),
                          vectorSource);
    total = checkedCpuSum(total, terms.queryBytes, "CPU query size overflow.");
    total = checkedCpuSum(total, terms.visibilityBytes, "CPU visibility size overflow.");
    return checkedCpuSum(total, terms.hierarchyBytes, "CPU scene metadata size overflow.");
}

std::uint64_t terrainHierarchyCpuBytes(const TerrainMesh& mesh)
{
    TerrainHierarchyTerms terms;
    terms.nodeCapacity = mesh.lodNodes.capacity();
    terms.indexCapacity = mesh.lodIndices.capacity();
    terms.featureRangeCapacity = mesh.featureRanges.capacity();
    terms.lodSourceCpuBytes = mesh.lodSourceCpuBytes;
    return terrainHierarchyCpuBytes(terms);
}

std::uint64_t terrainGeometryCpuBytes(const TerrainMesh& mesh)
{
    TerrainGeometryTerms terms;
    terms.vertexCapacity = mesh.vertices.capacity();
    terms.lodVertexCapacity = mesh.lodVertices.capacity();
    terms.fallbackVertexCapacity = mesh.fallbackVertices ? mesh.fallbackVertices->capacity() : 0;
    terms.vectorSourceVertexCapacity = mesh.vectorSource ? mesh.vectorSource->vertices.capacity() : 0;
    terms.queryBytes = mesh.clearance ? mesh.clearance->cpuBytes() : 0;
    terms.visibilityBytes = mesh.visibilityIndex ? mesh.visibilityIndex->cpuBytes() : 0;
    terms.hierarchyBytes = terrainHierarchyCpuBytes(mesh);
    return terrainGeometryCpuBytes(terms);
}

std::uint64_t terrainCpuBytes(const TerrainMesh& mesh)
{
    constexpr const char* overflow = "CPU scene accounting overflow.";
    std::uint64_t total = checkedCpuSum(terrainGeometryCpuBytes(mesh), mesh.retainedCpuBytes, overflow);
    return checkedCpuSum(total, static_cast<std::uint64_t>(mesh.imagery.sizeInBytes()), overflow);
}

} // namespace Vantrel3D
