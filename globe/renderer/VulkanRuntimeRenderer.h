#pragma once

// The Vulkan renderer of the runtime globe. Made by the window's factory,
// owned and deleted by the QVulkanWindow; every operation runs on the GUI
// thread. No GPU object exists before initResources.

#include "globe/renderer/FrameErrorLog.h"
#include "globe/renderer/FrameGeometry.h"
#include "globe/renderer/GlobePipeline.h"
#include "globe/renderer/RuntimeRenderer.h"
#include "globe/renderer/TileIntake.h"
#include "globe/renderer/TileRecords.h"
#include "globe/renderer/TileResidency.h"
#include "globe/renderer/TileSelection.h"
#include "globe/renderer/VectorCpuPages.h"
#include "globe/renderer/VectorDrape.h"
#include "globe/renderer/VectorDrapeJournal.h"
#include "globe/renderer/VectorTerrainState.h"
#include "globe/tiles/TileKey.h"

#include "vantrel.globe_export.h"

#include <QElapsedTimer>
#include <QList>
#include <QMatrix4x4>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

class QVulkanDeviceFunctions;
class QVulkanWindow;

namespace Vantrel3D::GlobeRuntime {

struct DecodedTile;
struct VectorCpuBudget;
class VectorDrawChunks;
class HttpTileSource;
class LocalTileSource;
class MarkerPlacement;

class VANTREL_GLOBE_EXPORT VulkanRuntimeRenderer : public RuntimeRenderer {
public:
    // The records of the colour and elevation caches.
    using GpuTile = ::Vantrel3D::GlobeRuntime::GpuTile;
    using ElevTile = ::Vantrel3D::GlobeRuntime::ElevTile;

    static constexpr unsigned int kTilePx = 256;
    static constexpr int kGrid = 32;
    static constexpr int kSSEGrid = TileSelection::kSSEGrid;
    static constexpr float kMaxSSE = 20.0f;
    static constexpr int kMaxZoom = TileSelection::kMaxZoom;
    static constexpr int kElevZoom = 11;
    static constexpr std::uint64_t kCacheBudget = TileResidency::kCacheBudget;
    static constexpr std::uint64_t kWorkingSetBudget = TileSelection::kWorkingSetBudget;
    static constexpr unsigned int kDescriptorSets = 800;
    static constexpr int kMaxUploadsPerFrame = 12;
    static constexpr int kElevUploadsPerFrame = 16;
    static constexpr float kAtmoShell = 0.025f;
    static constexpr std::uint64_t kElevBudget = TileResidency::kElevBudget;
    static constexpr unsigned int kElevDescriptorSets = 760;

    // A part of a vector pool block.
    struct BufferRange {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        friend bool operator==(const BufferRange&, const BufferRange&) = default;
    };

    // One host-visible memory allocation of the vector pool, mapped for its
    // whole life. Free and allocated ranges never overlap and cover it.
    struct VectorMemoryBlock {
        struct Allocation {
            std::uint64_t offset = 0;
            std::uint64_t size = 0;
            bool ok = false;
        };

        VkDeviceMemory memory = VK_NULL_HANDLE;
        void* mapped = nullptr;
        std::uint64_t size = 0;
        std::uint64_t usedBytes = 0;
        std::vector<BufferRange> freeRanges;      // in no fixed order
        std::vector<BufferRange> allocatedRanges; // in allocation order

        // First fit with alignment padding; not ok when nothing fits.
        // Throws std::invalid_argument for a zero size or alignment.
        Allocation allocateRange(std::uint64_t bytes, std::uint64_t alignment);
        // Frees the range and merges free neighbours; throws
        // std::invalid_argument when the block does not hold it.
        void releaseRange(const BufferRange& range);
    };

    // A dedicated buffer, or a range of a pool block. Copies share handles:
    // exactly one copy is destroyed.
    struct Buffer {
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        void* mapped = nullptr;
        std::uint64_t vectorBytes = 0;
        std::uint64_t sceneBytes = 0;
        bool capsules = false;
        std::shared_ptr<VectorMemoryBlock> block;
        std::uint64_t rangeOffset = 0;
        std::uint64_t rangeSize = 0;
        std::uint64_t lastUsedFrame = 0;
    };

    struct GpuUsageCounter {
        std::uint64_t bytes = 0;
        std::uint64_t count = 0;
        std::uint64_t peakBytes = 0;
        std::uint64_t peakCount = 0;
    };

    // Alignment and size of a pooled range for a memory requirement of
    // `bytes` at `alignment` on a device whose flush unit is `poolAlignment`.
    struct PooledRequest {
        std::uint64_t alignment = 1;
        std::uint64_t size = 0;
    };
    static PooledRequest pooledRangeRequest(std::uint64_t bytes, std::uint64_t alignment, std::uint64_t poolAlignment);

    // Charges `bytes` and one allocation unless the budget refuses them.
    static bool tryAdmit(GpuUsageCounter& counter, std::uint64_t bytes, std::uint64_t budgetBytes,
        std::uint64_t budgetCount);
    static void release(GpuUsageCounter& counter, std::uint64_t bytes);

    // Clears the features the renderer reads from the device before it uses
    // them (wireframe support), so tests can act as a device without them.
    static void setDeviceFeaturesHookForTesting(std::function<void(VkPhysicalDeviceFeatures&)> hook);
    // Renderers of this process between initResources and releaseResources:
    // those that hold objects of a device. GUI thread only.
    static int withDeviceResourcesForTesting();

    explicit VulkanRuntimeRenderer(QVulkanWindow* window);
    VulkanRuntimeRenderer(QVulkanWindow* window, const RuntimeOptions& options);
    ~VulkanRuntimeRenderer() override;

    VulkanRuntimeRenderer(const VulkanRuntimeRenderer&) = delete;
    VulkanRuntimeRenderer& operator=(const VulkanRuntimeRenderer&) = delete;

    // The names of the basemap table, in row order.
    static QList<QString> tileSourceNames();

    void initResources() override;
    void initSwapChainResources() override;
    void releaseSwapChainResources() override;
    void releaseResources() override;
    void startNextFrame() override;

    void adjustAtmosphere(float factor) override;
    void adjustTerrain(float factor) override;
    bool atmosphereEnabled() const override;
    void beginPan(QPointF position) override;
    const SurfaceCamera& camera() const override;
    void configureTerrain(const QString& url, int maxZoom, float exaggeration, bool lerc, bool force) override;
    std::optional<double> displayedGroundHeightAt(Vec3 point) const override;
    bool elevationAt(Vec3 point, double& heightMetres) const override;
    QString elevationError() const override;
    std::uint64_t elevationRevision() const override;
    void endPan() override;
    std::uint64_t frameCount() const override;
    FrameIntervalStats::Snapshot frameIntervals() const override;
    FrameProfile frameProfile() const override;
    GroundPick groundAt(QPointF position) const override;
    Pick identify(QPointF position) const override;
    unsigned localElevationCompleted() const override;
    QString localElevationError() const override;
    bool localElevationPending() const override;
    QString localImageryError() const override;
    bool localImageryPending() const override;
    unsigned localTilesCompleted() const override;
    std::optional<Vec3> modelAt(QPointF position) const override;
    void nextTileSource() override;
    void panTo(QPointF position, QPointF delta) override;
    void prepareOrbit(bool useModel) override;
    std::pair<double, double> rasterTerrainHeightRange() const override;
    void resetFrameIntervals() override;
    void resetTilt() override;
    std::optional<std::pair<double, double>> residentRasterTerrainHeightRange(bool withMargin) const override;
    std::uint64_t resourceGeneration() const override;
    std::uint64_t sceneAllocatedBytes() const override;
    QString sceneError() const override;
    std::uint64_t scenePeakBytes() const override;
    std::uint64_t sceneReusedBuffers() const override;
    std::uint64_t sceneTextureUploadPeak() const override;
    std::uint64_t sceneUploadPeak() const override;
    bool sceneUploadPending() const override;
    std::uint64_t sceneUploadedVertices() const override;
    unsigned sceneVerticesDrawn() const override;
    void setCamera(const SurfaceCamera& camera) override;
    void setDemOverlay(TileReader reader, std::optional<std::pair<double, double>> heightRange) override;
    void setDemStyle(bool enabled, float minimum, float maximum) override;
    void setRasterOverlay(TileReader reader) override;
    void setSceneLayers(std::vector<std::shared_ptr<const GlobeScenePayload<Vec3>>> layers) override;
    void setSunlight(bool enabled) override;
    void setTileSource(int index, bool force) override;
    void setVectorLayers(std::vector<std::shared_ptr<const GlobeVectorMesh>> layers) override;
    void setVectorVisibility(bool firstRange, bool secondRange) override;
    bool spaceBackgroundEnabled() const override;
    void stepSun(float delta) override;
    bool sunlightEnabled() const override;
    bool terrainEnabled() const override;
    float terrainExaggeration() const override;
    bool terrainLerc() const override;
    int terrainMaxZoom() const override;
    QString terrainMeshError() const override;
    QString terrainUrl() const override;
    unsigned terrainVerticesDrawn() const override;
    int tileSource() const override;
    QString tileSourceError() const override;
    void tilt(float dx, float dy) override;
    void toggleAtmosphere() override;
    void toggleLogDepth() override;
    void toggleSpaceBackground() override;
    void toggleSun() override;
    void toggleTerrain() override;
    void toggleWireframe() override;
    std::uint64_t vectorAllocatedBytes() const override;
    QString vectorBudgetStatus() const override;
    std::uint64_t vectorCacheHits() const override;
    std::uint64_t vectorChunksDrawn() const override;
    std::uint64_t vectorChunksTotal() const override;
    std::uint64_t vectorCpuBytes() const override;
    std::uint64_t vectorCpuPeakBytes() const override;
    std::uint64_t vectorCpuReusedVertices() const override;
    std::uint64_t vectorDrapedVertices() const override;
    std::uint64_t vectorEvictions() const override;
    std::uint64_t vectorGpuUploadPeak() const override;
    std::uint64_t vectorPeakAllocatedBytes() const override;
    QString vectorPreparationStatus() const override;
    std::uint64_t vectorResidentBytes() const override;
    std::uint64_t vectorReusedBuffers() const override;
    std::uint64_t vectorTerrainCertificateReuses() const override;
    std::uint64_t vectorUploadPeakVertices() const override;
    bool vectorUploadPending() const override;
    std::uint64_t vectorUploadedVertices() const override;
    unsigned vectorVerticesDrawn() const override;
    void zoom(double factor) override;
    void zoomAt(float factor, float x, float y, float width, float height) override;

    // ---- Frame recording and the tile records it draws ----

    // The text of the last exception a frame caught; empty when none.
    QString lastFrameError() const { return m_frameErrors.last(); }
    int redrawFrames() const { return m_redrawFrames; }
    double nearPlane() const { return m_nearPlane; }
    float farFactor() const { return m_farFactor; }
    const QMatrix4x4& projection() const { return m_projection; }
    const QMatrix4x4& viewProjection() const { return m_viewProjection; }
    const FrustumPlanes& frameFrustumPlanes() const { return m_frustumPlanes; }
    int selectionSize() const { return m_selectionSize; }

    // Test hooks: a call inside the tile intake step; a selection of the
    // test's own in place of the quadtree's; direct access to the tile
    // caches, substitutes, free colour sets and retired queue; a sampled
    // texture for a tile made from RGBA8 bytes (colour: sRGB, elevation:
    // Terrarium in UNORM), made ready by the next frame.
    void setIntakeHookForTesting(std::function<void()> hook) { m_intakeHookForTesting = std::move(hook); }
    void setSelectionHookForTesting(std::function<void(std::vector<TileKey>&)> hook)
    {
        m_selectionHookForTesting = std::move(hook);
    }
    GpuTile& ensureTileForTesting(TileKey key) { return ensureTile(key); }
    std::unordered_map<TileKey, GpuTile>& tilesForTesting() { return m_tiles; }
    std::unordered_map<TileKey, ElevTile>& elevTilesForTesting() { return m_elevTiles; }
    const std::unordered_map<TileKey, TileKey>& substitutesForTesting() const { return m_substitutes; }
    const std::vector<VkDescriptorSet>& freeColourSetsForTesting() const { return m_freeColourSets; }
    // While on, no renderer of the process can make its elevation fallback image.
    static void setFallbackFailureForTesting(bool fail);
    bool fallbacksMade() const { return m_fallbacksMade; }
    // Tiles the last frame drew.
    int tilesDrawn() const { return m_tilesDrawn; }
    // Colour uploads fail at image creation while set.
    static void setColourUploadFailureForTesting(bool fail);
    // Staging buffers above this size cannot be made.
    static void setStagingLimitForTesting(std::uint64_t bytes);
    const TileIntake& intakeForTesting() const { return m_intake; }
    TileIntake& intakeForTesting() { return m_intake; }
    bool uploadColorTextureForTesting(VkCommandBuffer commands, GpuTile& tile, const unsigned char* pixels,
        std::uint64_t size, unsigned width, unsigned height, bool mipmaps, unsigned* rowCursor)
    {
        return uploadColorTexture(commands, tile, pixels, size, width, height, mipmaps, false, rowCursor);
    }
    void setTileTextureForTesting(TileKey key, bool elevation, const std::vector<std::uint8_t>& rgba256);
    // Draws of a test inside the render pass, after the frame's own draws,
    // with the frame uniform bound; and the objects such draws use.
    void setDrawHookForTesting(std::function<void(VkCommandBuffer)> hook) { m_drawHookForTesting = std::move(hook); }
    struct PipelinesForTesting {
        VkPipeline overlay = VK_NULL_HANDLE;
        VkPipeline overlayCapsule = VK_NULL_HANDLE;
        VkPipeline scene = VK_NULL_HANDLE;
        VkPipeline sceneDepthOnly = VK_NULL_HANDLE;
        VkPipelineLayout tileLayout = VK_NULL_HANDLE;
        VkPipelineLayout flatLayout = VK_NULL_HANDLE;
        VkDescriptorSet fallbackColourSet = VK_NULL_HANDLE;
    };
    PipelinesForTesting pipelinesForTesting() const
    {
        return {m_overlayPipeline, m_overlayCapsulePipeline, m_scenePipeline, m_sceneDepthPipeline, m_tileLayout,
            m_flatLayout, m_fallbackColourSet};
    }
    // Graphics pipelines this renderer made of its own.
    std::uint64_t pipelinesMadeForTesting() const { return m_pipelinesMade; }

    // The one-line status the frame shows as window title.
    QString statusText() const;

    // --- Camera and navigation ------------------------------
    // Never throw; degenerate input leaves the camera unchanged. The frame
    // calls constrainCameraToTerrain(dt) and then navigationScale() once per
    // frame.

    // Screen-space pan of the target by a drag of (dx, dy) logical pixels.
    void pan(float dx, float dy);
    // The displayed ground point under a window point, when the view ray
    // meets it steeply enough and it projects back onto that point.
    std::optional<Vec3> navigationAnchor(QPointF position) const;
    // Speed factor in [1e-5, 1], smoothed in log space between calls.
    double navigationScale();
    // Raises `clearance` so that the eye stays 2 m above the displayed
    // terrain; dt is the frame time in seconds, 0 from camera operations.
    void constrainCameraToTerrain(double dt);

    // Buffers: dedicated, or pooled in the vector pool (host-visible only).
    // An empty Buffer when the vector pool's budget refuses a new block;
    // every other failure throws std::runtime_error and leaves nothing
    // allocated or charged.
    Buffer createBuffer(std::uint64_t size, std::uint32_t usage, bool hostVisible, bool pooled, bool sceneBudget);
    // Safe on an empty record; resets it to empty.
    void destroyBuffer(Buffer& buffer);

    const GpuUsageCounter& vectorGpuUsage() const { return m_vectorGpuUsage; }
    const GpuUsageCounter& sceneGpuUsage() const { return m_sceneGpuUsage; }
    std::size_t vectorBlockCount() const { return m_vectorBlocks.size(); }
    std::uint64_t poolAlignment() const { return m_poolAlignment; }

    // Why the last initResources could not make the renderer's GPU objects;
    // empty when it could. Frames then only clear and present.
    QString setupError() const { return m_setupError; }
    bool resourcesReady() const { return m_resourcesReady; }

    // Device objects, for the frame and for tests.
    VkQueryPool queryPool() const { return m_queryPool; }
    bool fillModeNonSolid() const { return m_fillModeNonSolid; }
    bool hasWireframePipelines() const { return m_tileWirePipeline != VK_NULL_HANDLE; }
    bool hasTerrainMeshPipeline() const { return m_terrainMeshPipeline != VK_NULL_HANDLE; }
    const Buffer& globeVectorBuffer() const { return m_globeVectorBuffer; }
    const HttpTileSource& colourSource() const { return *m_colourSource; }
    const HttpTileSource& elevationSource() const { return *m_elevationSource; }
    bool colourSourceStarted() const { return m_colourSourceStarted; }
    bool elevationSourceStarted() const { return m_elevationSourceStarted; }
    std::size_t freeColourSets() const { return m_freeColourSets.size(); }
    std::size_t freeElevationSets() const { return m_freeElevationSets.size(); }

protected:
    // Frame geometry the status line and later frame steps read: the
    // swap-chain height in pixels and tan of half the 45 degree field of view.
    void setFrameViewport(float heightPixels);

    const RuntimeOptions& options() const { return m_options; }
    float atmosphereFalloff() const { return m_atmosphereFalloff; }
    const std::array<float, 3>& sunDirection() const { return m_sunDirection; }
    QVulkanWindow* window() const { return m_window; }

    // Camera geometry, pure. projectToScreen gives the window
    // point of a globe point or nothing (behind the eye, empty viewport).
    static std::optional<QPointF> projectToScreen(const SurfaceCamera& camera, const Vec3& point, QSizeF size);
    // Moves only the target of `camera` so that `anchor` projects onto
    // `screen`; false (camera untouched) when the solve fails.
    static bool solveCameraForAnchor(SurfaceCamera& camera, const Vec3& anchor, QPointF screen, QSizeF size);
    // Same eye, new target `point`; false (camera untouched) outside the limits.
    static bool retargetCamera(SurfaceCamera& camera, const Vec3& point);
    // exp(speed * clamp(ln factor, -0.5, 0.5)); 1 for a factor that is not
    // finite or not positive.
    static double dampedZoomFactor(double factor, double speed);
    // Moves `clearance` toward `target`: up at once, down with a 0.25 s
    // time constant over dt seconds.
    void applyClearance(double target, double dt);
    // Camera state, for the frame and tests.
    double selectionSseLimit() const { return m_selectionSseLimit; }
    const std::optional<Vec3>& panAnchor() const { return m_panAnchor; }
    double smoothedNavigationScale() const { return m_smoothedNavigationScale; }

    VkShaderModule loadShader(const QString& fileName);
    VkPipeline createPipeline(VkShaderModule fragment, VkPipelineLayout layout, bool wireframe, bool vertexInput,
        bool uvAttribute, bool translucent, bool depthOnly, bool sceneVertex, bool capsuleInstances);
    VkPipeline createAtmoPipeline(VkShaderModule vertex, VkShaderModule fragment);
    void imageBarrier(VkCommandBuffer commands, VkImage image, std::uint32_t baseMipLevel, std::uint32_t levelCount,
        VkImageLayout oldLayout, VkImageLayout newLayout, std::uint32_t srcAccess, std::uint32_t dstAccess,
        std::uint32_t srcStage, std::uint32_t dstStage);

private:
    static QString basemapName(int index);
    void createDeviceObjects();
    void createDescriptors();
    void createPipelines();
    void destroyPipelines();
    // The surface effects a frame draws; the pipelines are swapped for
    // those of these effects, made once when first met.
    GlobeSurfaceEffects wantedSurfaceEffects() const;
    void matchSurfaceEffects();
    static constexpr std::size_t kEffectPipelines = 10;
    // The pipelines that leave out the effects that are off.
    std::array<VkPipeline*, kEffectPipelines> effectPipelines();
    void uploadGlobeVectors();
    void startSources();
    void destroyDeviceObjects();
    // Makes the pipeline from the current vertex module; fragment is destroyed after.
    VkPipeline pipelineWith(const QString& vertexFile, const QString& fragmentFile, VkPipelineLayout layout,
        bool wireframe, bool vertexInput, bool uvAttribute, bool translucent, bool depthOnly, bool sceneVertex,
        bool capsuleInstances);
    Buffer createPooledBuffer(VkBuffer vkBuffer, const VkMemoryRequirements& needs, bool hostVisible);
    using PipelineParts = GlobePipelineParts;
    VkPipeline buildPipeline(const PipelineParts& parts, const char* failure);
    void updateSun();
    // redrawFrames = frames; optionally the title; then asks for a frame.
    void redraw(int frames, bool title);
    // The three closing steps of a camera change: terrain constraint,
    // redrawFrames = 6, requestUpdate.
    void finishCameraChange();
    // Elevation request; does nothing until the tile requests land.
    void requestElev(const TileKey& key);
    // Elevation from the web Terrarium source: heights clamped to [0, 8849].
    bool webTerrariumElevation() const;
    QSizeF windowSize() const;
    // ---- Frame recording ----
    void recordFrame(VkCommandBuffer commands, int slot);
    void recordTiming(bool beforeFrame);
    void readGpuTimestamps(VkCommandBuffer commands, int slot);
    void placeCamera(const QSize& size);
    void selectFrameTiles(std::vector<TileKey>& selection);
    void beginRenderPass(VkCommandBuffer commands, const QSize& size);
    void drawBackground(VkCommandBuffer commands, const QSize& size);
    void writeFrameUniform(VkCommandBuffer commands, int slot);
    void drawTiles(VkCommandBuffer commands, const std::vector<TileKey>& selection);
    void logTerrainStatus(const TileKey& key, GpuTile& tile, double sse, double dist);
    void drawGlobeVectors(VkCommandBuffer commands);
    void present();
    void writeStatistics();
    bool workPending() const;
    void requestNextFrame();
    void pushMeshConstants(VkCommandBuffer commands, const Vec3& origin, float heightScale);
    // Steps still to be built, called in frame order; each does nothing
    // until it is built.
    void updateTerrainMesh(VkCommandBuffer commands);
    void updateSceneLayers(VkCommandBuffer commands);
    void intakeTiles(VkCommandBuffer commands);
    void requestTex(GpuTile& tile, const TileKey& key);
    bool blankBasemap() const;
    // Uploads: true when a texture was made. A staging buffer that cannot
    // be made throws; the intake keeps the tile for a later frame.
    bool uploadDecoded(VkCommandBuffer commands, DecodedTile& decoded);
    bool uploadColorTexture(VkCommandBuffer commands, GpuTile& tile, const unsigned char* pixels, std::uint64_t size,
        unsigned width, unsigned height, bool mipmaps, bool sceneBudget, unsigned* rowCursor);
    bool uploadColorTexture(VkCommandBuffer commands, GpuTile& tile, const std::vector<std::uint8_t>& pixels,
        unsigned width, unsigned height, bool mipmaps, bool sceneBudget);
    bool uploadElev(VkCommandBuffer commands, DecodedTile& decoded);
    // Handles of a tile whose texture was retired or never made; state 1.
    static void clearTexture(GpuTile& tile);
    Buffer makeStaging(std::uint64_t bytes, bool sceneBudget);
    void retireStaging(Buffer& staging);
    void hostWriteBarrier(VkCommandBuffer commands);
    void requestRasterOverlays(const std::vector<TileKey>& selection);
    void updateVectorLayers(const std::vector<TileKey>& selection);
    void drawTerrainMesh(VkCommandBuffer commands);
    void drawScenes(VkCommandBuffer commands, bool depthOnly);
    void drawVectorOverlays(VkCommandBuffer commands, MarkerPlacement& markers);
    // Tile selection and residency.
    TileSelection tileSelection();
    TileSelection::View selectionView() const;
    GpuTile& ensureTile(TileKey key);
    bool culled(const GpuTile& tile) const;
    void selectTiles(TileKey key, TileKey substitute, bool haveSubstitute, std::vector<TileKey>& selection);
    void selectWithinBudget(std::vector<TileKey>& selection);
    void evictToBudget();
    void evictElevToBudget();
    void flushRetired();
    bool retiredWaiting() const;
    // Retires every texture of `tiles` and empties it.
    void retireTerrainTextures(std::vector<GpuTile>& tiles);
    void retireTexture(VkImage image, VkDeviceMemory memory, std::uint64_t sceneBytes, VkImageView view,
        VkDescriptorSet set, bool elevation);
    void ensureFallbacks(VkCommandBuffer commands);
    void destroyTileObjects();
    void pushTileConstants(VkCommandBuffer commands, VkPipelineLayout layout, const GpuTile& tile, float heightScale,
        const float elevOffset[2], float elevScale, int quadrant) const;
    void recordTestTextures(VkCommandBuffer commands);
    struct FallbackImage;
    // A 2D RGBA8 image with memory and view, all null on failure: device-local
    // for transfers, or linear and host-written.
    FallbackImage createTileImage(VkFormat format, std::uint32_t size, bool linearHostImage);
    void destroyTileImage(FallbackImage& image);
    void writeImageSet(VkDescriptorSet set, VkImageView view, VkSampler sampler);

    // frame state
    QElapsedTimer m_cameraTimer;
    SurfaceCameraPose m_pose;
    Vec3 m_eye;
    double m_nearPlane = 0.0;
    FrustumPlanes m_frustumPlanes{};
    int m_colourRequestsThisFrame = 0;
    int m_elevationRequestsThisFrame = 0;
    std::uint64_t m_vectorUploadsThisFrame = 0;
    std::uint64_t m_vectorUploadPeak = 0;
    int m_colourTakenThisFrame = 0;
    int m_elevationTakenThisFrame = 0;
    bool m_vectorPending = false;
    std::uint64_t m_chunksDrawn = 0;
    std::uint64_t m_chunksTotal = 0;
    std::uint64_t m_residentBytes = 0;
    unsigned m_terrainVerticesDrawn = 0;
    unsigned m_vectorVerticesDrawn = 0;
    unsigned m_sceneVerticesDrawn = 0;
    bool m_renderPassOpen = false;
    bool m_presented = false;
    FrameErrorLog m_frameErrors;
    std::function<void()> m_intakeHookForTesting;
    std::function<void(std::vector<TileKey>&)> m_selectionHookForTesting;
    std::function<void(VkCommandBuffer)> m_drawHookForTesting;

    // tile caches and fallbacks
    std::unordered_map<TileKey, GpuTile> m_tiles;
    std::unordered_map<TileKey, ElevTile> m_elevTiles;
    std::unordered_map<TileKey, TileKey> m_substitutes;
    struct FallbackImage {
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
    };
    FallbackImage m_fallbackColour;
    FallbackImage m_fallbackElevation;
    bool m_fallbacksMade = false;
    bool m_fallbackFailed = false; // logged once until fallbacks are made
    int m_tilesDrawn = 0;
    std::uint64_t m_elevationRevision = 0;
    struct TestTexture {
        TileKey key;
        bool elevation = false;
        FallbackImage image;
    };
    std::vector<TestTexture> m_testTextures; // made, waiting for the frame's layout change

    // window
    QVulkanWindow* m_window = nullptr;
    QVulkanDeviceFunctions* m_deviceFunctions = nullptr;
    VkDevice m_device = VK_NULL_HANDLE;

    // options (terrainMaxZoom clamped in the copy)
    RuntimeOptions m_options;

    // switches
    bool m_terrainEnabled = true;
    float m_exaggeration = 1.8f;
    bool m_atmosphereEnabled = true;
    bool m_logDepth = true;
    bool m_wireframe = false;
    bool m_fillModeNonSolid = false;
    bool m_sunAnimating = false;
    float m_sunSpeed = 0.15f;
    double m_sunAngle = 0.34;
    std::array<float, 3> m_sunDirection{};
    QElapsedTimer m_sunTimer;
    float m_atmosphereFalloff = 8.0f;
    int m_redrawFrames = 6;
    int m_basemap = 0;

    // local sources, made by initResources
    std::unique_ptr<LocalTileSource> m_localImagerySource;
    std::unique_ptr<LocalTileSource> m_localElevationSource;
    std::unique_ptr<LocalTileSource> m_demOverlaySource;
    std::unique_ptr<LocalTileSource> m_rasterOverlaySource;

    // HTTP sources: constructed here, started by initResources
    std::unique_ptr<HttpTileSource> m_colourSource;
    std::unique_ptr<HttpTileSource> m_elevationSource;
    bool m_colourSourceStarted = false;
    bool m_elevationSourceStarted = false;

    // GPU objects
    bool m_resourcesCreated = false;
    bool m_resourcesReady = false;
    QString m_setupError;
    std::uint32_t m_mipLevels = 0;
    VkQueryPool m_queryPool = VK_NULL_HANDLE;
    std::uint32_t m_timestampValidBits = 0;
    float m_timestampPeriod = 0.0f;
    std::vector<std::uint64_t> m_slotEpochs;
    VkSampler m_linearSampler = VK_NULL_HANDLE;
    VkSampler m_nearestSampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_colourSetLayout = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_elevationSetLayout = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_frameSetLayout = VK_NULL_HANDLE;
    VkDescriptorPool m_descriptorPool = VK_NULL_HANDLE;
    std::vector<VkDescriptorSet> m_freeColourSets;
    std::vector<VkDescriptorSet> m_freeElevationSets;
    VkDescriptorSet m_fallbackColourSet = VK_NULL_HANDLE;
    VkDescriptorSet m_fallbackElevationSet = VK_NULL_HANDLE;
    std::vector<Buffer> m_frameBuffers;
    std::vector<VkDescriptorSet> m_frameSets;
    VkPipelineLayout m_tileLayout = VK_NULL_HANDLE;
    VkPipelineLayout m_flatLayout = VK_NULL_HANDLE;
    VkPipelineLayout m_atmoLayout = VK_NULL_HANDLE;
    VkShaderModule m_vertexModule = VK_NULL_HANDLE;
    VkPipeline m_tilePipeline = VK_NULL_HANDLE;
    VkPipeline m_flatPipeline = VK_NULL_HANDLE;
    VkPipeline m_tileWirePipeline = VK_NULL_HANDLE;
    VkPipeline m_flatWirePipeline = VK_NULL_HANDLE;
    VkPipeline m_atmoPipeline = VK_NULL_HANDLE;
    VkPipeline m_vectorPipeline = VK_NULL_HANDLE;
    VkPipeline m_overlayPipeline = VK_NULL_HANDLE;
    VkPipeline m_overlayCapsulePipeline = VK_NULL_HANDLE;
    VkPipeline m_terrainMeshPipeline = VK_NULL_HANDLE;
    VkPipeline m_scenePipeline = VK_NULL_HANDLE;
    VkPipeline m_sceneDepthPipeline = VK_NULL_HANDLE;
    GlobeSurfaceEffects m_surfaceEffects; // those the pipelines were made with
    // The effect pipelines of the other effects met, by effects, for a
    // switch back: a driver may keep memory for every pipeline it made
    // (lavapipe does), so a switch never makes them again.
    std::array<std::array<VkPipeline, kEffectPipelines>, 8> m_keptPipelines{};
    std::uint64_t m_pipelinesMade = 0;
    Buffer m_globeVectorBuffer;

    // GPU memory
    std::vector<std::shared_ptr<VectorMemoryBlock>> m_vectorBlocks;
    std::uint64_t m_poolAlignment = 1;
    GpuUsageCounter m_vectorGpuUsage;
    GpuUsageCounter m_sceneGpuUsage;

    // decoded tile intake: overlay caches and tiles deferred to the next frame
    TileIntake m_intake;
    QString m_uploadError; // a staging buffer could not be made; cleared by the next upload

    // camera
    SurfaceCamera m_camera;
    std::optional<Vec3> m_panAnchor;
    double m_smoothedNavigationScale = -1.0;
    QElapsedTimer m_navigationTimer;

    // frame state
    std::uint64_t m_frameCount = 0;
    std::uint64_t m_resourceGeneration = 0;
    std::unique_ptr<FrameIntervalStats> m_frameIntervals;
    std::unique_ptr<FrameIntervalStats> m_intervals;
    std::unique_ptr<FrameIntervalStats> m_cpu;
    std::unique_ptr<FrameIntervalStats> m_idle;
    std::unique_ptr<FrameIntervalStats> m_gpu;
    QElapsedTimer m_frameIntervalTimer;
    std::uint64_t m_timingEpoch = 0;
    double m_previousCpuMs = 0.0;
    bool m_frameRequested = false;
    bool m_gpuTimestamps = false;
    float m_viewportHeight = 1.0f;
    float m_tanHalfFov = 1.0f;
    double m_selectionSseLimit = 20.0;
    float m_farFactor = 12.0f;
    QMatrix4x4 m_projection;
    QMatrix4x4 m_viewProjection;
    QElapsedTimer m_statusTimer;
    int m_selectionSize = 0;
    std::uint64_t m_colourTilesCached = 0;

    // Vector pages, draw chunks and the vector GPU cache; the residency and
    // layer update steps fill the lists.
public:
    using VectorVertex = GlobeRenderVertex<GlobeVectorVertexTag>;

    // Corner `corner` of a segment's capsule: endpoint A for the kinds 5 and
    // -5, B for 6 and -6, carrying the corner's kind. Throws
    // std::out_of_range "Capsule corner" from 6 on.
    static VectorVertex capsuleCorner(const SegmentRecord& segment, std::uint64_t corner);

    // One vector layer's pages and their GPU buffers, with the terrain they
    // were draped against and the journal that certifies it.
    struct OverlayStorage {
        static constexpr std::uint64_t noOverlay = ~std::uint64_t(0);
        struct Adoption {
            std::uint64_t overlay = noOverlay;
            std::uint64_t buffer = 0;
        };
        VectorTerrainState terrain;
        std::unique_ptr<VectorDrapeJournal> journal;
        bool cold = false;
        std::vector<Adoption> adoptions;
        VectorCpuPages pages;
        std::vector<bool> wantedPages;
        std::vector<Buffer> buffers;
        // One per page (shorter lists and null entries certify nothing): the
        // tiles each page was draped on, so a terrain change keeps the pages
        // whose tiles stayed.
        std::vector<std::shared_ptr<VectorDrapeJournal>> pageJournals;
    };

    // A GPU resource that frames in flight may still read; any handle may
    // be null.
    struct RetiredResource {
        Buffer buffer;
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        std::uint64_t sceneBytes = 0;
        VkImageView imageView = VK_NULL_HANDLE;
        VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
        bool elevation = false;
        std::uint64_t retiredFrame = 0;
    };
    const std::deque<RetiredResource>& retiredForTesting() const { return m_retired; }

    // ---- Vector overlay residency ----
    // Vertices uploaded to vector buffers per frame, over all overlays.
    static constexpr std::uint64_t kVectorFrameUploadVertices = 32766;

    // Makes the wanted pages of `storage` resident within the frame's upload
    // allowance and the vector GPU budget, and returns them in the order
    // wanted. Unless `noAdoption`, a missing page first looks for an equal
    // resident page of the same layer to take over. Sets (never clears)
    // `deferred` when a wanted page stays without buffer for now. Throws
    // std::runtime_error when the budget is full with nothing to free or a
    // flush fails, std::logic_error for a capsule page that changed form;
    // pages made resident before a throw stay resident.
    std::vector<std::uint64_t> prepareOverlayResidency(OverlayStorage& storage, const GlobeVectorMesh& mesh,
        const VectorDrawChunks* chunks, bool noAdoption, bool& deferred);
    // Hands every live buffer of `storage` to the retirement queue and
    // resets it to an empty record.
    void retireOverlay(OverlayStorage& storage);
    // Whether resident overlay `index` is cold and would be seen now.
    bool coldOverlayVisible(std::uint64_t index) const;

private:
    // Pages of a `pageCount`-page overlay of `mesh` wanted in this view.
    std::vector<std::uint64_t> wantedOverlayPages(
        std::size_t pageCount, const GlobeVectorMesh& mesh, const VectorDrawChunks* chunks) const;
    // Records and pins the first resident buffer equal to page `page`.
    void findOverlayAdoption(OverlayStorage& storage, const GlobeVectorMesh& mesh, std::uint64_t page);
    // Whether the retirement queue will give vector pool memory back.
    bool vectorMemoryReturning() const;
    void pushOverlayConstants(VkCommandBuffer commands, const GlobeVectorMesh& mesh, int pass, const QSize& size);
    void clearOverlayDepth(VkCommandBuffer commands, const QSize& size);
    // Draws page `page` whole when it is resident; the vertices drawn.
    std::uint64_t drawOverlayPage(VkCommandBuffer commands, const OverlayStorage& storage, std::uint64_t page);
    // Draws vertices [first, first + count) of page row `page` (offsets within
    // the page) when the page is resident; the vertices drawn.
    std::uint64_t drawOverlayPiece(VkCommandBuffer commands, const OverlayStorage& storage, std::size_t page,
        std::uint64_t first, std::uint64_t count);
    // Draws the overlay's vertex range [first, first + count), cut at its
    // pages; the vertices drawn.
    std::uint64_t drawOverlayRange(
        VkCommandBuffer commands, const OverlayStorage& storage, std::uint64_t first, std::uint64_t count);
    // Places the mesh's labels and symbols where their footprints fit and
    // draws those; the vertices drawn.
    std::uint64_t drawOverlayMarkers(VkCommandBuffer commands, const OverlayStorage& storage,
        const GlobeVectorMesh& mesh, MarkerPlacement& markers, const QSize& size);

    std::uint64_t m_vectorUploadedVertices = 0;
    std::uint64_t m_vectorCacheHits = 0;

private:
    friend struct VulkanRuntimeRendererVectorAccess;

    static std::shared_ptr<VectorCpuBudget> makeVectorCpuBudget();
    // Evicts the least recently used vector buffer that is neither visible
    // nor pinned; false when there is none.
    bool evictVectorCache();
    // The chunks of `chunks` visible in the frame's view of `mesh`.
    std::vector<std::uint64_t> visibleVectorChunks(const VectorDrawChunks& chunks, const GlobeVectorMesh& mesh) const;
    // Destroys every vector buffer and retired resource at once; the device
    // is idle.
    void releaseVectorCache();
    // Destroys a retired resource's objects and gives back its scene bytes;
    // its descriptor set is left to the caller.
    void destroyRetired(RetiredResource& retired);
    // Releases the front of the retirement queue, returning its set.
    void releaseOldestRetired();

    std::vector<std::shared_ptr<const GlobeVectorMesh>> m_vectorLayers;
    std::vector<OverlayStorage> m_overlays;
    std::vector<std::shared_ptr<const GlobeVectorMesh>> m_overlayMeshes;
    std::vector<std::shared_ptr<VectorDrawChunks>> m_overlayChunks;
    std::vector<OverlayStorage> m_layerRecords;
    std::vector<std::shared_ptr<VectorDrawChunks>> m_layerChunks;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_pinnedOverlayBuffers;
    std::shared_ptr<VectorCpuBudget> m_vectorCpuBudget = makeVectorCpuBudget();
    std::deque<RetiredResource> m_retired;
    std::uint64_t m_vectorEvictions = 0;

    // ---- Terrain configuration, elevation queries and the terrain mesh ----
public:
    // The URL the elevation source is given: a LERC server without
    // placeholders gets the tile path appended once.
    static QString elevationUrl(const QString& url, bool lerc);
    // Raised by terrain changes so that the vector layers are draped again;
    // the vector layer update clears it.
    bool vectorDirty() const { return m_vectorDirty; }
    const std::shared_ptr<const GlobeSceneMesh>& currentTerrainMesh() const { return m_currentTerrainMesh; }
    std::size_t terrainTextureCount() const { return m_terrainTextures.size(); }
    VkBuffer terrainVertexBuffer() const { return m_terrainVertexBuffer.buffer; }

private:
    // Step 4 of a terrain reconfiguration: every cache keyed by the old
    // source or zoom goes.
    void resetElevationCaches(int zoom);
    void finishTerrainChange(int frames, bool title);
    // Checks, uploads and swaps in a provider's mesh; throws the texts the
    // host sees as terrainMeshError.
    void installTerrainMesh(VkCommandBuffer commands, const std::shared_ptr<const GlobeSceneMesh>& mesh);
    Buffer createTerrainVertexBuffer(const GlobeSceneMesh& mesh);
    // Destroys the installed mesh at once; the device is idle.
    void releaseTerrainMesh();

    bool m_vectorDirty = false;
    std::shared_ptr<const GlobeSceneMesh> m_currentTerrainMesh;
    Buffer m_terrainVertexBuffer;
    std::vector<GpuTile> m_terrainTextures;
    QString m_terrainMeshError;
    // ---- Vector layer update and its statistics ----
public:
    // The prepare-attempt counters, in the order the preparation status
    // lists them: vertices of layers that found no resident overlay to
    // reuse, one that was cold, one without journal, one that changed.
    struct VectorPrepareAttempts {
        std::uint64_t fresh = 0;
        std::uint64_t cold = 0;
        std::uint64_t noJournal = 0;
        std::uint64_t changed = 0;
    };

private:
    // The drape's view of this frame's terrain. `drapeTiles` receives the
    // frame's keys present in the colour cache; the drape reads it by
    // reference, so it must outlive the result.
    VectorDrape::Terrain vectorDrapeTerrain(
        const std::vector<TileKey>& frameTiles, std::unordered_map<TileKey, VectorDrapeTile>& drapeTiles) const;
    VectorDrapeTile drapeTileOf(TileKey key, const GpuTile& tile) const;
    // A drape tile built from its key over the deepest ready elevation tile
    // at or above it; nothing when there is none.
    std::optional<VectorDrapeTile> directDrapeTile(TileKey key) const;

    // This frame's terrain as the layer update sees it. Neither copied nor
    // moved: the drape reads `drapeTiles` by reference.
    struct VectorFrameTerrain {
        VectorFrameTerrain(const VulkanRuntimeRenderer& renderer, const std::vector<TileKey>& frameTiles);
        VectorFrameTerrain(const VectorFrameTerrain&) = delete;
        VectorFrameTerrain& operator=(const VectorFrameTerrain&) = delete;

        const std::vector<TileKey>& frameTiles;
        VectorTerrainState state;
        std::unordered_map<TileKey, VectorDrapeTile> drapeTiles;
        VectorDrape::Terrain terrain;
    };
    // Whether `journal` certifies a layer on this frame's terrain.
    bool vectorJournalVerifies(const VectorDrapeJournal* journal, const VectorFrameTerrain& frame) const;
    // Whether what `overlay` holds can stand for geometry draped on `now`:
    // it was draped on the same terrain, or with the same switch and
    // exaggeration and its sealed journal verifies (`certified`).
    bool vectorTerrainServes(const OverlayStorage& overlay, const VectorTerrainState& now,
        const VectorFrameTerrain& frame, bool& certified) const;
    // Whether page `page` of `overlay` was draped on tiles that rebuild to
    // equal records now, under the current switch and exaggeration.
    bool vectorPageCertified(const OverlayStorage& overlay, std::size_t page, const VectorFrameTerrain& frame) const;
    // Whether every page of a record being prepared, the one being filled
    // too, was draped on tiles that rebuild to equal records now.
    bool vectorPrefixCertified(const OverlayStorage& record, const VectorFrameTerrain& frame) const;
    // Whether every page of a warm `overlay` is certified so.
    bool vectorPagesCertified(const OverlayStorage& overlay, const VectorFrameTerrain& frame) const;
    // Frees the pages and buffers of resident overlays none of whose chunks
    // is on screen.
    void coolHiddenVectorOverlays();
    void restartVectorPreparation(const VectorFrameTerrain& frame, std::uint64_t signature);
    // Retires resident overlays that no listed layer will replace or keep.
    void retireStaleVectorOverlays();
    // Drapes and hands over layers within this call's slice; returns the
    // vertex steps taken. Throws what the steps and the hand-over throw.
    std::uint64_t prepareVectorLayers(const VectorFrameTerrain& frame);
    // Takes a resident overlay of the same content whose terrain still
    // serves as layer `buildLayer`'s; counts the attempt otherwise.
    bool reuseVectorOverlayWhole(const std::shared_ptr<const GlobeVectorMesh>& mesh, const VectorFrameTerrain& frame);
    // Appends an equal page of a resident overlay for page row `row`.
    void reuseVectorPage(OverlayStorage& record, const GlobeVectorMesh& mesh, std::size_t row,
        VectorDrapeJournal*& journal, const VectorFrameTerrain& frame);
    // Hands the finished layer `buildLayer` to the residency and swaps it in;
    // false when its buffers must wait for a later frame.
    bool handOverVectorLayer();
    // Uploads the filled pages of a layer still being draped within the
    // frame's allowance, so that its hand-over finds them resident.
    void uploadFilledVectorPages(OverlayStorage& record, const GlobeVectorMesh& mesh);
    // Moves the buffers `storage` adopts out of the resident overlays.
    void carryOutVectorAdoptions(OverlayStorage& storage);
    // The end of a generation whose layers are all prepared; false when it
    // must be tried again next frame.
    bool finishVectorGeneration();
    void abandonVectorPreparation(const char* context, const std::exception& error);

public:
    // The same published mesh, or another publication of the same layer
    // (equal non-empty ids).
    static bool sameVectorLayer(const GlobeVectorMesh& a, const GlobeVectorMesh& b);
    // Whether a listed layer keeps an overlay of `overlay`: the same layer,
    // or equal non-empty group texts and equal parent texts, for the latter
    // only from a partial layer when `partialOnly`.
    static bool vectorLayerKeeps(const GlobeVectorMesh& layer, const GlobeVectorMesh& overlay, bool partialOnly);

private:
    bool m_vectorBuilding = false;
    bool m_anyVisibleLayer = false;
    std::uint64_t m_buildLayer = 0;
    std::uint64_t m_buildVertex = 0;
    std::uint64_t m_vectorTerrainSignature = 0;
    QString m_vectorBudgetStatus;
    std::uint64_t m_vectorReusedBuffers = 0;
    std::uint64_t m_vectorCpuReusedVertices = 0;
    std::uint64_t m_vectorDrapedVertices = 0;
    std::uint64_t m_vectorUploadPeakVertices = 0;
    std::uint64_t m_vectorTerrainCertificateReuses = 0;
    std::uint64_t m_vectorDirtyRestarts = 0;
    std::uint64_t m_vectorTerrainRestarts = 0;
    std::uint64_t m_vectorPrefixResumes = 0;
    VectorPrepareAttempts m_vectorPrepareAttempts;
    // The terrain of the last restart, and whether a generation kept work
    // across a camera move that its certificates could not vouch for: the
    // next idle frame then starts one more generation, which keeps every
    // page that still fits and drapes the rest again.
    VectorTerrainState m_vectorRestartTerrain;
    bool m_vectorCatchUp = false;
    // Set by tests that install resident overlays by hand: the frame's layer
    // update then leaves them alone.
    bool m_vectorUpdateHeldForTesting = false;

    // ---- Scene layers and picking ----
public:
    using ScenePayloadPointer = std::shared_ptr<const GlobeScenePayload<Vec3>>;

    // Vertices of all requested scene payloads together, and copied per frame.
    static constexpr std::uint64_t kSceneVertexBudget = 2000000;
    static constexpr std::uint64_t kSceneFrameVertices = 32766;

    // One payload's GPU copy; copies share the payload and the handles.
    struct SceneGpu {
        ScenePayloadPointer payload;
        Buffer vertexBuffer;
        GpuTile texture;
        std::uint64_t uploadedVertices = 0;
        unsigned textureRowsUploaded = 0;
    };

    // Where a view ray meets the height field; point and distance in metres.
    struct TerrainRayHit {
        int status = GroundPick::Miss;
        std::array<double, 3> point{};
        double distance = 0.0;
        std::uint64_t samples = 0;
    };
    using HeightSource = std::function<std::optional<double>(const Vec3&)>;
    // Marches the ray from `origin` (metres) along `direction` between the
    // shells R + minHeight and R + maxHeight in `step` metre steps, then
    // bisects to 1 cm; statuses as GroundPick's.
    static TerrainRayHit marchTerrainRay(const std::array<double, 3>& origin, const std::array<double, 3>& direction,
        double radius, double minHeight, double maxHeight, const HeightSource& height, double step,
        std::uint64_t maxSamples);

private:
    friend struct VulkanRuntimeRendererSceneAccess;

    void discardSceneBack();
    void retireScenes(std::vector<SceneGpu>& scenes);
    void restartScenes();
    // False when the upload stops for this frame.
    bool uploadScene(VkCommandBuffer commands, SceneGpu& scene, std::uint64_t& copied, bool& textureStep);
    void commitScenes();
    // Drops every scene copy when the device objects go; the list is
    // uploaded again by the next frame.
    void releaseScenes();
    // Unit view ray through a window point, from the camera pose.
    Vec3 viewRay(QPointF position) const;
    // Framebuffer point of an overlay vertex in the last frame's view, or
    // nothing beyond the horizon or outside the depth range.
    std::optional<QPointF> projectOverlayVertex(
        const GlobeVectorMesh& mesh, const VectorVertex& vertex, const QMatrix4x4& matrix, QSize framebuffer) const;
    // Whether feature record `record` of resident overlay `overlay` is drawn
    // at framebuffer point `c`.
    bool featureHit(std::size_t overlay, const GlobeVectorMesh::FeatureRecord& record, QPointF c,
        const QMatrix4x4& matrix, QSize framebuffer, double pixelRatio) const;

    std::vector<ScenePayloadPointer> m_requestedScenes;
    std::vector<SceneGpu> m_frontScenes;
    std::vector<SceneGpu> m_backScenes;
    std::vector<std::int32_t> m_backSources;
    bool m_scenesDirty = false;
    bool m_sceneBackPending = false;
    QString m_sceneError;
    std::uint64_t m_sceneUploadPeak = 0;
    std::uint64_t m_sceneTextureUploadPeak = 0;
    std::uint64_t m_sceneUploadedVertices = 0;
    std::uint64_t m_sceneReusedBuffers = 0;
};


// The default factory of RuntimeWindow.
VANTREL_GLOBE_EXPORT RuntimeRenderer* createRuntimeRenderer(QVulkanWindow* window, const RuntimeOptions& options);

// VulkanRuntimeRenderer::tileSourceNames().
VANTREL_GLOBE_EXPORT QList<QString> runtimeTileSourceNames();

} // namespace Vantrel3D::GlobeRuntime
