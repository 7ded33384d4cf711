// Architectural lighting of a frame: the sun shadow map over the buildings
// and the placed model, and the model's contact shadow map seen from the
// camera, rendered before the main render pass.
#include "viewer3d/models/ModelMaterials.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VisibilityIndex.h"
#include "viewer3d/viewport/BuildingShadowMath.h"
#include "viewer3d/viewport/SceneRangeDraw.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QVulkanDeviceFunctions>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vantrel3D {

namespace {

// The placed model taking part in the shadows, with the draw of its
// opaque materials.
struct ShadowCaster {
    std::shared_ptr<const PlacedModel> model;
    std::function<void(VkCommandBuffer)> draw;
};

// Materials that cut, blend or take no light cast no shadow.
bool castsShadow(const ModelMaterialInstance& material)
{
    const int flags = int(material.flags);
    return material.alphaCutoff < 0.0f && (flags & (512 | 1024)) == 0;
}

// The slot's complete copy of the placed model (or its complete retired
// predecessor) when it belongs to the current scene.
ShadowCaster placedModelCaster(TerrainRenderer& renderer, int slot)
{
    const VulkanViewport& window = *renderer.viewport;
    if (slot < 0 || std::size_t(slot) >= renderer.modelFrames.size() || !window.models.placed.model)
        return {};
    const ModelFrameResources& current = renderer.modelFrames[std::size_t(slot)];
    const ModelFrameResources* record = isComplete(current) ? &current : current.retired.get();
    if (!record || !isComplete(*record) || !record->model || record->model->reference != window.scene.mesh.reference)
        return {};
    ShadowCaster caster;
    caster.model = record->model;
    caster.draw = [&renderer, record](VkCommandBuffer commands) {
        const ModelMaterials* materials = record->model->materials.get();
        if (!materials)
            return;
        for (const ModelMaterialRange& range : materials->ranges) {
            if (range.materialIndex < materials->instances.size()
                && castsShadow(materials->instances[range.materialIndex]))
                renderer.drawModelRecordRange(commands, *record, range.firstVertex, range.vertexCount, nullptr,
                                              -1.0f);
        }
    };
    return caster;
}

void includeBox(std::array<float, 3>& low, std::array<float, 3>& high, const float* boxMin, const float* boxMax)
{
    for (std::size_t axis = 0; axis < 3; ++axis) {
        low[axis] = std::min(low[axis], boxMin[axis]);
        high[axis] = std::max(high[axis], boxMax[axis]);
    }
}

} // namespace

bool TerrainRenderer::sceneMeshDrawable() const
{
    const VulkanViewport& window = *viewport;
    if (sceneUpload.uploadedRevision != window.scene.revision || sceneUploadActive())
        return false;
    if (sceneUpload.meshBuffer != VK_NULL_HANDLE)
        return true;
    const auto done = [](const ChunkedGeometryUpload& state) { return state.complete() && !state.failed; };
    const TerrainMesh& mesh = window.scene.mesh;
    const bool hasVectors = mesh.roadVertexCount != 0 || mesh.buildingVertexCount != 0;
    return sceneUpload.chunked && done(sceneUpload.terrainChunks) && (!hasVectors || done(sceneUpload.vectorChunks));
}

void TerrainRenderer::drawBuildingShadowCasters(VkCommandBuffer commands)
{
    const TerrainMesh& mesh = viewport->scene.mesh;
    const std::uint64_t roadStart = mesh.firstVectorVertex != 0 ? mesh.firstVectorVertex : terrainVertexCount(mesh);
    const std::uint64_t first = roadStart + mesh.roadVertexCount;
    const std::uint64_t count = mesh.buildingVertexCount;
    if (count == 0)
        return;
    if (sceneUpload.meshBuffer != VK_NULL_HANDLE) {
        const VkDeviceSize zero = 0;
        deviceFunctions->vkCmdBindVertexBuffers(commands, 0, 1, &sceneUpload.meshBuffer, &zero);
        deviceFunctions->vkCmdDraw(commands, std::uint32_t(count), 1, std::uint32_t(first), 0);
        return;
    }
    drawChunkedVertices(deviceFunctions, commands, sceneUpload.vectorChunks, first - roadStart, count);
}

VkDescriptorSet TerrainRenderer::prepareArchitecturalShadows(VkCommandBuffer commands, int frameSlot)
{
    VulkanViewport& window = *viewport;
    architecturalShadowSet = VK_NULL_HANDLE;
    contactShadowSet = VK_NULL_HANDLE;
    const TerrainMesh& mesh = window.scene.mesh;
    const ViewportDisplay& display = window.display;
    const float heightScale = display.heightScale;
    const bool daylight = window.property("vantrel.daylightExposure").toFloat() > 0.0f;
    const bool drawable = sceneMeshDrawable();

    const ShadowCaster caster =
        daylight && window.models.placed.model ? placedModelCaster(*this, frameSlot) : ShadowCaster{};
    const bool hasCaster = caster.model != nullptr;

    const LayerAppearance& buildings = display.layers[std::size_t(DisplayLayer::Buildings)];
    const bool orbitsModel = window.preview.previewCamera;
    const bool plainView = !orbitsModel && display.terrainDisplayMode == 0;
    const bool buildingsEligible = display.buildingShadows && !window.preview.modelPreview && plainView
        && buildings.visible && buildings.opacity >= 0.999f && mesh.buildingVertexCount != 0
        && sceneUpload.uploadedRevision == window.scene.revision
        && (drawable || (sceneUpload.meshBuffer != VK_NULL_HANDLE && !sceneUpload.chunked));
    bool active = buildingsEligible || (hasCaster && display.buildingShadows && plainView);

    // The sun box: every box of the uploaded scene, and the caster's sphere.
    std::array<float, 3> low;
    std::array<float, 3> high;
    low.fill(std::numeric_limits<float>::infinity());
    high.fill(-std::numeric_limits<float>::infinity());
    if (const VisibilityIndex* index = sceneUpload.visibilityIndex.get()) {
        for (const std::vector<VertexRangeBounds>* boxes : {&index->chunks, &index->featureBounds}) {
            for (const VertexRangeBounds& box : *boxes) {
                if (box.valid)
                    includeBox(low, high, box.min, box.max);
            }
        }
    }
    if (hasCaster) {
        const PlacedModel& model = *caster.model;
        const float r = model.boundsRadius;
        const float sphereMin[3] = {model.boundsCentre[0] - r, model.boundsCentre[1] - r, model.boundsCentre[2] - r};
        const float sphereMax[3] = {model.boundsCentre[0] + r, model.boundsCentre[1] + r, model.boundsCentre[2] + r};
        includeBox(low, high, sphereMin, sphereMax);
    }
    active = active && std::isfinite(low[0]);
    const QMatrix4x4 matrix =
        active ? architecturalShadowMatrix(low, high, heightScale, window.clipCorrectionMatrix()) : QMatrix4x4();
    window.setProperty("vantrel.architecturalShadowCaster", hasCaster);

    ShadowContentKey key;
    key.addMatrix(matrix);
    key.addByte(active);
    key.addByte(buildingsEligible);
    key.addUint32(window.scene.revision);
    key.addFloat(heightScale);
    key.addUint64(hasCaster ? std::uint64_t(reinterpret_cast<std::uintptr_t>(caster.model.get())) : 0);

    const auto drawSunCasters = [this, drawable, &caster](VkCommandBuffer shadowCommands) {
        if (drawable)
            drawBuildingShadowCasters(shadowCommands);
        if (caster.draw)
            caster.draw(shadowCommands);
    };
    architecturalShadowSet = architecturalShadow.renderShadowMap(commands, frameSlot, matrix, heightScale, active,
                                                                 drawSunCasters, daylight ? key.value() : 0,
                                                                 daylight, 0);

    const QVariant contactSetting = window.property("vantrel.contactShadowsEnabled");
    const bool contact = active && hasCaster && !(contactSetting.isValid() && !contactSetting.toBool());
    const QMatrix4x4 viewProjection = window.viewProjection();
    key.addMatrix(viewProjection);
    key.addByte(contact);
    const auto drawContactCasters = [&caster](VkCommandBuffer shadowCommands) {
        if (caster.draw)
            caster.draw(shadowCommands);
    };
    contactShadowSet = contactShadow.renderShadowMap(commands, frameSlot, viewProjection, heightScale, contact,
                                                     drawContactCasters, key.value(), true, 1024);
    return architecturalShadowSet;
}

} // namespace Vantrel3D
