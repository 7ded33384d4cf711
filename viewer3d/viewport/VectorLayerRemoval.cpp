#include "viewer3d/viewport/VectorLayerRemoval.h"

#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VertexBounds.h"
#include "viewer3d/scene/VisibilityIndex.h"
#include "viewer3d/scene/VectorSourceCurrent.h"

#include <limits>
#include <new>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t removalVertexBytes = 72;
constexpr std::uint64_t removalSourceBytes = 48;
constexpr std::uint64_t removalRangeBytes = 64;
constexpr std::uint64_t removalNodeBytes = 124;

void removalAdd(std::uint64_t& total, std::uint64_t count, std::uint64_t unit)
{
    if (unit != 0 && count > std::numeric_limits<std::uint64_t>::max() / unit)
        throw std::runtime_error("Vector removal memory size overflow.");
    const std::uint64_t bytes = count * unit;
    if (bytes > std::numeric_limits<std::uint64_t>::max() - total)
        throw std::runtime_error("Vector removal memory size overflow.");
    total += bytes;
}

// [first, end) with [cut, cut + count) taken out: the rest joins up.
void removalCut(std::uint64_t& first, std::uint64_t& end, std::uint64_t cut, std::uint64_t count)
{
    const auto moved = [&](std::uint64_t v) { return v <= cut ? v : (v >= cut + count ? v - count : cut); };
    first = moved(first);
    end = moved(end);
}

} // namespace

std::uint64_t vectorRemovalEstimate(const TerrainMesh& mesh, std::int32_t kind)
{
    std::uint64_t total = 0;
    if (vectorSourceCurrent(mesh)) {
        const std::uint64_t kept = kind == 2 ? mesh.buildingVertexCount : mesh.roadVertexCount;
        removalAdd(total, kept, removalVertexBytes);
        removalAdd(total, 1, removalSourceBytes);
    }
    removalAdd(total, mesh.featureRanges.size(), removalRangeBytes);
    if (const std::shared_ptr<VisibilityIndex> index = currentVisibilityIndex(mesh)) {
        removalAdd(total, index->cpuBytes(), 1);
        const std::uint64_t nodes = index->nodes.size();
        if (nodes == std::numeric_limits<std::uint64_t>::max())
            throw std::runtime_error("Vector removal memory size overflow.");
        removalAdd(total, nodes + 1, removalNodeBytes);
    }
    return total;
}

bool vectorRemovalFits(std::uint64_t current, std::uint64_t estimate, std::uint64_t limit)
{
    return current <= limit && estimate <= limit - current;
}

std::shared_ptr<VisibilityIndex> visibilityIndexWithoutSpan(const VisibilityIndex& index,
                                                            const std::vector<bool>& removed, std::uint64_t first,
                                                            std::uint64_t count)
{
    auto result = std::make_shared<VisibilityIndex>();
    result->texcoordRanges = index.texcoordRanges;
    result->lodVertexCount = index.lodVertexCount;
    result->terrainChunks = index.terrainChunks;
    result->terrainTexcoordRects = index.terrainTexcoordRects;
    result->revision = index.revision;
    result->firstVectorVertex = index.firstVectorVertex;
    result->vertexCount = index.vertexCount >= count ? index.vertexCount - count : 0;

    result->chunks.reserve(index.chunks.size());
    for (const VertexRangeBounds& chunk : index.chunks) {
        std::uint64_t start = chunk.first;
        std::uint64_t end = start + chunk.count;
        removalCut(start, end, first, count);
        if (end <= start)
            continue;
        VertexRangeBounds kept = chunk;
        kept.first = static_cast<std::uint32_t>(start);
        kept.count = static_cast<std::uint32_t>(end - start);
        result->chunks.push_back(kept);
    }
    buildBoundsHierarchy(result->chunks, result->nodes, {});

    const std::uint64_t oldVertexCount = index.vertexCount;
    for (TexcoordRange& range : result->texcoordRanges) {
        if (range.first >= oldVertexCount)
            range.first -= count;
    }

    result->featureBounds.reserve(index.featureBounds.size());
    for (std::size_t i = 0; i < index.featureBounds.size(); ++i) {
        if (i < removed.size() && removed[i])
            continue;
        VertexRangeBounds bounds = index.featureBounds[i];
        if (std::uint64_t(bounds.first) >= first + count)
            bounds.first = static_cast<std::uint32_t>(bounds.first - count);
        result->featureBounds.push_back(bounds);
    }
    return result;
}

bool removeVectorGeometry(TerrainMesh& mesh, const QString& layerId, std::int32_t kind, std::uint64_t cpuLimit)
{
    if (kind != 2 && kind != 3)
        return false;
    const bool roads = kind == 2;
    const std::uint64_t start = roads ? std::uint64_t(mesh.firstVectorVertex)
                                      : std::uint64_t(mesh.firstVectorVertex) + mesh.roadVertexCount;
    const std::uint64_t removedCount = roads ? mesh.roadVertexCount : mesh.buildingVertexCount;

    // 1. The mesh must agree with its counts.
    const std::uint64_t total = terrainVertexCount(mesh);
    const bool resident = !mesh.residentCount || mesh.vertices.size() == total;
    const bool sourceCurrent = vectorSourceCurrent(mesh);
    if (removedCount > total || start > total - removedCount)
        return false;
    if (resident && start + removedCount > mesh.vertices.size())
        return false;
    if (!resident && (!mesh.vertices.empty() || (removedCount > 0 && !sourceCurrent)))
        return false;

    // 2.
    if (!vectorRemovalFits(terrainGeometryCpuBytes(mesh), vectorRemovalEstimate(mesh, kind), cpuLimit))
        return false;

    std::shared_ptr<TerrainVectorSource> source;
    std::vector<FeatureDrawRange> ranges;
    std::shared_ptr<VisibilityIndex> index;
    try {
        // 3. The retained copy keeps only the other kind.
        if (sourceCurrent) {
            const TerrainVectorSource& old = *mesh.vectorSource;
            source = std::make_shared<TerrainVectorSource>();
            source->revision = old.revision;
            source->firstVectorVertex = old.firstVectorVertex;
            const auto roadEnd = old.vertices.begin() + std::ptrdiff_t(old.roadVertexCount);
            if (roads) {
                source->buildingVertexCount = old.buildingVertexCount;
                source->vertices.assign(roadEnd, old.vertices.end());
            } else {
                source->roadVertexCount = old.roadVertexCount;
                source->vertices.assign(old.vertices.begin(), roadEnd);
            }
        }

        // 4. Draw ranges of the layer go; later ones move down.
        std::vector<bool> removed(mesh.featureRanges.size(), false);
        ranges.reserve(mesh.featureRanges.size());
        for (std::size_t i = 0; i < mesh.featureRanges.size(); ++i) {
            const FeatureDrawRange& range = mesh.featureRanges[i];
            if (range.layer == layerId) {
                removed[i] = true;
                continue;
            }
            ranges.push_back(range);
            if (range.firstVertex >= start + removedCount)
                ranges.back().firstVertex -= removedCount;
        }

        // 5. A current index is rewritten, any other dropped.
        if (const std::shared_ptr<VisibilityIndex> current = currentVisibilityIndex(mesh))
            index = visibilityIndexWithoutSpan(*current, removed, start, removedCount);
    } catch (const std::bad_alloc&) {
        return false;
    }

    // 6.
    if (resident && removedCount > 0) {
        const auto begin = mesh.vertices.begin() + std::ptrdiff_t(start);
        mesh.vertices.erase(begin, begin + std::ptrdiff_t(removedCount));
    }
    // 7.
    if (mesh.residentCount)
        mesh.residentCount = std::size_t(total - removedCount);
    if (source)
        mesh.vectorSource = std::move(source);
    mesh.featureRanges = std::move(ranges);
    mesh.visibilityIndex = std::move(index);
    if (roads)
        mesh.roadVertexCount = 0;
    else
        mesh.buildingVertexCount = 0;
    return true;
}

} // namespace Vantrel3D
