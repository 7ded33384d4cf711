#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/viewport/BaseImageryTextures.h"
#include "viewer3d/viewport/BuildingShadowResources.h"
#include "viewer3d/viewport/ChunkedGeometryUpload.h"
#include "viewer3d/viewport/FrameUploadBudget.h"
#include "viewer3d/viewport/GpuFrameTimer.h"
#include "viewer3d/viewport/GpuImageryTiles.h"
#include "viewer3d/viewport/ModelFrameResources.h"
#include "viewer3d/viewport/PresentationBridge.h"
#include "viewer3d/viewport/ReleaseQueue.h"
#include "viewer3d/viewport/ScreenPolyline.h"
#include "viewer3d/viewport/TerrainPacketBuffers.h"
#include "viewer3d/viewport/TerrainPassMath.h"
#include "viewer3d/viewport/TextureBudget.h"
#include "viewer3d/viewport/TilePickTarget.h"
#include "viewer3d/viewport/VulkanTexture.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QVulkanWindowRenderer>

#include <array>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QVulkanDeviceFunctions;

namespace Vantrel3D {
class VisibilityIndex;
}

namespace Vantrel3D {

class VulkanViewport;
struct PlacedModel;
struct ViewportModelSlot;

// One 16-byte screen-space line of the topology boundary overlay.
struct BoundaryLineInstance {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
};

// GPU batch of the boundary overlay: the instances last copied and those
// being staged, and the host-visible buffer they go to.
struct BoundaryBatch {
    std::vector<BoundaryLineInstance> copied;
    std::vector<BoundaryLineInstance> staging;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    // Memory size (the capacity) and the bytes the instances need.
    std::uint64_t gpuBytes = 0;
    std::uint64_t size = 0;
    // Bytes of `staging` already in the buffer.
    std::uint64_t stagedBytes = 0;
};

// The pipeline layout and the eight graphics pipelines; null when absent.
struct RendererPipelines {
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkPipeline terrain = VK_NULL_HANDLE;
    VkPipeline imageryTile = VK_NULL_HANDLE;
    VkPipeline measurement = VK_NULL_HANDLE;
    VkPipeline modelMaterial = VK_NULL_HANDLE;
    VkPipeline orientedAnalysis = VK_NULL_HANDLE;
    VkPipeline transparentModel = VK_NULL_HANDLE;
    VkPipeline pointCloud = VK_NULL_HANDLE;
    VkPipeline boundaryInstance = VK_NULL_HANDLE;
};

// Descriptor set layouts of the shared pipeline layout, in set order: the
// orthophoto, the detail imagery, the architectural shadow map with its
// uniform buffer, and the facade (or contact shadow) texture.
struct RendererSetLayouts {
    VkDescriptorSetLayout orthophoto = VK_NULL_HANDLE;
    VkDescriptorSetLayout detail = VK_NULL_HANDLE;
    VkDescriptorSetLayout architectural = VK_NULL_HANDLE;
    VkDescriptorSetLayout facade = VK_NULL_HANDLE;
};

// The renderer's side of the scene geometry upload.
struct SceneUploadState {
    VkBuffer meshBuffer = VK_NULL_HANDLE;
    VkDeviceMemory meshMemory = VK_NULL_HANDLE;
    // Mapping of the mesh memory while the resident copy runs.
    void* mapped = nullptr;
    std::uint64_t copiedBytes = 0;
    std::uint64_t totalBytes = 0;
    // The scene revision being uploaded and the one on the GPU.
    std::uint32_t uploadingRevision = 0;
    std::uint32_t uploadedRevision = 0;
    bool compactUpload = false;
    bool geometryReady = false;
    // The mesh goes up in chunk buffers instead of one resident buffer.
    bool chunked = false;
    ChunkedGeometryUpload terrainChunks;
    ChunkedGeometryUpload vectorChunks;
    // The CPU copies of a loaded scene are released once its compact upload
    // has succeeded.
    bool releaseCpuCopies = false;
    // Kept for the draw code while the scene is on the GPU.
    std::shared_ptr<VisibilityIndex> visibilityIndex;
};

// One terrain draw of the frame, replayed by the imagery overlay passes:
// the range in the mesh's vertex numbering, its morph, and where it was
// drawn from (null: the buffer bound for the terrain) at which first vertex.
struct DrawnTerrainRange {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    float morph = 0.0f;
    VkBuffer buffer = VK_NULL_HANDLE;
    std::uint64_t bufferFirst = 0;
    // False for draws outside the mesh's numbering (whole chunks).
    bool meshNumbering = true;
};

// A terrain buffer the frames no longer bind, freed when its slot comes back
// (slot -1: none).
struct RetiredTerrainBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::uint64_t bytes = 0;
    int slot = -1;
};

// The QVulkanWindowRenderer of a VulkanViewport. Qt creates it through
// VulkanViewport::createRenderer and owns it; every member runs on the GUI
// thread. A frame whose scene upload is still being written is held behind
// an upload fence polled from the event loop, never waited for.
class VANTREL_VIEWER3D_EXPORT TerrainRenderer : public QVulkanWindowRenderer {
public:
    explicit TerrainRenderer(VulkanViewport* window);
    ~TerrainRenderer() override;

    void initResources() override;
    void initSwapChainResources() override;
    void releaseSwapChainResources() override;
    void releaseResources() override;
    void startNextFrame() override;

    // True on VK_SUCCESS; otherwise the render error text is
    // "<step> failed (VkResult <n>)", also written to the Qt warning log.
    bool checkVulkanResult(VkResult result, const char* step);

    bool uploadWorkPending() const;
    // The upload fence poll: records the frame once the fence is no longer
    // VK_NOT_READY, else polls again 1 ms later.
    void pollUploadFence();
    // Run by both release operations first: ends a frame that is still open.
    void finishUploadFence();
    // The cleared frame shown while a scene upload runs.
    void presentUploadFrame();
    // Records, submits and presents an ordinary frame: slot housekeeping,
    // bounded uploads, the scene, models and overlays in one render pass, the
    // optional tile pick pass, timing, and whether another frame is needed.
    void recordFrame();

    // A SPIR-V module from a shader resource (or file); null with the render
    // error text set when it cannot be read, is not whole words or is refused.
    VkShaderModule loadShader(const char* resourcePath);
    // The shared pipeline layout and the eight pipelines; what cannot be made
    // stays null.
    void createPipelines();

    // Scene geometry upload. Begin starts the upload of the installed mesh
    // on the resident path (one mapped buffer) or the compact path (chunk
    // buffers); each step moves at most 8 MiB (resident) or 1 MiB (chunk),
    // within the frame's budget unless finishing. Reset releases every scene
    // geometry resource: during a frame through the release queue, so that
    // earlier frames still in flight keep what they read.
    void beginSceneGeometryUpload();
    void uploadSceneGeometryStep();
    void completeSceneGeometryUpload();
    void resetSceneGeometry();
    void releaseRetiredTerrainBuffer();
    // Continues the chunk channels: 0 roads and buildings, 1 terrain, 2
    // terrain packets.
    void uploadChannel(int kind);
    // The terrain packet channel (kind 2) for the current frame slot: the
    // view's selection, trim, bounded upload steps and the runtime's reports.
    void uploadPacketChannel();
    // Frees the retiring packets the slot (or never filling) releases, with
    // their bytes.
    void releasePacketSlot(int slot);
    // Scene reset: the runtime forgets every packet; resident and retiring
    // buffers are released with the current frame slot, or at once while the
    // device is idle.
    void releaseAllPackets();
    // Scene imagery: once the geometry is complete the mesh imagery goes into
    // orthophotoTexture (and a 1 x 1 white placeholder into detailTexture),
    // staged within the frame budget a step at a time; a failure becomes the
    // scene upload error and resets the scene geometry.
    void startSceneImageryUpload();
    void uploadSceneImageryStep();
    void failSceneImagery(const std::exception& error);
    // Lets go of a texture's GPU objects: with the current frame slot through
    // the release queue (frames in flight may still sample them), or at once
    // while the device is idle.
    void retireTexture(VulkanTexture& texture);
    bool residentCopyRunning() const { return sceneUpload.mapped != nullptr; }

    // Frame timing: the stages of the current frame's background work.
    void updateFrameStages(bool sceneUpload);

    void boundaryStatistics();
    void releaseBoundaryBatches();

    // Line overlays. A polyline of up to 64 points (x, y, z in render space,
    // heights unexaggerated) as screen-space segments and, when asked, point
    // markers; `counter` grows by one per draw. Nothing is drawn without the
    // measurement pipeline, without points or while a render error shows.
    void drawScreenPolyline(VkCommandBuffer commands, const float* points, std::uint32_t count, bool closed,
                            std::uint64_t& counter, bool markers);
    // Analysis lines, the measurement line and the selected point's marker.
    void drawLineOverlays(VkCommandBuffer commands);

    // Parts of a frame that their own code fills in; until then each does
    // nothing. The frame calls them in its fixed order and catches what they
    // throw as described at each call.
    // Retiring terrain packets whose slot came back or that never filled.
    virtual void releaseRetiringTerrainPackets(int slot);
    // Texture staging and retired base imagery textures of the slot.
    virtual void housekeepTextures(int slot);
    // Detail imagery tile textures of the slot.
    virtual void housekeepImageryTiles(int slot);
    // The base imagery texture, within the imagery budget.
    virtual void updateBaseImageryTexture(VkCommandBuffer commands, int slot, FrameUploadBudget& imageryBudget);
    // Imagery figures and the animating flag of the viewport.
    virtual void publishImageryDiagnostics();
    // Figures of the terrain packet buffers.
    virtual void publishPacketDiagnostics();
    // The texture preparation workers (running, most at once, the limit) and
    // the CPU bytes of texture preparation; ordinary and upload frames both
    // publish them.
    void publishTextureWorkerFigures();
    // Per-frame copies of a model slot: (false, false) placed model, (true,
    // false) point cloud, (false, true) analysis model. Never throws.
    virtual void prepareModelFrame(VkCommandBuffer commands, bool pointCloud, bool analysisModel);
    // Renders the shadow maps of the slot; the lighting set (set 2) or null.
    virtual VkDescriptorSet prepareArchitecturalShadows(VkCommandBuffer commands, int frameSlot);
    // The terrain and vector pass inside the render pass: the terrain with
    // its level-of-detail hierarchy, the imagery overlay passes over what it
    // drew, then roads and buildings.
    virtual void drawTerrainPass(VkCommandBuffer commands, int slot);
    // Draws one model slot (flags as for prepareModelFrame); pickMode set
    // draws triangle ids.
    virtual void drawModel(VkCommandBuffer commands, bool pointCloud, bool analysisModel);
    // Prepares and draws the topology boundary overlay; throws the boundary
    // deferrals when a budget is full.
    virtual void drawBoundaryOverlay(VkCommandBuffer commands, int slot);
    // Records the tile pick pass with its read-back copy: the placed model in
    // pick mode into the pick target, copied into its read-back buffer; the
    // viewport gets the read-back function. Sets `renderPassOpen` while its
    // render pass is open; failures throw (std::runtime_error).
    virtual void recordTilePickPass(VkCommandBuffer commands, int slot, bool& renderPassOpen);
    // Drops the pick target, the viewport's cached id image and any pending
    // read-back (which would read this renderer's target).
    void releaseTilePick();
    // Per-frame model copies. releaseModelFrame frees a record with its
    // retired chain (GPU parts and textures still shared with another record
    // stay); releaseModelFrames frees every record of the three lists, once
    // the device is idle, and zeroes the slots' GPU bytes.
    void releaseModelFrame(ModelFrameResources& record);
    void releaseModelFrames();
    // The records of one model slot, one per concurrent frame (flags as for
    // prepareModelFrame).
    std::vector<ModelFrameResources>& modelRecords(bool pointCloud, bool analysisModel);
    ViewportModelSlot& modelSlot(bool pointCloud, bool analysisModel);
    // The slot's GPU bytes: every record with its retired chain.
    void publishModelBytes(bool pointCloud, bool analysisModel);
    // The record a slot draws in the current frame slot: the retired
    // predecessor while one is linked, else the current record; null before
    // the first frame.
    const ModelFrameResources* drawnModelRecord(bool pointCloud, bool analysisModel) const;
    // Draws vertices [first, first + count) of a complete record, split over
    // its chunks and their buffers; `pickFlags` >= 0 pushes those flags with
    // each buffer's first model vertex (pick mode). Returns the vertices
    // drawn. The caller has bound the pipeline and pushed the other values
    // of `params` (32 floats).
    std::uint64_t drawModelRecordRange(VkCommandBuffer commands, const ModelFrameResources& record,
                                       std::uint64_t first, std::uint64_t count, float* params, float pickFlags);
    // Texture and imagery work still waiting for a later frame.
    virtual bool textureWorkOutstanding() const;

    // Owner (not owned).
    VulkanViewport* viewport = nullptr;
    // Device.
    VkDevice device = VK_NULL_HANDLE;
    QVulkanDeviceFunctions* deviceFunctions = nullptr;
    GpuFrameTimer gpuTimer;
    RendererPipelines pipelines;
    RendererSetLayouts setLayouts;
    // Where the shaders are read from; tests point it at a folder.
    QString shaderRoot = QStringLiteral(":/shaders/");
    ReleaseQueue releaseQueue;
    // Frame transfer: bytes texture transfers may move in this frame, moved
    // so far, and transfers the budget cut short.
    std::uint64_t frameTransferBudget = 0;
    std::uint64_t frameTransferBytes = 0;
    std::uint64_t frameTransferDeferrals = 0;
    bool frameParity = false;
    // Modulo 3.
    std::uint32_t frameCounter = 0;
    std::vector<BoundaryBatch> boundaryBatches;
    PresentationBridge presentationBridge;
    SceneUploadState sceneUpload;
    RetiredTerrainBuffer retiredTerrain;
    TerrainPacketBuffers packets;
    // Set while the device is idle: released geometry is freed at once.
    bool releaseGeometryNow = false;
    // Textures: one budget for all of them (declared first, so that it
    // outlives them), the scene imagery, the building facade and the detail
    // imagery.
    TextureBudget textureBudget;
    VulkanTexture orthophotoTexture;
    VulkanTexture facadeTexture;
    std::unique_ptr<VulkanTexture> detailTexture;
    // Detail imagery tiles as textures.
    GpuImageryTiles imageryTiles;
    // The viewport imagery generation detailTexture is final for.
    std::uint32_t handledImageryGeneration = 0;
    // Base imagery textures being uploaded, cached or retiring.
    BaseImageryTextures baseImagery;
    // Building shadows: the sun map over buildings and the placed model
    // (set 2 of every draw) and the model's contact map (set 3 of model
    // draws), with the sets chosen for the current frame.
    BuildingShadowResources architecturalShadow;
    BuildingShadowResources contactShadow;
    VkDescriptorSet architecturalShadowSet = VK_NULL_HANDLE;
    VkDescriptorSet contactShadowSet = VK_NULL_HANDLE;
    // The scene mesh can be drawn: it is on the GPU for the current scene
    // and no part of it is still being copied.
    bool sceneMeshDrawable() const;
    // The building part of the scene mesh into the bound depth-only pass.
    void drawBuildingShadowCasters(VkCommandBuffer commands);
    // The terrain draws of the current frame; reused every frame.
    std::vector<DrawnTerrainRange> drawnRanges;
    // Stamped on every packet a frame draws.
    std::uint64_t packetUseCounter = 0;
    // Texture coordinates of the terrain as a plane over x and z, for roofs
    // draped with the orthophoto; set by each terrain pass.
    TerrainUvPlane uvPlane;
    // Terrain colour ramp range of the mesh revision it was computed for.
    float rampMinimum = 0.0f;
    float rampRange = 0.0f;
    std::uint64_t rampMeshRevision = UINT64_MAX;
    // orthophotoTexture is being prepared and staged for the scene revision
    // being uploaded.
    bool sceneImageryPending = false;
    // Upload fence.
    VkFence uploadFence = VK_NULL_HANDLE;
    QTimer uploadFencePoll;
    bool finishingUpload = false;
    bool uploadDrainFinishedFrame = false;
    // Timing.
    QByteArray lastTimingViewKey;
    bool lastTimingViewKeyValid = false;
    QElapsedTimer cpuFrameTimer;
    // Slot housekeeping ran for the current frame.
    bool housekeepingDone = false;
    // Tile picking: the off-screen target.
    TilePickTarget tilePickTarget;
    // Imagery waits while scene geometry still streams.
    bool geometryFirst = true;
    // The facade image went to facadeTexture on this device.
    bool facadePrepared = false;
    // The tile pick pass draws triangle ids instead of colours.
    bool pickMode = false;
    // Per-frame copies of the placed model, the point cloud and the
    // analysis model: one record per concurrent frame each.
    std::vector<ModelFrameResources> modelFrames;
    std::vector<ModelFrameResources> pointCloudFrames;
    std::vector<ModelFrameResources> analysisModelFrames;
    // Vertex bytes model chunk steps have copied, over all slots.
    std::uint64_t modelUploadedBytes = 0;

    // Test hooks: when set, the first replaces the answer of
    // uploadWorkPending and the second sees (and may replace) each status the
    // upload fence poll reads.
    std::function<bool()> uploadWorkOverride;
    std::function<VkResult(VkResult)> fenceStatusHook;
    // Test hook run at the start of every scene imagery step; what it throws
    // goes the way of a failed step.
    std::function<void()> sceneImageryStepHook;
    // Test hooks of tile picking: the first records into the open pick
    // render pass after the model draw, the second runs first in the
    // read-back (and may throw).
    std::function<void(VkCommandBuffer)> tilePickDrawHook;
    std::function<void()> tilePickReadBackHook;
    // Test hook run first in the texture work of every model slot; what it
    // throws goes the way of a texture failure.
    std::function<void()> modelTextureHook;
    // Caps the boundary overlay's transfer per frame below the frame budget.
    std::uint64_t boundaryTransferLimit = UINT64_MAX;

private:
    bool sceneUploadActive() const;
    // Begins the window's default render pass over the whole swap-chain
    // image: the colour, depth 1, stencil 0, and the colour again when
    // multisampled.
    void beginWindowRenderPass(VkCommandBuffer commands, const std::array<float, 4>& colour);
    // The scene geometry is on the GPU for the current scene and its chunks
    // are still being filled.
    bool geometryStreaming() const;
    // Step 25: whether the frame asks for another one.
    bool nextFrameWanted() const;
    // Follows the texture budget's limits to the viewport's budgets; a change
    // while imagery is shown starts a new imagery generation.
    void updateTextureBudgetLimits();
    // Prepares the facade image once per device and stages it within the
    // frame's budget.
    void stageFacadeTexture();
    // Advances the detail imagery tiles within the imagery budget.
    void updateGpuImageryTiles(int slot, FrameUploadBudget& imageryBudget);
    // The frame's budget as a FrameUploadBudget; written back by
    // storeFrameBudget.
    FrameUploadBudget frameBudget() const;
    void storeFrameBudget(const FrameUploadBudget& budget);
    // Recording step of the scene upload; true when the frame went to
    // presentUploadFrame.
    bool runSceneUpload();
    // Hands a released GPU object to the release queue with its bytes, which
    // count as retired until it is freed.
    void retireGeometry(std::uint64_t bytes, std::function<void()> release);
    void publishChunkBytes();
    void abandonSceneUpload();
    void beginGpuTiming(VkCommandBuffer commands, int slot);
    void endGpuTiming(VkCommandBuffer commands, int slot);
    void addCpuSample();
    void present();
    void destroyPipelines();
    void createSetLayouts();
    void destroySetLayouts();
    void destroyUploadFence();
    // The slot's frame work on the current record: fill it, run its upload
    // steps, set the slot's message and statistics.
    void uploadModelRecord(ModelFrameResources& record, ViewportModelSlot& slot, const PlacedModel& model,
                           bool pointCloud, bool placed);
    // Draws a complete record of the slot (nothing otherwise); throws
    // std::out_of_range for a material index beyond the material list.
    void drawModelRecord(VkCommandBuffer commands, const ModelFrameResources& record, ViewportModelSlot& slot,
                         bool pointCloud, bool analysisModel);
};

} // namespace Vantrel3D
