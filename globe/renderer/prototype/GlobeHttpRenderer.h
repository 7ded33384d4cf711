#pragma once

// The prototype globe's Vulkan renderer, made by GlobeHttpWindow: the
// options, the camera with its operations, the visual switches, the local and
// HTTP tile sources, the tile caches, the status line and the presentation
// hooks. GUI thread only.

#include "globe/tiles/Vec3.h"
#include "globe/renderer/FrameGeometry.h"
#include "globe/renderer/GlobeDeviceImages.h"
#include "globe/renderer/TileRecords.h"
#include "globe/renderer/prototype/GlobeOptions.h"
#include "globe/renderer/prototype/SurfaceCamera.h"
#include "globe/tiles/DecodedTile.h"
#include "vantrel.globe_export.h"

#include <QElapsedTimer>
#include <QMatrix4x4>
#include <QString>
#include <QVulkanWindowRenderer>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class HttpTileSource;
class LocalTileSource;
class QVulkanDeviceFunctions;

class VANTREL_GLOBE_EXPORT GlobeHttpRenderer : public QVulkanWindowRenderer {
public:
    static constexpr unsigned int kTilePx = 256;
    static constexpr int kGrid = 32;
    static constexpr int kSSEGrid = 16;
    static constexpr float kMaxSSE = 20.0f;
    static constexpr int kMaxZoom = 18;
    static constexpr int kElevZoom = 11;
    static constexpr std::uint64_t kCacheBudget = 700;
    static constexpr std::uint64_t kWorkingSetBudget = 600;
    static constexpr unsigned int kDescriptorSets = 800;
    static constexpr std::uint64_t kElevBudget = 160;
    static constexpr unsigned int kElevDescriptorSets = 260;
    static constexpr int kMaxUploadsPerFrame = 12;
    static constexpr int kElevUploadsPerFrame = 16;
    static constexpr float kAtmoShell = 0.025f;

    // Tile records are the runtime's; this renderer leaves the colour tiles'
    // textureBytes, and the elevation tiles' revision and height range, unset.
    using GpuTile = Vantrel3D::GlobeRuntime::GpuTile;
    using ElevTile = Vantrel3D::GlobeRuntime::ElevTile;
    struct Buffer {
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        void* mapped = nullptr; // null unless host-visible
    };
    // A step of making a host-visible buffer: the one that failed, or the
    // one a test makes fail (the flush only for the terrain mesh's vertices).
    enum class BufferStep { None, Creation, Mapping, Flush };

    GlobeHttpRenderer(QVulkanWindow* window, const GlobeOptions& options);
    explicit GlobeHttpRenderer(QVulkanWindow* window);
    // The local sources join their worker threads.
    ~GlobeHttpRenderer() override;

    void initResources() override;
    void initSwapChainResources() override;
    void releaseSwapChainResources() override;
    void releaseResources() override;
    void startNextFrame() override;

    const SurfaceCamera& camera() const { return m_camera; }
    void setCamera(const SurfaceCamera& camera);
    // Frames recorded since initResources.
    std::uint64_t frameCount() const { return m_frameCount; }
    // "GlobeHttp [basemap]  |  z~..."; also the window title after each frame
    // and switch.
    QString statusText() const;

    // Visual switches
    void toggleLogDepth();
    void toggleAtmosphere();
    void toggleSun();
    void stepSun(float delta);
    void adjustAtmosphere(float factor);
    void toggleTerrain();
    void adjustTerrain(float factor);
    void toggleWireframe();
    void setVectorVisibility(bool first, bool second);
    // Next of the five basemap rows; only while the preset HTTP imagery is in use.
    void nextTileSource();
    // Why resource creation failed (empty when it did not); frames only
    // clear until a later initResources succeeds.
    QString setupError() const { return m_setupError; }
    int drawnCount() const { return m_drawnCount; }
    int tileSource() const { return m_tileSourceIndex; }

    // Makes every tile image creation fail, so that tests reach the upload's
    // failure path on a working device.
    static void setImageCreationFailureForTesting(bool fail);
    // Makes buffers fail at the step, so that tests reach each terrain
    // buffer failure on a working device; None ends it.
    static void setBufferFailureForTesting(BufferStep step);

    // Camera operations, in pixels of the window
    void pan(float dx, float dy);
    void tilt(float dx, float dy);
    void zoomAt(float factor, float x, float y, float width, float height);
    void resetTilt();

    // What GlobeHttpWindow passes on
    std::uint32_t localElevationCompleted() const;
    QString localElevationError() const;
    bool localElevationPending() const;
    QString localImageryError() const;
    bool localImageryPending() const;
    std::uint32_t localTilesCompleted() const;
    QString terrainMeshError() const { return m_terrainMeshError; }
    std::uint32_t terrainVerticesDrawn() const { return m_terrainVerticesDrawn; }
    std::uint32_t vectorVerticesDrawn() const { return m_vectorVerticesDrawn; }

private:
    using Vec3 = Vantrel3D::GlobeRuntime::Vec3;
    using Key = Vantrel3D::GlobeRuntime::TileKey;
    // Unit right, up and forward of the view, and the eye in globe units.
    using Pose = Vantrel3D::GlobeRuntime::SurfaceCameraPose;

    // A GPU object that frames in flight may still read.
    struct Retired {
        Buffer buffer;
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView imageView = VK_NULL_HANDLE;
        VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
        bool elevation = false;
        std::uint64_t retiredFrame = 0;
    };
    using Image = Vantrel3D::GlobeRuntime::GlobeImage;

    Pose pose() const;
    void updateSun();

    // Resources
    void createResources();
    void destroyResources();
    void startSources();
    VkShaderModule loadShader(const QString& name);
    // An empty record when a step fails; `failed` (when given) names it.
    Buffer createBuffer(std::uint64_t size, std::uint32_t usage, bool hostVisible, BufferStep* failed = nullptr);
    // Whether a test made buffers fail at the step.
    static bool bufferFailsForTesting(BufferStep step);
    void destroyBuffer(Buffer& buffer);
    VkPipeline createPipeline(
        VkShaderModule fragment, VkPipelineLayout layout, bool wireframe, bool meshVertices, bool meshUv);
    VkPipeline createAtmoPipeline(VkShaderModule vertex, VkShaderModule fragment);
    // Loads both modules, the vertex one as the current vertex module.
    VkPipeline meshPipeline(const QString& vertex, const QString& fragment, VkPipelineLayout layout, bool uv);
    void uploadGlobeVectors();
    // A 256 x 256 sampled image with one or `levels` mips and its view; all
    // null (nothing left behind) when any creation fails.
    Image createTileImage(VkFormat format, std::uint32_t levels);
    void destroyImage(Image& image);
    void writeImageSet(VkDescriptorSet set, VkImageView view, VkSampler sampler);
    void imageBarrier(VkCommandBuffer cb, VkImage image, unsigned baseMip, unsigned levelCount, VkImageLayout oldLayout,
        VkImageLayout newLayout, unsigned srcAccess, unsigned dstAccess, unsigned srcStage, unsigned dstStage);

    // Tile pipeline
    void selectWithinBudget(std::vector<Key>& selected);
    void requestTex();
    void requestElev(const Key& key);
    bool uploadDecoded(VkCommandBuffer cb, ::DecodedTile& decoded);
    bool uploadColorTexture(VkCommandBuffer cb, GpuTile& tile, const std::vector<unsigned char>& pixels);
    bool uploadElev(VkCommandBuffer cb, ::DecodedTile& decoded);
    void evictToBudget();
    void evictElevToBudget();
    void retire(const Retired& record);
    void retireTexture(GpuTile& tile);
    void retireTerrainTextures();
    void flushRetired();
    void releaseRetired(Retired& record);
    void ensureFallbacks(VkCommandBuffer cb);
    void updateTerrainMesh(VkCommandBuffer cb);
    void pushTileConstants(VkCommandBuffer cb, VkPipelineLayout layout, const GpuTile& tile, float heightScale,
        const std::array<float, 2>& elevOffset, float elevScale, int quadrant);
    void pushMeshConstants(VkCommandBuffer cb, const std::array<double, 3>& origin, float heightScale);

    // Frame
    std::size_t intake(VkCommandBuffer cb, bool elevation);
    void setUpView(const QSize& size);
    void drawTiles(VkCommandBuffer cb, const std::vector<Key>& selected);
    void drawMeshes(VkCommandBuffer cb);
    void drawAtmosphere(VkCommandBuffer cb, const QSize& size);
    void spikeCheck(const Key& key, const GpuTile& tile, const ElevTile& entry, double sse, double dist);
    void writeStatistics();
    bool busy(std::size_t taken) const;
    // After a switch: keep drawing for `frames` frames, retitle the window
    // and ask for a frame now.
    void switched(int frames);
    void present();

    GlobeOptions m_options;
    QVulkanWindow* m_window = nullptr;
    QVulkanDeviceFunctions* m_deviceFunctions = nullptr;
    VkDevice m_device = VK_NULL_HANDLE;
    bool m_resourcesReady = false;
    QString m_setupError;
    std::unique_ptr<LocalTileSource> m_localImagerySource;
    std::unique_ptr<LocalTileSource> m_localElevationSource;
    std::unique_ptr<HttpTileSource> m_colourSource;
    std::unique_ptr<HttpTileSource> m_elevationSource;
    Buffer m_vectorBuffer;
    Buffer m_terrainBuffer;
    std::shared_ptr<const GlobeVectorMesh> m_terrainMesh;
    std::vector<GpuTile> m_terrainTextureBatches;
    QString m_terrainMeshError;
    std::uint32_t m_terrainVerticesDrawn = 0;
    std::uint32_t m_vectorVerticesDrawn = 0;
    VkPipelineLayout m_tileLayout = VK_NULL_HANDLE;
    VkPipelineLayout m_flatLayout = VK_NULL_HANDLE;
    VkPipelineLayout m_atmoLayout = VK_NULL_HANDLE;
    VkPipeline m_tilePipeline = VK_NULL_HANDLE;
    VkPipeline m_flatPipeline = VK_NULL_HANDLE;
    VkPipeline m_atmoPipeline = VK_NULL_HANDLE;
    VkPipeline m_tileWirePipeline = VK_NULL_HANDLE;
    VkPipeline m_flatWirePipeline = VK_NULL_HANDLE;
    VkPipeline m_vectorPipeline = VK_NULL_HANDLE;
    VkPipeline m_terrainMeshPipeline = VK_NULL_HANDLE;
    VkShaderModule m_vertexModule = VK_NULL_HANDLE;
    VkSampler m_linearSampler = VK_NULL_HANDLE;
    VkSampler m_nearestSampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_colourSetLayout = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_elevationSetLayout = VK_NULL_HANDLE;
    VkDescriptorPool m_descriptorPool = VK_NULL_HANDLE;
    std::vector<VkDescriptorSet> m_freeColourSets;
    std::vector<VkDescriptorSet> m_freeElevationSets;
    VkDescriptorSet m_fallbackColourSet = VK_NULL_HANDLE;
    VkDescriptorSet m_fallbackElevationSet = VK_NULL_HANDLE;
    Image m_fallbackColour;
    Image m_fallbackElevation;
    bool m_fallbacksMade = false;
    std::uint32_t m_mipLevels = 1;
    bool m_wireframeSupported = false;
    bool m_wireframe = false;
    std::unordered_map<Key, GpuTile> m_tiles;
    std::unordered_map<Key, Key> m_substitutes;
    std::unordered_map<Key, ElevTile> m_elevTiles;
    std::vector<Retired> m_retired;
    int m_colourRequestsThisFrame = 0;
    int m_elevationRequestsThisFrame = 0;
    std::vector<::DecodedTile> m_pendingColour;
    std::vector<::DecodedTile> m_pendingElevation;
    SurfaceCamera m_camera;
    std::uint64_t m_frameCount = 0;
    Pose m_pose;
    Vec3 m_eye;
    QMatrix4x4 m_viewProj;
    QMatrix4x4 m_proj;
    Vantrel3D::GlobeRuntime::FrustumPlanes m_planes{};
    float m_viewportHeight = 1.0f;
    float m_tanHalfFov = 1.0f;
    float m_selectionSseLimit = 20.0f;
    int m_drawnCount = 0;
    bool m_logDepth = true;
    bool m_atmosphereEnabled = true;
    float m_atmosphereFalloff = 8.0f;
    float m_far = 12.0f;
    std::array<float, 3> m_sunDirection{};
    double m_sunAngle = 0.34;
    bool m_sunAuto = false;
    float m_sunSpeed = 0.15f; // radians per second
    bool m_terrainEnabled = true;
    float m_terrainExaggeration = 1.8f;
    int m_redrawFrames = 6;
    int m_tileSourceIndex = 0;
    QElapsedTimer m_sunTimer;
    QElapsedTimer m_statsTimer;
    bool m_resourcesCreated = false;
};
