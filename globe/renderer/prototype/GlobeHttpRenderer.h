#pragma once

// The prototype globe's Vulkan renderer, made by GlobeHttpWindow: the
// options, the camera with its operations, the visual switches, the local and
// HTTP tile sources, the tile caches, the status line and the presentation
// hooks. GUI thread only.

#include "globe/cells/Vec3.h"
#include "globe/renderer/prototype/GlobeOptions.h"
#include "globe/renderer/TileRecords.h"
#include "globe/renderer/prototype/SurfaceCamera.h"
#include "globe/tiles/DecodedTile.h"
#include "vantrel.globe_export.h"

#include <QElapsedTimer>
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

    // Colour tiles are the runtime's records; this renderer leaves
    // textureBytes at 0.
    using GpuTile = Vantrel3D::GlobeRuntime::GpuTile;
    struct Buffer {
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        void* mapped = nullptr; // null unless host-visible
    };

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
    struct Pose {
        Vec3 right;
        Vec3 up;
        Vec3 forward;
        Vec3 eye;
    };

    Pose pose() const;
    void updateSun();
    // After a switch: keep drawing for `frames` frames, retitle the window
    // and ask for a frame now.
    void switched(int frames);
    void recordClear();
    void present();

    GlobeOptions m_options;
    QVulkanWindow* m_window = nullptr;
    QVulkanDeviceFunctions* m_deviceFunctions = nullptr;
    std::unique_ptr<LocalTileSource> m_localImagerySource;
    std::unique_ptr<LocalTileSource> m_localElevationSource;
    std::unique_ptr<HttpTileSource> m_colourSource;
    std::unique_ptr<HttpTileSource> m_elevationSource;
    QString m_terrainMeshError;
    std::uint32_t m_terrainVerticesDrawn = 0;
    std::uint32_t m_vectorVerticesDrawn = 0;
    bool m_wireframeSupported = false;
    bool m_wireframe = false;
    std::unordered_map<Key, GpuTile> m_tiles;
    std::unordered_map<Key, Key> m_substitutes;
    std::vector<::DecodedTile> m_pendingColour;
    std::vector<::DecodedTile> m_pendingElevation;
    SurfaceCamera m_camera;
    std::uint64_t m_frameCount = 0;
    float m_viewportHeight = 1.0f;
    float m_tanHalfFov = 1.0f;
    float m_selectionSseLimit = 20.0f;
    int m_drawnCount = 0;
    bool m_logDepth = true;
    bool m_atmosphereEnabled = true;
    float m_atmosphereFalloff = 8.0f;
    std::array<float, 3> m_sunDirection{};
    double m_sunAngle = 0.34;
    bool m_sunAuto = false;
    float m_sunSpeed = 0.15f; // radians per second
    bool m_terrainEnabled = true;
    float m_terrainExaggeration = 1.8f;
    int m_redrawFrames = 6;
    int m_tileSourceIndex = 0;
    QElapsedTimer m_sunTimer;
    bool m_resourcesCreated = false;
};
