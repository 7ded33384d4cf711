#include "globe/cells/VectorSpatialMeshes.h"

#include "globe/vector/VectorMeshInstances.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <cstring>

namespace Vantrel3D::GlobeRuntime {

namespace {

using SpatialMeshList = std::vector<std::shared_ptr<const VectorRenderMesh>>;

SpatialMeshList spatialFallback(const std::shared_ptr<const VectorRenderMesh>& mesh, const QList<QString>* allowed)
{
    if (allowed != nullptr) {
        return {};
    }
    return {mesh};
}

bool sameFeatureRecord(const VectorRenderMesh::FeatureRecord& a, const VectorRenderMesh::FeatureRecord& b)
{
    return a.firstVertex == b.firstVertex && a.vertexCount == b.vertexCount && a.layerId == b.layerId
        && a.featureKey == b.featureKey && a.closed == b.closed && a.spatialKey == b.spatialKey;
}

} // namespace

SpatialMeshList vectorSpatialMeshes(std::shared_ptr<const VectorRenderMesh> mesh, std::uint64_t limit,
    const QString& instanceKey, bool partial, const QString& groupPrefix, const QList<QString>* allowed)
{
    if (!mesh) {
        return {};
    }
    const VectorRenderMesh& source = *mesh;
    if (source.meshKey.isEmpty() || source.features.isEmpty() || !source.labelImages.empty()
        || !source.labelRecords.empty() || source.secondaryVertexCount != 0 || limit <= 2) {
        return spatialFallback(mesh, allowed);
    }
    const std::uint64_t total = source.vertices.vertexCount;
    std::uint64_t expected = 0;
    QHash<QString, QString> spatialKeys;
    for (const VectorRenderMesh::FeatureRecord& record : source.features) {
        if (record.firstVertex != expected || record.vertexCount % 3 != 0
            || static_cast<std::uint64_t>(record.vertexCount) > total - expected) {
            return spatialFallback(mesh, allowed);
        }
        expected += record.vertexCount;
        if (!record.spatialKey.isEmpty()) {
            spatialKeys.insert(record.featureKey, record.spatialKey);
        }
    }
    if (expected != total || spatialKeys.isEmpty()) {
        return spatialFallback(mesh, allowed);
    }

    QMap<QString, std::vector<qsizetype>> groups; // ascending key order
    for (qsizetype i = 0; i < source.features.size(); ++i) {
        const QString& featureKey = source.features.at(i).featureKey;
        if (allowed != nullptr && !std::binary_search(allowed->cbegin(), allowed->cend(), featureKey)) {
            continue;
        }
        const auto found = spatialKeys.constFind(featureKey);
        if (found == spatialKeys.cend()) {
            return spatialFallback(mesh, allowed);
        }
        groups[found.value()].push_back(i);
    }

    const std::uint64_t capacity = limit / 3 * 3;
    SpatialMeshList result;
    std::uint64_t chunkIndex = 0;
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        const QString& spatialKey = group.key();
        std::shared_ptr<VectorRenderMesh> chunk;
        std::uint64_t runStart = 0;
        std::uint64_t runLength = 0;
        const auto appendRun = [&] {
            if (chunk && runLength > 0) {
                chunk->vertices.appendView(source.vertices, runStart, runLength);
            }
            runLength = 0;
        };
        const auto seal = [&] {
            appendRun();
            chunk->vertices.compact({}, 0, chunk->vertices.chunks.size());
        };
        for (const qsizetype index : group.value()) {
            const VectorRenderMesh::FeatureRecord& record = source.features.at(index);
            std::uint64_t next = record.firstVertex;
            std::uint64_t left = record.vertexCount;
            while (left > 0) {
                if (!chunk || chunk->vertices.vertexCount + runLength >= capacity) {
                    if (chunk) {
                        seal();
                    }
                    chunk = std::make_shared<VectorRenderMesh>();
                    chunk->origin = source.origin;
                    chunk->style = source.style;
                    chunk->spatialChunk = true;
                    chunk->partial = partial;
                    chunk->groupKey = instanceKey;
                    chunk->parentKey = source.meshKey;
                    chunk->meshKey = source.meshKey + QStringLiteral("/instance/") + instanceKey
                        + QStringLiteral("/spatial-mesh-v1/") + groupPrefix + spatialKey + QLatin1Char('/')
                        + QString::number(chunkIndex++);
                    result.push_back(chunk);
                }
                if (runLength > 0 && runStart + runLength != next) {
                    appendRun();
                }
                if (runLength == 0) {
                    runStart = next;
                }
                const std::uint64_t used = chunk->vertices.vertexCount + runLength;
                const std::uint64_t n = std::min(capacity - used, left);
                VectorRenderMesh::FeatureRecord piece = record;
                piece.firstVertex = static_cast<std::uint32_t>(used);
                piece.vertexCount = static_cast<std::uint32_t>(n);
                piece.spatialKey = spatialKey;
                chunk->features.append(std::move(piece));
                runLength += n;
                next += n;
                left -= n;
                chunk->primaryVertexCount = static_cast<std::uint32_t>(chunk->vertices.vertexCount + runLength);
            }
        }
        if (chunk) {
            seal();
        }
    }
    return result;
}

bool appendVectorSpatialPage(SpatialMeshList& chunks, std::shared_ptr<const VectorRenderMesh> page, int pageIndex,
    const QString& instanceKey, bool partial, std::uint64_t limit)
{
    if (!page || pageIndex < 0) {
        return false;
    }
    for (const auto& chunk : chunks) {
        if (!chunk || !chunk->spatialChunk || chunk->groupKey != instanceKey) {
            return false;
        }
    }
    SpatialMeshList pageChunks;
    if (page->vertices.vertexCount > 0) {
        pageChunks = vectorSpatialMeshes(
            page, limit, instanceKey, partial, QStringLiteral("page/%1/").arg(pageIndex), nullptr);
        for (const auto& chunk : pageChunks) {
            if (!chunk->spatialChunk) {
                return false;
            }
        }
    }
    SpatialMeshList updated;
    updated.reserve(chunks.size() + pageChunks.size());
    for (const auto& chunk : chunks) {
        if (chunk->partial != partial) {
            auto copy = std::make_shared<VectorRenderMesh>(*chunk);
            copy->partial = partial;
            updated.push_back(std::move(copy));
        } else {
            updated.push_back(chunk);
        }
    }
    updated.insert(updated.end(), pageChunks.begin(), pageChunks.end());
    chunks.swap(updated);
    return true;
}

bool reusableVectorSpatialChunk(const VectorRenderMesh& a, const VectorRenderMesh& b)
{
    if (!a.spatialChunk || !b.spatialChunk || a.meshKey.isEmpty() || a.meshKey != b.meshKey
        || a.groupKey != b.groupKey || a.parentKey != b.parentKey) {
        return false;
    }
    if (!(a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.origin.z == b.origin.z)) {
        return false;
    }
    if (!(a.style.lineWidth == b.style.lineWidth && a.style.pointSize == b.style.pointSize
            && a.style.opacity == b.style.opacity)
        || std::memcmp(&a.style.packedColor, &b.style.packedColor, sizeof(a.style.packedColor)) != 0) {
        return false;
    }
    if (a.primaryVertexCount != b.primaryVertexCount || a.secondaryVertexCount != b.secondaryVertexCount
        || a.features.size() != b.features.size() || !a.labelImages.empty() || !b.labelImages.empty()
        || !a.labelRecords.empty() || !b.labelRecords.empty() || a.vertices.vertexCount != b.vertices.vertexCount) {
        return false;
    }
    for (qsizetype i = 0; i < a.features.size(); ++i) {
        if (!sameFeatureRecord(a.features.at(i), b.features.at(i))) {
            return false;
        }
    }
    return SharedVertexArray<GlobeRenderVertex<GlobeVectorVertexTag>>::sameVertices(
        a.vertices, 0, b.vertices, 0, a.vertices.vertexCount);
}

} // namespace Vantrel3D::GlobeRuntime
