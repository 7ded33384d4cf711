#include "viewer3d/scene/VisibilityIndex.h"

#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VertexBounds.h"
#include "viewer3d/scene/VertexChunkBounds.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kTexcoordGroup = 192;
constexpr std::uint64_t kTerrainChunk = 768;

std::uint64_t ceilDivide(std::uint64_t value, std::uint64_t divisor)
{
    return value / divisor + (value % divisor != 0 ? 1 : 0);
}

std::uint64_t visibilityTerrainCount(const TerrainMesh& mesh)
{
    return mesh.firstVectorVertex != 0 ? mesh.firstVectorVertex : mesh.vertices.size();
}

void visibilityAddBytes(std::uint64_t& total, std::uint64_t count, std::uint64_t recordBytes)
{
    if (count > std::numeric_limits<std::uint64_t>::max() / recordBytes)
        throw std::runtime_error("Visibility index size overflow.");
    const std::uint64_t bytes = count * recordBytes;
    if (bytes > std::numeric_limits<std::uint64_t>::max() - total)
        throw std::runtime_error("Visibility index size overflow.");
    total += bytes;
}

void extendTexcoords(double u, double v, double& minU, double& minV, double& maxU, double& maxV, bool& valid)
{
    if (!std::isfinite(u) || !std::isfinite(v))
        valid = false;
    if (std::isfinite(u)) {
        minU = std::min(minU, u);
        maxU = std::max(maxU, u);
    }
    if (std::isfinite(v)) {
        minV = std::min(minV, v);
        maxV = std::max(maxV, v);
    }
}

TexcoordRange texcoordRange(const std::vector<TerrainVertex>& vertices, std::uint64_t position, std::uint64_t count,
                            std::uint64_t globalFirst, bool withMorph)
{
    TexcoordRange range;
    range.first = globalFirst;
    range.count = count;
    for (std::uint64_t i = position; i < position + count; ++i) {
        const TerrainVertex& vertex = vertices[i];
        extendTexcoords(vertex.texcoord[0], vertex.texcoord[1], range.minU, range.minV, range.maxU, range.maxV,
                        range.texcoordValid);
        extendTexcoords(vertex.texcoord[0], vertex.texcoord[1], range.allMinU, range.allMinV, range.allMaxU,
                        range.allMaxV, range.allValid);
        if (withMorph) {
            extendTexcoords(vertex.morphHeightUv[1], vertex.morphHeightUv[2], range.allMinU, range.allMinV,
                            range.allMaxU, range.allMaxV, range.allValid);
        }
    }
    return range;
}

QRectF terrainTexcoordRect(const TerrainMesh& mesh, std::uint64_t first, std::uint64_t count)
{
    const TexcoordRange range = texcoordRange(mesh.vertices, first, count, first, false);
    if (!range.texcoordValid)
        return QRectF(0.0, 0.0, 1.0, 1.0);
    return QRectF(QPointF(range.minU, range.minV), QPointF(range.maxU, range.maxV));
}

// A range beyond 32 bits cannot be named by a bounds record: an invalid one
// keeps the feature's place instead of the bounds of unrelated vertices.
VertexRangeBounds featureRangeBounds(const TerrainMesh& mesh, const FeatureDrawRange& range)
{
    constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    if (range.firstVertex > limit || range.vertexCount > limit) {
        VertexRangeBounds bounds;
        bounds.first = static_cast<std::uint32_t>(range.firstVertex);
        bounds.count = static_cast<std::uint32_t>(range.vertexCount);
        return bounds;
    }
    return vertexRangeBounds(mesh, static_cast<std::uint32_t>(range.firstVertex),
                             static_cast<std::uint32_t>(range.vertexCount));
}

} // namespace

std::uint64_t VisibilityIndex::cpuBytes() const
{
    return visibilityIndexBytes(chunks.capacity(), nodes.capacity(), texcoordRanges.capacity(),
                                terrainChunks.capacity(), featureBounds.capacity(), terrainTexcoordRects.capacity());
}

std::uint64_t visibilityIndexBytes(std::uint64_t chunks, std::uint64_t nodes, std::uint64_t texcoordRanges,
                                   std::uint64_t terrainChunks, std::uint64_t featureBounds,
                                   std::uint64_t terrainTexcoordRects)
{
    std::uint64_t total = sizeof(VisibilityIndex);
    visibilityAddBytes(total, chunks, 36);
    visibilityAddBytes(total, nodes, 44);
    visibilityAddBytes(total, texcoordRanges, 96);
    visibilityAddBytes(total, terrainChunks, 36);
    visibilityAddBytes(total, featureBounds, 36);
    visibilityAddBytes(total, terrainTexcoordRects, 32);
    return total;
}

void buildVisibilityIndex(VisibilityIndex& index, const TerrainMesh& mesh, const std::function<void()>& step)
{
    const std::uint64_t vertexCount = mesh.vertices.size();
    if ((mesh.residentCount && *mesh.residentCount != vertexCount) || mesh.firstVectorVertex > vertexCount)
        throw std::runtime_error("Visibility preparation requires complete resident geometry.");

    index.chunks.clear();
    index.nodes.clear();
    index.texcoordRanges.clear();
    index.terrainChunks.clear();
    index.featureBounds.clear();
    index.terrainTexcoordRects.clear();
    index.lodVertexCount = mesh.lodVertices.size();

    index.chunks = vertexChunkBounds(mesh, vertexCount, step);
    buildBoundsHierarchy(index.chunks, index.nodes, step);

    const std::uint64_t terrainCount = visibilityTerrainCount(mesh);
    const std::uint64_t lodCount = mesh.lodVertices.size();
    index.texcoordRanges.reserve(ceilDivide(lodCount, kTexcoordGroup) + ceilDivide(terrainCount, kTexcoordGroup));
    for (std::uint64_t first = 0; first < terrainCount; first += kTexcoordGroup) {
        if (step)
            step();
        const std::uint64_t count = std::min(terrainCount - first, kTexcoordGroup);
        index.texcoordRanges.push_back(texcoordRange(mesh.vertices, first, count, first, false));
    }
    const std::uint64_t lodBase = mesh.residentCount ? *mesh.residentCount : vertexCount;
    for (std::uint64_t first = 0; first < lodCount; first += kTexcoordGroup) {
        if (step)
            step();
        const std::uint64_t count = std::min(lodCount - first, kTexcoordGroup);
        index.texcoordRanges.push_back(texcoordRange(mesh.lodVertices, first, count, lodBase + first, true));
    }

    index.vertexCount = terrainVertexCount(mesh);
    index.revision = mesh.revision;
    index.firstVectorVertex = mesh.firstVectorVertex;

    const std::uint64_t terrainChunkCount = ceilDivide(terrainCount, kTerrainChunk);
    index.terrainChunks.reserve(terrainChunkCount);
    index.terrainTexcoordRects.reserve(terrainChunkCount);
    for (std::uint64_t first = 0; first < terrainCount; first += kTerrainChunk) {
        const std::uint64_t count = std::min(terrainCount - first, kTerrainChunk);
        if (step)
            step();
        index.terrainChunks.push_back(
            vertexRangeBounds(mesh, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count)));
        index.terrainTexcoordRects.push_back(terrainTexcoordRect(mesh, first, count));
    }

    index.featureBounds.reserve(mesh.featureRanges.size());
    for (const FeatureDrawRange& range : mesh.featureRanges) {
        if (step)
            step();
        index.featureBounds.push_back(featureRangeBounds(mesh, range));
    }
}

std::uint64_t visibilityIndexEstimateBytes(const TerrainMesh& mesh)
{
    const std::uint64_t terrainCount = visibilityTerrainCount(mesh);
    const std::uint64_t chunks = vertexChunkCount(mesh.vertices.size());
    const std::uint64_t terrainChunks = ceilDivide(terrainCount, kTerrainChunk);
    return visibilityIndexBytes(
        chunks, 2 * chunks,
        ceilDivide(mesh.lodVertices.size(), kTexcoordGroup) + ceilDivide(terrainCount, kTexcoordGroup),
        terrainChunks, mesh.featureRanges.size(), terrainChunks);
}

std::shared_ptr<VisibilityIndex> currentVisibilityIndex(const TerrainMesh& mesh)
{
    const std::shared_ptr<VisibilityIndex>& index = mesh.visibilityIndex;
    if (!index)
        return nullptr;
    const std::size_t lodCount = mesh.lodResidentCount ? *mesh.lodResidentCount : mesh.lodVertices.size();
    if (index->revision != mesh.revision || index->vertexCount != terrainVertexCount(mesh)
        || index->lodVertexCount != lodCount || index->firstVectorVertex != mesh.firstVectorVertex
        || index->featureBounds.size() != mesh.featureRanges.size())
        return nullptr;
    return index;
}

} // namespace Vantrel3D
