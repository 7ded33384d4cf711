#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Vec3d.h"
#include "viewer3d/geometry/Viewshed.h"

#include <QByteArray>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

namespace Vantrel3D {
struct PlacedModel;
class SceneReference;
class ViewerController;
class VulkanViewport;
} // namespace Vantrel3D

namespace Vantrel3D::Interop {

class TerrainOverlayBuild;

// The viewshed tool of one viewer handle: observer pick, settings, the
// calculation advanced in slices by a timer, the draped overlay built the
// same way, and the JSON snapshot the host polls. GUI thread only; made by
// the first configure or capture call and owned by the handle.
class VANTREL_VIEWER3D_EXPORT ViewshedInteropState : public QObject {
public:
    // `viewport` is the controller's window; the overlay is shown in its
    // analysis-model slot, which the C functions leave to this tool.
    ViewshedInteropState(ViewerController& controller, VulkanViewport* viewport);
    ~ViewshedInteropState() override;

    ViewshedInteropState(const ViewshedInteropState&) = delete;
    ViewshedInteropState& operator=(const ViewshedInteropState&) = delete;

    // Adopts the displayed scene; a new one drops observer, job and overlay.
    void syncScene();
    // Stops the calculation, empties job and overlay, sets the ready or
    // select text.
    void resetResults();
    // A vertical line from the observer's ground point up to the eye;
    // throws when the viewer refuses it.
    void placeObserverMarker();
    // One calculation slice (calculationTimer's slot).
    void advanceCalculation();
    // A click deferred from the terrain-query notification.
    void captureObserver(QPointF position, const std::shared_ptr<const SceneReference>& clickScene);
    // Rebuilds `snapshot` and returns its bytes.
    const char* snapshotJson();
    // Starts draping the current cells (replacing a running build).
    void startOverlay();
    // Stops any build and takes the overlay off the viewer.
    void clearOverlay();
    // One overlay slice (overlayTimer's slot).
    void advanceOverlay();
    // Shows or hides the finished overlay.
    void setOverlayVisible(bool visible);
    // Another click tool switched on: the pick disarms, the calculation
    // stops where it is and the overlay goes.
    void yieldToOtherTool();

    // The overlay currently in the viewer's slot (null when none).
    std::shared_ptr<const PlacedModel> shownOverlay() const;

    ViewerController& controller;
    std::shared_ptr<const SceneReference> scene;
    Vec3d observer;
    bool hasObserver = false;
    Viewshed job;
    QTimer calculationTimer;
    QTimer overlayTimer;
    std::unique_ptr<TerrainOverlayBuild> overlayBuild;
    std::shared_ptr<const PlacedModel> overlayModel;
    double observerHeight = 1.7;
    double targetHeight = 1.7;
    double radius = 300.0;
    double sampleSpacing = 5.0;
    std::uint32_t gridSize = 33;
    bool capture = false;
    bool overlayVisible = true;
    QString message;
    QString overlayMessage;
    QByteArray snapshot;

private:
    void showOverlayModel(std::shared_ptr<const PlacedModel> model);

    QPointer<VulkanViewport> m_viewport;
};

} // namespace Vantrel3D::Interop
