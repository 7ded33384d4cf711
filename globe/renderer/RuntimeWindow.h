#pragma once

// The window of the runtime globe: makes its renderer through a replaceable
// factory, maps input to camera operations and picks, keeps what outlives a
// renderer (options, layers, the measurement mesh, scene payloads) and
// republishes it to each new renderer. Without a renderer every query answers
// from the options. GUI thread only.

#include "globe/tiles/SurfaceCamera.h"
#include "globe/tiles/Vec3.h"
#include "globe/renderer/CameraMetrics.h"
#include "globe/renderer/NavigationActions.h"
#include "globe/renderer/RuntimeOptions.h"
#include "globe/renderer/RuntimeRenderer.h"
#include "globe/renderer/SurfaceWatch.h"

#include "vantrel.globe_export.h"

#include <QPoint>
#include <QPointF>
#include <QVulkanWindow>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

class VANTREL_GLOBE_EXPORT RuntimeWindow : public QVulkanWindow {
    Q_OBJECT
public:
    using RendererFactory = std::function<RuntimeRenderer*(QVulkanWindow*, const RuntimeOptions&)>;
    using VectorMeshPointer = std::shared_ptr<const GlobeVectorMesh>;
    using ScenePayloadPointer = std::shared_ptr<const GlobeScenePayload<Vec3>>;

    explicit RuntimeWindow(const RuntimeOptions& options = RuntimeOptions{});
    // Throws std::invalid_argument for an empty factory or a negative count.
    RuntimeWindow(const RuntimeOptions& options, RendererFactory factory, int tileSourceCount);
    ~RuntimeWindow() override;

    QVulkanWindowRenderer* createRenderer() override;
    RuntimeRenderer* runtimeRenderer() const { return renderer; }

    // Layers
    void setVectorLayers(std::vector<VectorMeshPointer> layers);
    void setMeasurement(VectorMeshPointer mesh);
    void publishOverlays();
    void setSceneLayers(std::vector<ScenePayloadPointer> layers);

    // Camera
    SurfaceCamera camera() const;
    void setCamera(const SurfaceCamera& camera);
    void setHomeCamera(const SurfaceCamera& camera);
    void navigate(NavigationActions::Action action);
    void navigateToModelPoint(Vec3 point);
    CameraMetrics cameraMetrics() const;
    void requestClose();

    // Picks and heights
    RuntimeRenderer::GroundPick groundAt(QPointF position) const;
    RuntimeRenderer::Pick identifyAt(QPointF position) const;
    std::optional<Vec3> modelAt(QPointF position) const;
    bool elevationAt(Vec3 point, double& heightMetres) const;
    std::optional<double> displayedGroundHeightAt(Vec3 point) const;

    // Settings
    bool atmosphereEnabled() const;
    bool spaceBackgroundEnabled() const;
    bool sunlightEnabled() const;
    bool terrainEnabled() const;
    float terrainExaggeration() const;
    bool terrainLerc() const;
    int terrainMaxZoom() const;
    QString terrainUrl() const;
    int tileSource() const;
    void configureTerrain(const QString& url, int maxZoom, float exaggeration, bool lerc);
    void setSunlight(bool enabled);
    void setVectorVisibility(bool firstRange, bool secondRange);
    void setDemStyle(bool enabled, float minimum, float maximum);
    void setTileSource(int index, bool network);
    void setDemOverlay(TileReader reader, std::optional<std::pair<double, double>> heightRange);
    void setRasterOverlay(TileReader reader);
    void toggleAtmosphere();
    void toggleSpaceBackground();
    void toggleTerrain();
    std::optional<std::pair<double, double>> rasterTerrainHeightRange() const;
    std::optional<std::pair<double, double>> residentRasterTerrainHeightRange(bool withMargin) const;

    // Statistics
    bool sceneUploadPending() const;
    bool vectorUploadPending() const;
    bool localElevationPending() const;
    bool localImageryPending() const;
    std::uint64_t elevationRevision() const;
    std::uint64_t frameCount() const;
    unsigned localElevationCompleted() const;
    unsigned localTilesCompleted() const;
    std::uint64_t resourceGeneration() const;
    std::uint64_t sceneAllocatedBytes() const;
    std::uint64_t scenePeakBytes() const;
    std::uint64_t sceneReusedBuffers() const;
    std::uint64_t sceneTextureUploadPeak() const;
    std::uint64_t sceneUploadPeak() const;
    std::uint64_t sceneUploadedVertices() const;
    unsigned sceneVerticesDrawn() const;
    unsigned terrainVerticesDrawn() const;
    std::uint64_t vectorAllocatedBytes() const;
    std::uint64_t vectorCacheHits() const;
    std::uint64_t vectorChunksDrawn() const;
    std::uint64_t vectorChunksTotal() const;
    std::uint64_t vectorCpuBytes() const;
    std::uint64_t vectorCpuPeakBytes() const;
    std::uint64_t vectorCpuReusedVertices() const;
    std::uint64_t vectorDrapedVertices() const;
    std::uint64_t vectorEvictions() const;
    std::uint64_t vectorGpuUploadPeak() const;
    std::uint64_t vectorPeakAllocatedBytes() const;
    std::uint64_t vectorResidentBytes() const;
    std::uint64_t vectorReusedBuffers() const;
    std::uint64_t vectorTerrainCertificateReuses() const;
    std::uint64_t vectorUploadPeakVertices() const;
    std::uint64_t vectorUploadedVertices() const;
    unsigned vectorVerticesDrawn() const;
    QString elevationError() const;
    // The latest failure of a frame of the Vulkan renderer, or the surface's
    // while it cannot present; empty while none failed, or with a renderer of
    // another kind.
    QString frameError() const;
    // No frame can start: the swap chain cannot be acquired or made.
    bool surfaceLost() const { return surfaceWatch.lost(); }
    QString localElevationError() const;
    QString localImageryError() const;
    QString sceneError() const;
    QString terrainMeshError() const;
    QString tileSourceError() const;
    QString vectorBudgetStatus() const;
    QString vectorPreparationStatus() const;
    FrameIntervalStats::Snapshot frameIntervals() const;
    RuntimeRenderer::FrameProfile frameProfile() const;
    void resetFrameIntervals();

    std::function<void(Vec3, QPoint)> onModelContextRequested;
    bool groundPickEnabled = false;
    std::function<void(Vec3)> onGroundPicked;
    std::function<void()> onGroundPickCancelled;
    bool pointPickEnabled = false;
    std::function<void(Vec3)> onPointPicked;
    std::function<void()> onPointPickCancelled;
    bool identifyEnabled = false;
    std::function<void(RuntimeRenderer::Pick)> onIdentified;
    std::function<void()> onClosed;
    std::function<void()> onCloseRequested;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void closeOrAskHost();
    // An update request while the surface may be lost: held back between
    // paced retries, else handed to Qt and watched for a frame.
    bool updateRequest(QEvent* event);
    void scheduleSurfaceRetry();
    void pressEscape();
    // identifyAt for input handlers: a failing pick is logged and empty.
    RuntimeRenderer::Pick identifyForInput(QPointF position) const;

    VectorMeshPointer measurement;
    RuntimeOptions options;
    RuntimeRenderer* renderer = nullptr; // owned by the QVulkanWindow base
    QPointF lastPosition;
    QPointF pressPosition;
    bool dragMoved = false;
    int dragMode = 0; // 0 none, 1 pan, 2 zoom drag, 3 orbit
    SurfaceCamera homeCamera;
    std::vector<VectorMeshPointer> vectorLayers;
    std::vector<ScenePayloadPointer> sceneLayers;
    RendererFactory rendererFactory;
    int tileSourceCount = 0;
    SurfaceWatch surfaceWatch;
    bool surfaceRetryScheduled = false;
};

} // namespace Vantrel3D::GlobeRuntime
