// Lookups over the draw cache's entries: ownership, one feature's geometry
// and highlight, and the label meshes.
#include "globe/cells/VectorCellDrawCache.h"
#include "globe/vector/VectorMeshInstances.h"

#include <algorithm>

namespace Vantrel3D::GlobeRuntime {

namespace {

const VectorCellDrawCache::Entry* owningEntry(
    const QMap<QString, VectorCellDrawCache::Entry>& entries, const QString& featureKey)
{
    for (const VectorCellDrawCache::Entry& entry : entries) {
        if (std::binary_search(entry.ownership.cbegin(), entry.ownership.cend(), featureKey)) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

bool VectorCellDrawCache::contains(const QString& featureKey) const
{
    return owningEntry(m_entries, featureKey) != nullptr;
}

std::shared_ptr<VectorRenderMesh> VectorCellDrawCache::featureGeometry(const QString& featureKey) const
{
    const Entry* entry = owningEntry(m_entries, featureKey);
    if (entry == nullptr) {
        return {};
    }
    auto mesh = std::make_shared<VectorRenderMesh>();
    bool first = true;
    for (const auto& chunk : entry->chunks) {
        for (const VectorRenderMesh::FeatureRecord& record : chunk->features) {
            if (record.featureKey != featureKey) {
                continue;
            }
            if (first) {
                mesh->owner = chunk->owner;
                mesh->origin = chunk->origin;
                mesh->style.lineWidth = chunk->style.lineWidth;
                mesh->style.pointSize = chunk->style.pointSize;
                first = false;
            }
            VectorRenderMesh::FeatureRecord part = record;
            part.firstVertex = static_cast<std::uint32_t>(mesh->vertices.vertexCount);
            mesh->features.append(std::move(part));
            mesh->vertices.appendRange(chunk->vertices, record.firstVertex, record.vertexCount);
        }
    }
    if (mesh->vertices.vertexCount == 0) {
        return {};
    }
    mesh->primaryVertexCount = static_cast<std::uint32_t>(mesh->vertices.vertexCount);
    return mesh;
}

std::shared_ptr<VectorRenderMesh> VectorCellDrawCache::selection(const QString& featureKey) const
{
    std::shared_ptr<VectorRenderMesh> mesh = featureGeometry(featureKey);
    if (!mesh) {
        return {};
    }
    mesh->features.clear();
    mesh->style.lineWidth += 3.0f;
    mesh->style.pointSize += 4.0f;
    mesh->vertices.recolor(0, mesh->vertices.vertexCount, 1.0f, 0.8f, 0.05f);
    return mesh;
}

VectorCellDrawCache::MeshList VectorCellDrawCache::labels() const
{
    MeshList meshes;
    for (const Entry& entry : m_entries) {
        if (entry.labelMesh && entry.labelMesh->vertices.vertexCount > 0) {
            meshes.push_back(entry.labelMesh);
        }
    }
    return meshes;
}

} // namespace Vantrel3D::GlobeRuntime
