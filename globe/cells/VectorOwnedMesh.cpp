#include "globe/cells/VectorOwnedMesh.h"

#include "globe/vector/VectorMeshInstances.h"

#include <vector>

namespace Vantrel3D::GlobeRuntime {

std::shared_ptr<const VectorRenderMesh> ownedFeatureMesh(const std::shared_ptr<const VectorRenderMesh>& mesh,
    const std::function<bool(const QString&)>& owns)
{
    if (!mesh || !mesh->labelRecords.empty() || !mesh->labelImages.empty()) {
        return {};
    }
    const VectorRenderMesh& m = *mesh;
    const std::uint64_t total = m.vertices.vertexCount;
    const std::uint64_t primary = m.primaryVertexCount;
    std::uint64_t offset = 0;
    bool allOwned = true;
    std::vector<bool> owned;
    owned.reserve(static_cast<std::size_t>(m.features.size()));
    for (const VectorRenderMesh::FeatureRecord& record : m.features) {
        const std::uint64_t first = record.firstVertex;
        const std::uint64_t count = record.vertexCount;
        if (first != offset || offset > total || count > total - offset || (first < primary && first + count > primary)) {
            return {};
        }
        offset += count;
        owned.push_back(owns(record.featureKey));
        allOwned = allOwned && owned.back();
    }
    if (offset != total) {
        return {};
    }
    if (allOwned) {
        return mesh;
    }

    auto cut = std::make_shared<VectorRenderMesh>(m);
    cut->vertices = SharedVertexArray<GlobeRenderVertex<GlobeVectorVertexTag>>(m.vertices.callbackSnapshot());
    cut->features.clear();
    cut->primaryVertexCount = 0;
    cut->secondaryVertexCount = 0;
    // Owned records that follow each other in the source go in one append.
    std::uint64_t runStart = 0;
    std::uint64_t runLength = 0;
    const auto flush = [&] {
        if (runLength != 0) {
            cut->vertices.appendRange(m.vertices, runStart, runLength);
        }
        runLength = 0;
    };
    for (qsizetype i = 0; i < m.features.size(); ++i) {
        if (!owned[static_cast<std::size_t>(i)]) {
            continue;
        }
        VectorRenderMesh::FeatureRecord record = m.features.at(i);
        if (runLength == 0 || runStart + runLength != record.firstVertex) {
            flush();
            runStart = record.firstVertex;
        }
        runLength += record.vertexCount;
        const std::uint64_t landing = cut->vertices.vertexCount + runLength - record.vertexCount;
        if (record.firstVertex < primary) {
            cut->primaryVertexCount += record.vertexCount;
        } else {
            cut->secondaryVertexCount += record.vertexCount;
        }
        record.firstVertex = static_cast<std::uint32_t>(landing);
        cut->features.append(std::move(record));
    }
    flush();
    return cut;
}

} // namespace Vantrel3D::GlobeRuntime
