#include "globe/vector/VectorImportResult.h"

#include "globe/vector/VectorMeshInstances.h"
#include "core/foundation/serialization/JsonText.h"

#include <unordered_set>

namespace Vantrel3D::GlobeRuntime {

VectorImportResult::VectorImportResult()
{
    camera.target = Vec3{1.0, 0.0, 0.0};
    camera.distance = 2.5;
}

VectorImportResult::VectorImportResult(const VectorImportResult& other) = default;
VectorImportResult::VectorImportResult(VectorImportResult&& other) noexcept = default;
VectorImportResult& VectorImportResult::operator=(const VectorImportResult& other) = default;
VectorImportResult& VectorImportResult::operator=(VectorImportResult&& other) noexcept = default;
VectorImportResult::~VectorImportResult() = default;

namespace {

std::uint64_t importTextBytes(const QString& text)
{
    const auto capacity = static_cast<std::uint64_t>(text.capacity());
    return capacity == 0 ? 0 : 2 * capacity + 32;
}

} // namespace

std::uint64_t renderMeshBytes(const VectorRenderMesh& mesh)
{
    using Mesh = VectorRenderMesh;
    std::uint64_t bytes = 416 + 88 * static_cast<std::uint64_t>(mesh.features.capacity())
        + 40 * static_cast<std::uint64_t>(mesh.vertices.chunks.capacity());
    // Records of one feature usually share their layer and spatial texts.
    const QChar* previousLayer = nullptr;
    const QChar* previousSpatial = nullptr;
    for (const Mesh::FeatureRecord& record : mesh.features) {
        bytes += importTextBytes(record.featureKey);
        if (record.layerId.constData() != previousLayer) {
            bytes += importTextBytes(record.layerId);
        }
        if (record.spatialKey.constData() != previousSpatial) {
            bytes += importTextBytes(record.spatialKey);
        }
        previousLayer = record.layerId.constData();
        previousSpatial = record.spatialKey.constData();
    }
    bytes += mesh.labelRecords.capacity() * sizeof(Mesh::LabelRecord) / 64 * 64;
    for (const Mesh::LabelRecord& label : mesh.labelRecords) {
        bytes += 32 + importTextBytes(label.text);
    }
    bytes += importTextBytes(mesh.meshKey) + importTextBytes(mesh.groupKey) + importTextBytes(mesh.parentKey);
    bytes += mesh.labelImages.capacity() * sizeof(Mesh::LabelImage) / 32 * 32;
    for (const Mesh::LabelImage& image : mesh.labelImages) {
        bytes += image.pixels.capacity();
    }
    return bytes;
}

namespace {

void addPolygonBytes(const std::vector<VectorPolygon>& polygons, std::unordered_set<const void*>& counted,
    std::uint64_t& bytes)
{
    for (const VectorPolygon& polygon : polygons) {
        for (const QList<Vec3>& ring : polygon.rings) {
            bytes += 128;
            if (!ring.isEmpty() && counted.insert(ring.constData()).second) {
                bytes += 24 * static_cast<std::uint64_t>(ring.size());
            }
        }
    }
}

} // namespace

std::uint64_t polygonBytes(const VectorImportResult& result)
{
    std::unordered_set<const void*> counted;
    std::uint64_t bytes = 0;
    addPolygonBytes(result.polygons, counted, bytes);
    addPolygonBytes(result.lodPolygons, counted, bytes);
    return bytes;
}

std::uint64_t vectorAttributeBytes(const QMap<QString, QVariantMap>& attributes)
{
    std::uint64_t bytes = 0;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        bytes += 4 * static_cast<std::uint64_t>(Vantrel::Core::Serialization::JsonText::compactSize(it.value())) + 512;
    }
    return bytes;
}

std::uint64_t vectorImportResultBytes(const VectorImportResult& result)
{
    return vectorImportResultBytes(result, vectorAttributeBytes(result.attributes));
}

std::uint64_t vectorImportResultBytes(const VectorImportResult& result, std::uint64_t attributeBytes)
{
    using Array = SharedVertexArray<GlobeRenderVertex<GlobeVectorVertexTag>>;
    std::uint64_t bytes = 4096;
    if (result.densityGrid) {
        bytes += 128 * static_cast<std::uint64_t>(result.densityGrid->cells.size());
    }
    std::unordered_set<const VectorRenderMesh*> meshes;
    std::unordered_set<const Array::Block*> blocks;
    for (const auto* mesh : {result.mesh.get(), result.baseMesh.get(), result.labelMesh.get()}) {
        if (mesh == nullptr || !meshes.insert(mesh).second) {
            continue;
        }
        bytes += renderMeshBytes(*mesh);
        for (const Array::Chunk& chunk : mesh->vertices.chunks) {
            if (blocks.insert(chunk.block.get()).second) {
                bytes += chunk.block->records.size() * sizeof(GlobeRenderVertex<GlobeVectorVertexTag>);
            }
        }
    }
    bytes += polygonBytes(result);
    return bytes + attributeBytes;
}

} // namespace Vantrel3D::GlobeRuntime
