#include "globe/scene/SceneModelImport.h"

#include "globe/scene/ScenePayloadConversion.h"
#include "globe/scene/ScenePayloadVertices.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/GltfModelReader.h"
#include "viewer3d/models/ModelPlacing.h"

#include <QJsonObject>

#include <algorithm>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr std::size_t kMaxModelVertices = 500000;
constexpr std::uint64_t kModelVertexBudget = 33554432;
constexpr std::size_t kModelChunkVertices = 54000;
constexpr double kModelDisplayScale = 0.001;

void throwIfCancelled(const std::atomic<bool>& cancel)
{
    if (cancel.load())
        throw std::runtime_error("Cancelled.");
}

double number(const QJsonObject& settings, const char* key)
{
    return settings.value(QLatin1String(key)).toDouble();
}

// Everything of a read model but its vertices.
GltfModel modelHeader(const GltfModel& model)
{
    GltfModel header;
    header.rtcCenter = model.rtcCenter;
    header.featureRecords = model.featureRecords;
    header.skippedDegenerateTriangles = model.skippedDegenerateTriangles;
    header.sourcePath = model.sourcePath;
    header.sources = model.sources;
    header.materials = model.materials;
    header.boundsMin = model.boundsMin;
    header.boundsMax = model.boundsMax;
    header.notes = model.notes;
    header.meshNodeCount = model.meshNodeCount;
    return header;
}

// Placement works on bounded chunks; the placed chunks are concatenated in
// order.
std::vector<TerrainVertex> placeInChunks(const GltfModel& model, const std::shared_ptr<const SceneReference>& reference,
                                         const ModelPlacement& placement, const std::atomic<bool>& cancel)
{
    std::vector<TerrainVertex> placed;
    placed.reserve(model.vertices.size());
    GltfModel chunk = modelHeader(model);
    for (std::size_t offset = 0; offset < model.vertices.size(); offset += kModelChunkVertices) {
        throwIfCancelled(cancel);
        const std::size_t length = std::min(kModelChunkVertices, model.vertices.size() - offset);
        const auto begin = model.vertices.begin() + std::ptrdiff_t(offset);
        chunk.vertices.assign(begin, begin + std::ptrdiff_t(length));
        const std::shared_ptr<const PlacedModel> part = placeModel(chunk, reference, placement, {});
        placed.insert(placed.end(), part->vertices.begin(), part->vertices.end());
    }
    return placed;
}

} // namespace

void applyModelMaterials(GlobeScenePayload<Vec3>& payload, const ModelMaterials& materials,
                         const std::vector<TerrainVertex>& placed)
{
    payload.texture = materials.atlas.convertToFormat(QImage::Format_RGBA8888);
    const std::uint64_t total = payload.mesh.vertices.vertexCount;
    if (placed.size() != total)
        throw std::invalid_argument("Placed vertices do not match the scene payload.");
    std::uint64_t covered = 0;
    for (const ModelMaterialRange& range : materials.ranges) {
        if (range.firstVertex != covered || range.vertexCount % 3 != 0 || range.vertexCount > total - covered
            || range.materialIndex >= materials.instances.size())
            throw std::runtime_error("Invalid SDK material range.");
        const ModelMaterialInstance& material = materials.instances[range.materialIndex];
        const int flags = int(material.flags);
        if (flags & ModelMaterialInstance::Blended)
            throw std::runtime_error(
                "Alpha BLEND materials are not supported by the Globe renderer yet. Use opaque or alpha-mask "
                "materials.");
        const auto& factor = material.baseColorFactor;
        writeSceneVertices(payload.mesh.vertices, range.firstVertex, range.vertexCount,
                           [&](GlobeRenderVertex<GlobeSceneVertexTag>& vertex, std::uint64_t index) {
                               for (std::size_t c = 0; c < 3; ++c)
                                   vertex.color[c] = unitFloatToByte(float(vertex.color[c]) / 255.0f * factor[c]);
                               vertex.alpha = placed[static_cast<std::size_t>(index)].morphHeightUv[0];
                           });
        const ModelTextureSlot& slot = material.textures[ModelMaterialInstance::BaseColor];
        payload.drawRanges.push_back(SceneDrawRange{range.firstVertex, range.vertexCount,
                                                    {slot.x, slot.y, slot.w, slot.h}, factor[3], material.alphaCutoff,
                                                    slot.samplerCode, (flags & ModelMaterialInstance::Unlit) != 0});
        covered += range.vertexCount;
    }
    if (covered != total)
        throw std::runtime_error("Incomplete SDK material ranges.");
}

void importModelLayer(GlobeSceneLayer& layer, const std::atomic<bool>& cancel)
{
    const QJsonObject& settings = layer.settings;
    const GltfModel model = readGltfModel(settings.value(QLatin1String("path")).toString(), cancel, {},
                                          kModelVertexBudget, DegenerateTrianglePolicy::Reject);

    auto reference = std::make_shared<SceneReference>(
        Geodetic{number(settings, "longitude"), number(settings, "latitude"), number(settings, "height")});
    reference->terrainHeight.datum = HeightDatum::Ellipsoidal;
    reference->terrainHeight.unitAssumed = false;
    reference->renderScale = kModelDisplayScale;

    ModelPlacement placement;
    placement.longitude = reference->origin.longitude;
    placement.latitude = reference->origin.latitude;
    placement.height = reference->origin.height;
    placement.heading = number(settings, "heading");
    placement.pitch = number(settings, "pitch");
    placement.roll = number(settings, "roll");
    placement.scale = number(settings, "scale");
    placement.heightMode = ModelHeightMode::Ellipsoidal;

    throwIfCancelled(cancel);
    if (model.vertices.size() > kMaxModelVertices)
        throw std::runtime_error("Model exceeds the 500,000-vertex Globe layer budget.");
    const std::vector<TerrainVertex> placed = placeInChunks(model, reference, placement, cancel);

    const std::shared_ptr<GlobeScenePayload<Vec3>> payload
        = buildScenePayload(*reference, placed.data(), placed.size(), &cancel);
    if (model.materials)
        applyModelMaterials(*payload, *model.materials, placed);
    else
        payload->drawRanges.push_back(defaultDrawRange(std::uint32_t(placed.size())));
    if (payload->texture.isNull())
        payload->texture = whiteSceneTexture();
    layer.payload = payload;

    layer.description = QStringLiteral("SDK glTF/GLB · %1 triangles. Base-color textures and alpha mask; PBR maps "
                                       "are not rendered. Ellipsoidal height; terrain exaggeration does not move the "
                                       "model.")
                            .arg(placed.size() / 3);
    if (!model.notes.isEmpty())
        layer.description += QLatin1Char('\n') + model.notes.join(QLatin1Char('\n'));
}

} // namespace Vantrel3D::GlobeRuntime
