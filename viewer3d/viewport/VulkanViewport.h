#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/viewport/TerrainDemandRuntime.h"
#include "viewer3d/viewport/VulkanViewportState.h"

#include <QByteArray>
#include <QTimer>
#include <QVulkanWindow>

#include <cstdint>

namespace Vantrel3D {

struct TerrainMesh;

// The Vulkan window that shows one 3D scene. No meta-object of its own:
// notifications go through the callbacks in `notifications`. Everything runs
// on the GUI thread that owns the window; see THREADING.md.
class VANTREL_VIEWER3D_EXPORT VulkanViewport : public QVulkanWindow {
public:
    VulkanViewport();
    ~VulkanViewport() override;

    // Qt creates the renderer and owns it.
    QVulkanWindowRenderer* createRenderer() override;

    // Appends one entry to the resource lifecycle log (at most 256 kept).
    void recordResourceLifecycle(const char* event);
    // Empties both frame-time rings and counts the reset.
    void resetTimingSamples();
    // Everything a frame time depends on; only equality of two keys matters.
    QByteArray timingViewKey() const;
    // The failure of a scene geometry upload: the scene upload error and the
    // render error text.
    void reportSceneUploadError(QString message);

    // Admission of a new mesh, in this order: CPU geometry, GPU geometry,
    // scene imagery. A refusal returns false, leaves everything but the memory
    // message text and its refusal counter as it was. `copy`: the caller is
    // about to copy the mesh instead of moving it in.
    bool admitCpuGeometry(const TerrainMesh& mesh, bool copy);
    bool admitGeometry(const TerrainMesh& mesh);
    bool admitBaseImagery(const TerrainMesh& mesh);
    // GPU bytes a new geometry allocation may use under the category and
    // combined limits, given the GPU bytes imagery holds; the scene's own
    // geometry is not subtracted.
    std::uint64_t availableGeometryBytes(std::uint64_t imageryGpuBytes) const;

    // Byte size of the detail image and of every detail tile image.
    std::uint64_t detailCpuBytes() const;
    // The imagery stream's CPU reservation, 0 when none is registered.
    std::uint64_t imageryCpuReservationBytes() const;

    // One terrain demand tick; run by the demand timer and the runtime's
    // completion callback.
    void tickTerrainDemand();

    // State groups, in construction order after the demand runtime.
    TerrainDemandRuntime terrainDemand;
    ViewportSceneState scene;
    ViewportTerrainQueries terrainQueries;
    ViewportModels models;
    ViewportStreamControllers streams;
    ViewportFeaturePresentation presentation;
    ViewportOverlays overlays;
    ViewportDisplay display;
    ViewportMemory memory;
    ViewportImagery imagery;
    ViewportPreviewFlags preview;
    ViewportStreamingSwitches streaming;
    ViewportCamera camera;
    ViewportSelection selection;
    ViewportNotifications notifications;
    ViewportDiagnostics diagnostics;
    // Repeating 50 ms terrain demand tick.
    QTimer demandTimer;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void endCameraDrag();
};

} // namespace Vantrel3D
