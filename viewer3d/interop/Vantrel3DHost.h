#pragma once

#include "viewer3d/geometry/TerrainProfile.h"
#include "viewer3d/geometry/Vec3d.h"
#include "viewer3d/interop/Vantrel3DResult.h"
#include "viewer3d/interop/ViewerController.h"
#include "viewer3d/interop/ViewshedInteropState.h"
#include "viewer3d/scene/SceneOptions.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QVariantAnimation>
#include <QVulkanInstance>
#include <QWindow>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <vector>

class QThread;

namespace Vantrel3D {
struct LasPointCloud;
struct PlacedModel;
class SceneReference;
} // namespace Vantrel3D

namespace Vantrel3D::Interop {

// The object behind a Vantrel3D_* viewer handle: the viewer window inside the
// host's native window, its controller, the one background load and the
// state of the click tools. Lives on the GUI thread that made it; only the
// load job reads `cancel` from another thread. The handle is this object's
// address as a QObject.
class Host : public QObject {
public:
    Host();
    // Stops the animation and the profile timer, cancels and waits for the
    // pending load, then drops the viewshed state, the controller, the viewer
    // window and the wrapper of the host's window (never the native window).
    ~Host() override;

    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Any press, wheel or touch on the viewer window stops an animated camera
    // move; nothing is consumed.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The deferred work of the measurement and profile clicks, run from the
    // event loop after the click was handled; each ignores a click that its
    // tool does not capture or whose scene is no longer the displayed one.
    void addMeasurementPoint(QPointF position, const std::shared_ptr<const SceneReference>& clickScene);
    void addProfilePoint(QPointF position, const std::shared_ptr<const SceneReference>& clickScene);
    // One slice of the profile sampling (profileTimer's slot).
    void advanceProfile();

    // The measurement and profile tools. A sync adopts the displayed scene
    // and drops the tool's points when it changed; refreshMeasurement
    // rebuilds the line and the JSON only when something changed;
    // rebuildProfile replans the profile from sample 0 and throws when the
    // line is refused or the profile cannot be planned.
    void syncMeasurement();
    void refreshMeasurement();
    void syncProfile();
    void rebuildProfile();
    // Switch the measurement and the profile capture off, as a third tool is
    // switched on; an unfinished profile sampling stops where it is.
    void stopMeasurementCapture();
    void stopProfileCapture();

    QByteArray layerStylingText;
    // Options of the last local scene installed by a poll; what a save writes.
    std::optional<SceneOptions> lastSceneOptions;
    std::unique_ptr<ViewshedInteropState> viewshed;
    QVariantAnimation cameraAnimation{this};
    QVulkanInstance vulkanInstance;
    std::unique_ptr<QWindow> hostWindow;
    std::unique_ptr<QWindow> viewerWindow;
    std::unique_ptr<ViewerController> controller;
    std::atomic<bool> cancel{false};
    // Valid from a load's start until a poll takes its result.
    std::future<Result> pendingLoad;
    std::shared_ptr<PlacedModel> placedModel;
    bool modelVisible = true;
    std::uint64_t selectionRevision = 0;
    std::uint64_t cachedSelectionRevision = 0;
    QByteArray selectionText;
    QByteArray tilesStateText;
    QByteArray loadStateText;
    // What of the installed scene's imagery could not be read.
    QString loadReadError;
    QByteArray pointCloudStateText;
    bool pointCloudViewer = false;
    // 0 RGB, 1 height.
    std::int32_t pointStyle = 0;
    std::shared_ptr<LasPointCloud> pointCloud;

    bool measurementCapture = false;
    bool areaMode = false;
    bool measurementDirty = true;
    std::shared_ptr<const SceneReference> measurementScene;
    // East-north-up metres of measurementScene; at most 64.
    std::vector<Vec3d> measurementPoints;
    QByteArray measurementJson;
    QString measurementMessage;
    // The members behind measurementJson.
    QJsonObject measurementFields;

    bool profileCapture = false;
    double profileSpacing = 10.0;
    QTimer profileTimer{this};
    TerrainProfile profile;
    std::shared_ptr<const SceneReference> profileScene;
    std::vector<Vec3d> profilePoints;
    QString profileMessage;
    QByteArray profileJson;

    QThread* creatingThread = nullptr;

private:
    // True when the click's scene is still the displayed one.
    bool clickStillCurrent(const std::shared_ptr<const SceneReference>& clickScene) const;
};

// Builds a viewer inside the native window `parentWindow` (an X11 window id).
// The host is stored in `made` as soon as it exists, so that the caller can
// delete it after a later failure. Throws with the create functions' texts.
void createHost(void* parentWindow, bool pointCloud, Host*& made);

} // namespace Vantrel3D::Interop
