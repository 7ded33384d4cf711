// Per-frame GPU copies of the three model slots: one record per frame slot,
// rebuilt when the slot's model changes, with the material atlas staged
// within the frame's transfer budget. A replaced record that was complete is
// kept as the retired predecessor and drawn until its successor is complete.
#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/geometry/MeshPicking.h"
#include "viewer3d/models/ModelMaterialInstance.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

namespace Vantrel3D {

namespace {

ViewportModelSlot& slotOf(VulkanViewport& window, bool pointCloud, bool analysisModel)
{
    return pointCloud ? window.models.pointCloud : analysisModel ? window.models.analysis : window.models.placed;
}

bool mipmappedMaterials(const PlacedModel& model)
{
    return model.materials && !model.materials->instances.empty()
        && (pickFlagBits(model.materials->instances.front().flags) & ModelMaterialInstance::DetailedMaterials);
}

bool sameVertices(const PlacedModel& a, const PlacedModel& b)
{
    return a.vertices.size() == b.vertices.size()
        && (a.vertices.data() == b.vertices.data() || a.vertices.empty()
            || std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(TerrainVertex)) == 0);
}

void releaseSharedChunk(std::shared_ptr<ChunkedGeometryUpload>& gpu, QVulkanWindow& window)
{
    if (gpu && gpu.use_count() == 1)
        releaseChunks(*gpu, window);
    gpu.reset();
}

} // namespace

std::vector<ModelFrameResources>& TerrainRenderer::modelRecords(bool pointCloud, bool analysisModel)
{
    return pointCloud ? pointCloudFrames : analysisModel ? analysisModelFrames : modelFrames;
}

const ModelFrameResources* TerrainRenderer::drawnModelRecord(bool pointCloud, bool analysisModel) const
{
    const std::vector<ModelFrameResources>& records =
        pointCloud ? pointCloudFrames : analysisModel ? analysisModelFrames : modelFrames;
    const int frame = viewport->currentFrame();
    if (frame < 0 || std::size_t(frame) >= records.size())
        return nullptr;
    const ModelFrameResources& record = records[std::size_t(frame)];
    return record.retired ? record.retired.get() : &record;
}

void TerrainRenderer::releaseModelFrame(ModelFrameResources& record)
{
    if (record.retired) {
        releaseModelFrame(*record.retired);
        record.retired.reset();
    }
    for (ModelChunk& chunk : record.chunks)
        releaseSharedChunk(chunk.gpu, *viewport);
    record.chunks.clear();
    record.resident = false;
    record.gpuBytes = 0;
    record.uploadedBytes = 0;
    record.uploadPending = false;
    record.message.clear();
    if (record.texture && record.texture.use_count() == 1)
        record.texture->destroy();
    record.texture.reset();
}

void TerrainRenderer::releaseModelFrames()
{
    for (std::vector<ModelFrameResources>* records : {&modelFrames, &pointCloudFrames, &analysisModelFrames}) {
        for (ModelFrameResources& record : *records)
            releaseModelFrame(record);
        records->clear();
    }
    viewport->models.placed.gpuBytes = 0;
    viewport->models.analysis.gpuBytes = 0;
    viewport->models.pointCloud.gpuBytes = 0;
}

void TerrainRenderer::prepareModelFrame(VkCommandBuffer commands, bool pointCloud, bool analysisModel)
{
    VulkanViewport& window = *viewport;
    ViewportModelSlot& slot = slotOf(window, pointCloud, analysisModel);
    std::vector<ModelFrameResources>& records = modelRecords(pointCloud, analysisModel);
    if (records.empty())
        records.resize(std::size_t(std::max(window.concurrentFrameCount(), 1)));
    const int frame = window.currentFrame();
    if (frame < 0 || std::size_t(frame) >= records.size())
        return;
    ModelFrameResources& record = records[std::size_t(frame)];

    // A model of an earlier scene goes without a message.
    if (slot.model && slot.model->reference != window.scene.mesh.reference) {
        if (pointCloud) {
            window.clearPointSelection();
        } else if (analysisModel) {
            window.selection.booleanTriangle.reset();
            window.models.analysisBoolean.reset();
            ++window.presentation.appearanceRevision;
            if (window.notifications.selectionChanged)
                window.notifications.selectionChanged();
        }
        slot.model.reset();
        ++slot.revision;
        slot.message.clear();
        slot.uploadPending = true;
    }

    const std::shared_ptr<const PlacedModel> object = slot.model;
    if (record.revision != slot.revision) {
        const bool mipmapped = object && mipmappedMaterials(*object);
        const bool sameScene = object && record.model && record.model->reference == object->reference;

        // Geometry the new revision keeps: a feature-table model whose
        // vertices did not change keeps its chunks as they are; a surface-wise
        // city model offers them for reuse by content key.
        std::vector<ModelChunk> kept;
        bool keptResident = false;
        if (!pointCloud && !analysisModel && sameScene) {
            if (!object->featureRecords.empty() && isComplete(record) && sameVertices(*record.model, *object)) {
                kept = record.chunks;
                keptResident = true;
            } else if (object->cityJson && !object->cityJson->faces.empty()) {
                kept = record.chunks;
            }
        }

        std::unique_ptr<ModelFrameResources> predecessor;
        if (!pointCloud && object && (!object->source.isEmpty() || mipmapped) && sameScene) {
            if (isComplete(record) && record.textureComplete) {
                if (record.retired) {
                    releaseModelFrame(*record.retired);
                    record.retired.reset();
                }
                predecessor = std::make_unique<ModelFrameResources>(std::move(record));
            } else {
                predecessor = std::move(record.retired);
            }
        }

        releaseModelFrame(record);
        record = ModelFrameResources{};
        record.chunks = std::move(kept);
        record.resident = keptResident;
        sumModelChunks(record);
        record.retired = std::move(predecessor);
        record.model = object;
        record.revision = slot.revision;

        const ModelFrameResources* previous = record.retired.get();
        if (mipmapped && previous && previous->texture && previous->textureComplete && previous->model
            && previous->model->materials && previous->model->materials->atlas == object->materials->atlas) {
            record.texture = previous->texture;
            record.textureStarted = true;
            record.textureComplete = true;
        }

        std::uint64_t bytes = 0;
        for (const ModelFrameResources& each : records)
            bytes += each.gpuBytes + retiredBytes(each);
        slot.gpuBytes = bytes;
    }

    if (!object || !object->materials || !slot.message.isEmpty())
        return;
    try {
        if (modelTextureHook)
            modelTextureHook();
        if (!record.texture) {
            auto texture = std::make_shared<VulkanTexture>();
            texture->initialize(&window, &textureBudget);
            record.texture = std::move(texture);
        }
        VulkanTexture& texture = *record.texture;
        if (texture.uploadFrame == frame)
            texture.releaseStaging();
        if (!record.textureStarted) {
            texture.prepare(object->materials->atlas, mipmappedMaterials(*object));
            record.textureStarted = true;
        }
        if (!record.textureComplete && frameTransferBytes < frameTransferBudget) {
            while (!texture.isStaged() && frameTransferBytes < frameTransferBudget) {
                const std::uint64_t left = frameTransferBudget - frameTransferBytes;
                const std::uint64_t moved = texture.stage(left);
                frameTransferBytes += std::min(moved, left);
                if (moved == 0)
                    break;
            }
            if (texture.isStaged()) {
                texture.finishStaging();
                texture.recordUpload(commands, frame);
                record.textureComplete = true;
            } else if (frameTransferBytes >= frameTransferBudget) {
                ++frameTransferDeferrals;
            }
        }
    } catch (const std::exception& error) {
        slot.message = QString::fromUtf8(error.what());
    }
}

} // namespace Vantrel3D
