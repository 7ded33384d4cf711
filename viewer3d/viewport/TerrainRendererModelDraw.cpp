// The frame work of one model slot inside the render pass: fill the current
// frame slot's record with the model's chunks, upload a bounded number of
// chunk steps within the free GPU room and the frame's transfer budget,
// release the predecessor once the record is complete, and draw.
#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/models/MeshPicking.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/ModelMaterialInstance.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/models/TileFeatureStyle.h"
#include "viewer3d/tiles/TileSelectionGeometry.h"
#include "viewer3d/viewport/ModelDrawRanges.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QColor>
#include <QVulkanDeviceFunctions>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>
#include <stdexcept>
#include <vector>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t modelDrawVertexBytes = sizeof(TerrainVertex);
constexpr int pickFlag = 0x1000;
constexpr std::array<float, 3> selectionHighlight{2.0f, 2.0f, 0.2f};

// Params block of the model shaders: mvp, eyeScale, base, factors, region.
constexpr int paramsBase = 20;
constexpr int paramsFactors = 24;
constexpr int paramsRegion = 28;
constexpr std::uint32_t paramsBytes = 32 * sizeof(float);

// A model without vertices has nothing to upload or draw.
bool recordSettled(const ModelFrameResources& record, const PlacedModel* model)
{
    if (!model || model->vertices.empty())
        return true;
    return isComplete(record) && (!model->materials || record.textureComplete);
}

// Makes the record's chunk list the model's, taking over complete GPU parts
// of equal content from the list it held.
std::uint64_t fillModelRecord(ModelFrameResources& record, const PlacedModel& model, QVulkanWindow& window)
{
    std::vector<ModelChunk> chunks = modelChunks(model);
    std::uint64_t reused = 0;
    for (ModelChunk& chunk : chunks) {
        if (chunk.key.isEmpty())
            continue;
        for (ModelChunk& old : record.chunks) {
            if (old.gpu && old.key == chunk.key && old.vertexCount == chunk.vertexCount && isComplete(old)) {
                chunk.gpu = std::move(old.gpu);
                reused += chunk.gpu->allocatedBytes;
                break;
            }
        }
    }
    for (ModelChunk& old : record.chunks)
        releaseModelChunk(old, window);
    record.chunks = std::move(chunks);
    record.resident = true;
    sumModelChunks(record);
    return reused;
}

void setHighlight(float* params)
{
    std::copy(selectionHighlight.begin(), selectionHighlight.end(), params + paramsBase);
}

} // namespace

std::uint64_t TerrainRenderer::drawModelRecordRange(VkCommandBuffer commands, const ModelFrameResources& record,
                                                    std::uint64_t first, std::uint64_t count, float* params,
                                                    float pickFlags)
{
    const std::uint64_t end = first + count;
    std::uint64_t drawn = 0;
    for (const ModelChunk& chunk : record.chunks) {
        const ChunkedGeometryUpload* gpu = chunk.gpu.get();
        const std::uint64_t chunkFirst = chunk.firstVertex;
        const std::uint64_t chunkEnd = chunkFirst + chunk.vertexCount;
        if (!gpu || chunkEnd <= first || chunkFirst >= end || gpu->chunkBytes < modelDrawVertexBytes)
            continue;
        const std::uint64_t perBuffer = gpu->chunkBytes / modelDrawVertexBytes;
        std::uint64_t at = std::max(first, chunkFirst);
        const std::uint64_t stop = std::min(end, chunkEnd);
        while (at < stop) {
            const std::uint64_t local = at - chunkFirst;
            const std::uint64_t buffer = local / perBuffer;
            if (buffer >= gpu->chunks.size())
                break;
            const std::uint64_t within = local % perBuffer;
            const std::uint64_t take = std::min(stop - at, perBuffer - within);
            const VkDeviceSize offset = 0;
            deviceFunctions->vkCmdBindVertexBuffers(commands, 0, 1, &gpu->chunks[std::size_t(buffer)].buffer, &offset);
            if (pickFlags >= 0.0f) {
                // The shader adds the offset to the index within the buffer:
                // the model index of the buffer's first vertex.
                params[paramsFactors + 3] = pickFlags;
                params[paramsRegion + 2] = float(chunkFirst + buffer * perBuffer);
                deviceFunctions->vkCmdPushConstants(commands, pipelines.pipelineLayout,
                                                    VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                                    paramsBytes, params);
            }
            deviceFunctions->vkCmdDraw(commands, std::uint32_t(take), 1, std::uint32_t(within), 0);
            drawn += take;
            at += take;
        }
    }
    return drawn;
}

void TerrainRenderer::drawModel(VkCommandBuffer commands, bool pointCloud, bool analysisModel)
{
    VulkanViewport& window = *viewport;
    ViewportModelSlot& slot = modelSlot(pointCloud, analysisModel);
    std::vector<ModelFrameResources>& records = modelRecords(pointCloud, analysisModel);
    const int frame = window.currentFrame();
    if (frame < 0 || std::size_t(frame) >= records.size())
        return;
    ModelFrameResources& record = records[std::size_t(frame)];
    const bool placed = !pointCloud && !analysisModel;
    const std::shared_ptr<const PlacedModel> object = slot.model;

    if (!pickMode) {
        slot.drawnVertices = 0;
        if (object && slot.message.isEmpty() && record.revision == slot.revision && !object->vertices.empty())
            uploadModelRecord(record, slot, *object, pointCloud, placed);
        if (object && record.retired && recordSettled(record, object.get()) && slot.message.isEmpty()) {
            releaseModelFrame(*record.retired);
            record.retired.reset();
            publishModelBytes(pointCloud, analysisModel);
        }
    }

    try {
        drawModelRecord(commands, record.retired ? *record.retired : record, slot, pointCloud, analysisModel);
    } catch (const std::exception& error) {
        if (!pickMode)
            slot.message = QString::fromUtf8(error.what());
    }

    if (pickMode)
        return;
    bool pending = false;
    for (const ModelFrameResources& each : records) {
        if (each.revision != slot.revision || (object && !recordSettled(each, object.get())))
            pending = true;
    }
    slot.uploadPending = pending;
    if (pending && slot.message.isEmpty())
        window.requestUpdate();
}

void TerrainRenderer::uploadModelRecord(ModelFrameResources& record, ViewportModelSlot& slot,
                                        const PlacedModel& model, bool pointCloud, bool placed)
{
    VulkanViewport& window = *viewport;
    bool progress = false;
    const auto failed = [&record](const QString& message) {
        record.message = message;
        record.uploadPending = true;
    };
    try {
        if (!record.resident && !record.uploadPending) {
            const std::uint64_t reused = fillModelRecord(record, model, window);
            if (placed && !record.uploadPending)
                window.models.placedReusedBytes += reused;
        }
        const std::uint64_t available = window.availableGeometryBytes(textureBudget.gpuBytes);
        const std::uint64_t room = available > window.memory.geometryBytes ? available - window.memory.geometryBytes : 0;
        const bool triangles = !pointCloud && !model.pointAttributes;
        // As many steps as the frame's transfer budget pays for: at one step a
        // frame, a 20 MiB tile took 20 frames per frame slot to appear.
        const std::uint64_t paidSteps = (frameTransferBudget + geometryChunkStepBytes - 1) / geometryChunkStepBytes;
        const std::uint64_t steps = std::max<std::uint64_t>(modelMaterialsMipmapped(model) ? 8 : 1, paidSteps);
        std::uint64_t allocatedNow = 0;
        for (std::uint64_t step = 0; step < steps && !record.uploadPending; ++step) {
            std::uint64_t covered = 0;
            for (const ModelChunk& chunk : record.chunks)
                covered += std::uint64_t(chunk.vertexCount) * modelDrawVertexBytes;
            if (covered != std::uint64_t(model.vertices.size()) * modelDrawVertexBytes)
                throw std::invalid_argument("Model part size mismatch");
            ModelChunk* next = nullptr;
            for (ModelChunk& chunk : record.chunks) {
                if (!isComplete(chunk)) {
                    next = &chunk;
                    break;
                }
            }
            if (!next || frameTransferBytes >= frameTransferBudget)
                break;
            ChunkedGeometryUpload& gpu = *next->gpu;
            const std::uint64_t copiedBefore = gpu.copiedBytes;
            FrameUploadBudget budget = frameBudget();
            const std::uint64_t allocated = uploadModelChunks(
                gpu, window, model.vertices, next->firstVertex, next->vertexCount,
                room > allocatedNow ? room - allocatedNow : 0, modelBufferVertexLimit, &budget, triangles);
            storeFrameBudget(budget);
            allocatedNow += allocated;
            modelUploadedBytes += gpu.copiedBytes - copiedBefore;
            sumModelChunks(record);
            if (allocated == 0 && gpu.copiedBytes == copiedBefore)
                break;
            progress = true;
        }
    } catch (const std::exception& error) {
        failed(QString::fromUtf8(error.what()));
    } catch (...) {
        failed(QStringLiteral("Unexpected city geometry upload failure"));
    }

    if (record.uploadPending) {
        slot.message = record.message;
    } else if (slot.message.isEmpty() && !isComplete(record) && !progress
               && frameTransferBytes < frameTransferBudget) {
        slot.message = pointCloud
            ? QStringLiteral("GPU budget cannot fit the point cloud. Remove it or increase the budget.")
            : QStringLiteral("GPU budget cannot fit the model. Remove it or increase the budget.");
    }
    if (placed) {
        std::uint64_t buffers = 0;
        std::uint64_t largest = 0;
        for (const ModelChunk& chunk : record.chunks) {
            if (!chunk.gpu)
                continue;
            buffers += chunk.gpu->chunks.size();
            for (const GeometryChunk& buffer : chunk.gpu->chunks)
                largest = std::max(largest, buffer.bytes);
        }
        window.models.placedBufferCount = buffers;
        window.models.placedLargestBuffer = largest;
    }
    publishModelBytes(pointCloud, !pointCloud && !placed);
}

void TerrainRenderer::drawModelRecord(VkCommandBuffer commands, const ModelFrameResources& record,
                                      ViewportModelSlot& slot, bool pointCloud, bool analysisModel)
{
    VulkanViewport& window = *viewport;
    const PlacedModel* model = record.model.get();
    if ((analysisModel && !window.models.analysisVisible) || !model || !isComplete(record)
        || pipelines.modelMaterial == VK_NULL_HANDLE || pipelines.pipelineLayout == VK_NULL_HANDLE
        || (analysisModel && pipelines.orientedAnalysis == VK_NULL_HANDLE) || !record.texture
        || !record.textureComplete || record.texture->descriptorSet == VK_NULL_HANDLE || !model->materials
        || model->reference != window.scene.mesh.reference)
        return;
    // The shaders read sets 2 and 3, which the frame binds once the facade
    // texture is on the GPU.
    if (facadeTexture.descriptorSet == VK_NULL_HANDLE)
        return;
    const bool placed = !pointCloud && !analysisModel;
    const float heightScale = window.display.heightScale;
    const ModelMaterials& materials = *model->materials;

    std::array<float, 32> params{};
    const QMatrix4x4 matrix = window.viewProjection();
    std::memcpy(params.data(), matrix.constData(), 16 * sizeof(float));
    const QVector3D eye = window.cameraEye();
    params[16] = eye.x();
    params[17] = eye.y();
    params[18] = eye.z();
    params[19] = heightScale;

    const QSize size = window.swapChainImageSize();
    VkViewport viewportRect{0.0f, 0.0f, float(size.width()), float(size.height()), 0.0f, 1.0f};
    VkRect2D scissor{{0, 0}, {std::uint32_t(size.width()), std::uint32_t(size.height())}};
    deviceFunctions->vkCmdSetViewport(commands, 0, 1, &viewportRect);
    deviceFunctions->vkCmdSetScissor(commands, 0, 1, &scissor);
    deviceFunctions->vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines.pipelineLayout, 0,
                                             1, &record.texture->descriptorSet, 0, nullptr);
    // The sun and contact shadow maps of the frame.
    if (architecturalShadowSet != VK_NULL_HANDLE && contactShadowSet != VK_NULL_HANDLE) {
        const VkDescriptorSet shadows[2] = {architecturalShadowSet, contactShadowSet};
        deviceFunctions->vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines.pipelineLayout,
                                                 2, 2, shadows, 0, nullptr);
    }

    std::vector<ModelMaterialRange> ranges =
        orderModelRanges(*model, materials.ranges, heightScale, window.modelCameraForward());
    const bool featureTable = placed && !model->featureRecords.empty();
    const TileFeatureStyle& style = window.presentation.tileStyle;
    if (featureTable)
        ranges = tileStyledDrawOrder(*model, ranges, style);

    const ViewportSelection& selection = window.selection;
    std::optional<std::uint64_t> booleanVertex;
    if (analysisModel && selection.booleanTriangle)
        booleanVertex = *selection.booleanTriangle * 3;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> tileIntervals;
    if (placed && selection.tileTriangle && *selection.tileTriangle < model->vertices.size() / 3) {
        const std::uint64_t vertex = *selection.tileTriangle * 3;
        tileIntervals = tileSelectionGeometry(*model, tileContentOfVertex(*model, vertex), vertex).vertexRanges;
    }
    if (booleanVertex)
        ranges = splitModelRanges(ranges, {{*booleanVertex, *booleanVertex + 3}});
    else if (!tileIntervals.empty())
        ranges = splitModelRanges(ranges, tileIntervals);

    const CityJsonModelFace* surface = nullptr;
    if (placed && model->cityJson && selection.citySurface && *selection.citySurface < model->cityJson->faces.size())
        surface = &model->cityJson->faces[std::size_t(*selection.citySurface)];

    const float exposure = window.property("vantrel.daylightExposure").toFloat();
    const float renderScale = model->reference ? float(model->reference->renderScale) : 0.0f;
    VkPipeline bound = VK_NULL_HANDLE;
    for (const ModelMaterialRange& range : ranges) {
        const ModelMaterialInstance& material = materials.instances.at(range.materialIndex);
        const int flags = pickFlagBits(material.flags);
        VkPipeline pipeline = pipelines.modelMaterial;
        if (pickMode) {
            if (flags & ModelMaterialInstance::PointMaterial)
                continue;
        } else if (analysisModel) {
            pipeline = pipelines.orientedAnalysis;
        } else if (flags & ModelMaterialInstance::PointMaterial) {
            pipeline = pipelines.pointCloud;
        } else if (flags & ModelMaterialInstance::Blended) {
            pipeline = pipelines.transparentModel;
        }
        if (pipeline == VK_NULL_HANDLE)
            continue;
        if (pipeline != bound) {
            deviceFunctions->vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            bound = pipeline;
        }
        std::copy(material.baseColorFactor.begin(), material.baseColorFactor.end(), params.begin() + paramsBase);
        params[paramsFactors] = material.metallicFactor;
        params[paramsFactors + 1] = material.roughnessFactor;
        params[paramsFactors + 2] = material.alphaCutoff;
        params[paramsFactors + 3] = material.flags;
        params[paramsRegion] = material.metadataTexel[0];
        params[paramsRegion + 1] = material.metadataTexel[1];
        params[paramsRegion + 2] = exposure > 0.0f && !pickMode ? renderScale : 0.0f;
        params[paramsRegion + 3] = exposure > 0.0f ? exposure : 0.0f;

        const std::uint64_t first = range.firstVertex;
        if (surface && first >= surface->firstVertex && first - surface->firstVertex < surface->vertexCount)
            setHighlight(params.data());
        if (featureTable) {
            const QColor colour = tileTriangleStyle(*model, std::size_t(first), style).color;
            if (colour.isValid()) {
                params[paramsBase] = float(colour.redF());
                params[paramsBase + 1] = float(colour.greenF());
                params[paramsBase + 2] = float(colour.blueF());
            }
        }
        if (!tileIntervals.empty() && vertexInIntervals(first, tileIntervals))
            setHighlight(params.data());
        if (booleanVertex && first == *booleanVertex)
            setHighlight(params.data());

        if (!pickMode)
            deviceFunctions->vkCmdPushConstants(commands, pipelines.pipelineLayout,
                                                VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                                paramsBytes, params.data());
        const float pickFlags = pickMode ? float(flags | pickFlag) : -1.0f;
        const std::uint64_t drawn = drawModelRecordRange(commands, record, first, range.vertexCount, params.data(),
                                                         pickFlags);
        if (!pickMode)
            slot.drawnVertices += drawn;
    }
}

} // namespace Vantrel3D
