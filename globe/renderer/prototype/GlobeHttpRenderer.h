#pragma once

// The prototype globe's Vulkan renderer, made by GlobeHttpWindow. This first
// form holds the options, the camera with its operations, the visual
// switches, the local tile sources and the presentation hooks, and records
// frames that clear the default render pass; the tile pipeline, meshes,
// atmosphere, status line and log of the full renderer fill the same class.
// GUI thread only.

#include "globe/cells/Vec3.h"
#include "globe/renderer/prototype/GlobeOptions.h"
#include "globe/renderer/prototype/SurfaceCamera.h"
#include "vantrel.globe_export.h"

#include <QElapsedTimer>
#include <QString>
#include <QVulkanWindowRenderer>

#include <array>
#include <cstdint>
#include <memory>

class LocalTileSource;
class QVulkanDeviceFunctions;

class VANTREL_GLOBE_EXPORT GlobeHttpRenderer : public QVulkanWindowRenderer {
public:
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
    // Next basemap row: part of the tile pipeline, which the
    // HTTP sources come with; does nothing until then.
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
    // Unit right, up and forward of the view, and the eye in globe units.
    struct Pose {
        Vec3 right;
        Vec3 up;
        Vec3 forward;
        Vec3 eye;
    };

    Pose pose() const;
    void updateSun();
    // After a switch: keep drawing for `frames` frames and ask for one now.
    void switched(int frames);
    void recordClear();
    void present();

    GlobeOptions m_options;
    QVulkanWindow* m_window = nullptr;
    QVulkanDeviceFunctions* m_deviceFunctions = nullptr;
    std::unique_ptr<LocalTileSource> m_localImagerySource;
    std::unique_ptr<LocalTileSource> m_localElevationSource;
    QString m_terrainMeshError;
    std::uint32_t m_terrainVerticesDrawn = 0;
    std::uint32_t m_vectorVerticesDrawn = 0;
    bool m_wireframeSupported = false;
    bool m_wireframe = false;
    SurfaceCamera m_camera;
    std::uint64_t m_frameCount = 0;
    float m_viewportHeight = 1.0f;
    float m_tanHalfFov = 1.0f;
    float m_selectionSseLimit = 20.0f;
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
