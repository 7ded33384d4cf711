#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/viewport/TerrainDemandRuntime.h"
#include "viewer3d/viewport/TerrainPacketBuffers.h"
#include "viewer3d/viewport/VulkanViewportState.h"

#include <QByteArray>
#include <QMatrix4x4>
#include <QPointF>
#include <QTimer>
#include <QVector3D>
#include <QVulkanWindow>

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace Vantrel3D {

class LoadedScene;
struct Feature;
struct FeatureDrawRange;
struct PlacedModel;
class TerrainClearance;
struct TerrainMesh;
struct Vec3d;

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

    // Scene installation, all or nothing: a refusal returns false with its
    // reason in the memory message text and leaves the displayed scene and
    // its state as they were. A loaded scene's mesh first drops the CPU
    // copies its demand source can give back; its upload then releases the
    // rest (scene.pendingCpuCopyRelease). LoadedSceneAccess::take's
    // exceptions and out-of-memory failures of the move pass to the caller.
    bool setLoadedScene(std::unique_ptr<LoadedScene> loaded);
    bool setLoadedTerrain(TerrainMesh&& mesh);
    bool setTerrain(TerrainMesh&& mesh);
    // Counts the copy in the admission.
    bool setTerrain(const TerrainMesh& mesh);
    // Installs an empty mesh that keeps the layer list (without features or
    // sources) and the reference frame, and hides the display layers.
    void clearScene();
    // GPU bytes of the compact upload's chunk buffers for the mesh, with the
    // driver's own memory requirements; false when the compact path does not
    // apply to the mesh or a probe buffer cannot be made.
    bool estimateCompactGeometryBytes(const TerrainMesh& mesh, std::uint64_t& bytes) const;
    // Drops the detail imagery and starts a new imagery generation.
    void clearDetailImagery();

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
    // Limits of the renderer's texture budget, computed at call time: the GPU
    // bytes the combined limit leaves beside geometry, models and boundary
    // lines (at most the imagery limit), and the CPU bytes the mesh's memory
    // limit leaves beside the terrain, terrain demand, imagery stream and
    // boundary lines.
    std::uint64_t textureGpuLimit() const;
    std::uint64_t textureCpuLimit() const;

    // Byte size of the detail image and of every detail tile image.
    std::uint64_t detailCpuBytes() const;
    // The imagery stream's CPU reservation, 0 when none is registered.
    std::uint64_t imageryCpuReservationBytes() const;

    // Terrain demand stays paused while any returned token is alive; a token
    // may be released on any thread, and one released after the window is
    // gone does nothing.
    std::shared_ptr<void> holdTerrainDemand();
    // True from holdTerrainDemand until the resume of the last token has run.
    bool terrainDemandPaused() const;
    // One terrain demand tick; run by the demand timer, the runtime's
    // completion callback and the release of the last pause token. Failures
    // become the runtime's failure message.
    void tickTerrainDemand();
    // The camera and terrain display values terrain demand plans for; an
    // empty viewport size while the swap chain is missing.
    TerrainDemandView terrainDemandView() const;

    // Camera. restoreCamera takes the values unchecked (the front checks
    // them); both it and resetCamera end any drag and keep the eye above the
    // terrain.
    CameraState cameraState() const;
    void restoreCamera(const CameraState& state);
    void resetCamera();
    // The orbit eye and the render-space to Vulkan clip-space matrix.
    QVector3D cameraEye() const;
    QVector3D modelCameraEye() const;
    // Unit vector from the eye to the target; zero when they coincide.
    QVector3D modelCameraForward() const;
    QMatrix4x4 viewProjection() const;
    // Keeps the eye above the terrain (viewer) or the distance in range
    // (model preview). Throws what the terrain query grid build throws.
    void constrainCamera();

    // Framing keeps yaw and pitch (focusBuildings sets the pitch) and ends in
    // fitBounds, which sets the target and the distance. Boxes are render
    // space with heights already scaled; a non-finite box frames nothing.
    void fitBounds(QVector3D minimum, QVector3D maximum);
    void fitRanges(const std::vector<std::uint64_t>& indices);
    void focusLayer(const QString& name);
    // RasterLayer value: 0 elevation, 1 imagery.
    void focusRaster(int layer);
    void focusBuildings();
    void focusCitySelection(bool wholeBuilding);
    // Corners in the scene's ENU frame (metres); false when nothing was framed.
    bool focusEnuBounds(const Vec3d& minimum, const Vec3d& maximum);
    bool focusVisibleCity();
    void focusSelection();

    // Takes the road or building layer out of the displayed scene; false
    // when there is none or memory refuses (memory message). Throws
    // std::runtime_error "Vector removal memory size overflow.".
    bool removeVectorLayer(const QString& layerId);
    // Takes the orthophoto out of the displayed scene.
    void removeImagery();

    // Terrain queries of the displayed mesh. surfacePosition throws
    // std::out_of_range beyond the vertex array; profileHeightAt gives the
    // unexaggerated height, empty outside the terrain, and throws what the
    // query grid build throws.
    QVector3D surfacePosition(std::uint64_t index) const;
    std::optional<float> profileHeightAt(float x, float z);

    // What a click selects (a pick of the scene and models, or the nearest
    // point of the point cloud). Both run inside mouse handlers, so a failure
    // of the pick (query grid build, read-back) is caught: the selection is
    // cleared, its text goes to tilePick.errorText and the selection-changed
    // callback runs once. Nothing happens while a tile pick is in progress.
    void selectAt(QPointF position);
    void selectPointAt(QPointF position);
    // The terrain (no roads or buildings) under a window position, render
    // space with heights exaggerated as drawn. Throws what the query grid
    // build throws.
    bool terrainPointAt(QPointF position, QVector3D& out);
    // Direct selection by the front; true when the selection changed.
    bool selectFeatureRanges(const std::vector<std::uint64_t>& indices);
    bool selectFeatureRange(std::uint64_t index);
    bool selectCitySurface(const std::shared_ptr<const PlacedModel>& model, std::uint64_t surface);
    // Makes a selected, visible range the active one.
    void activateSelection(std::uint64_t index);
    void clearPointSelection();
    // Visible selected ranges, ascending.
    std::vector<std::uint64_t> selectedIndices() const;
    // The active range (and its feature) while it is selected and visible.
    const FeatureDrawRange* selectedRange() const;
    const Feature* selectedFeature() const;

    // Makes the cached tile id image current for the present view (renders
    // the pick pass through grab when the cache is stale); true when an id
    // image is available. Read-back failures throw to the caller.
    bool prepareTilePickImage();
    // The triangle the cached id image shows under a window position.
    std::optional<std::uint64_t> tilePickTriangleAt(QPointF position) const;
    // Renders and reads back a complete frame (uploads finished, and with
    // waitWhileAnimating no imagery still arriving); null after 15 s.
    QImage grab(bool waitWhileAnimating = false);
    // Tests on a loaded machine lift that limit (false restores it), so that
    // a slow frame is waited for and only their ctest timeout bounds it.
    void liftGrabLimitForTests(bool lifted = true);

    // The topology boundary overlay.
    // Shows the model's boundary edges (render space), replacing any shown.
    void showTopologyBoundaryLines(std::shared_ptr<const PlacedModel> model,
                                   std::vector<std::array<Vec3f, 2>> edges);
    void clearTopologyBoundaryLines();

    // Feature presentation. The layer of a filter or theme need not exist;
    // setTimeFilter throws what SceneTimeFilter::validate throws and then
    // changes nothing.
    void setFilter(const QString& layerId, const FeatureFilter& filter);
    void refreshFeatureFilters();
    void setTheme(const QString& layerId, const QString& field);
    void setTimeFilter(const SceneTimeFilter& filter);
    void setTileFeatureStyle(TileFeatureStyle style);
    // Switches an automatic-LoD city model to the LoD its on-screen size
    // asks for; run before each frame is recorded. Failures become the
    // placed model's message.
    void updateCityJsonLod();

    // Installs the placed model (null removes it); `fromTileStream` keeps the
    // tile stream that installs its own content running.
    void setPlacedModel(std::shared_ptr<const PlacedModel> model, bool fromTileStream);
    // Installs the point cloud (null removes it). Settings are kept with the
    // scene reference shown now; without settings both are dropped.
    void setPlacedPointCloud(std::shared_ptr<const PlacedModel> model, std::optional<PointCloudSettings> settings);
    // Installs the analysis model (null removes it). Drops the Boolean
    // selection and the held Boolean record; the caller hands the record of
    // the new result to models.analysisBoolean afterwards.
    void setAnalysisModel(std::shared_ptr<const PlacedModel> model);
    // Hiding drops an active Boolean selection.
    void setAnalysisModelVisible(bool visible);

    // Selection.
    // Drops every selection, the point selection included.
    void clearSelection();
    // Drops selected ranges that filters or layer appearance now hide.
    void clearHiddenSelection();

    // State groups, in construction order after the demand runtime.
    TerrainDemandRuntime terrainDemand;
    ViewportSceneState scene;
    ViewportTerrainQueries terrainQueryGrid;
    ViewportModels models;
    ViewportStreamControllers streams;
    ViewportFeaturePresentation presentation;
    ViewportOverlays overlays;
    ViewportDisplay display;
    ViewportMemory memory;
    ViewportImagery imagery;
    ViewportGeometryUpload geometryUpload;
    // Published by the terrain packet channel of the renderer.
    TerrainPacketStatistics terrainPackets;
    ViewportPreviewFlags preview;
    ViewportStreamingSwitches streaming;
    ViewportCamera camera;
    ViewportSelection selection;
    ViewportTilePick tilePick;
    ViewportNotifications notifications;
    ViewportDiagnostics diagnostics;
    // Repeating 50 ms terrain demand tick.
    QTimer demandTimer;
    // Live pause tokens of holdTerrainDemand.
    std::uint32_t terrainDemandPauses = 0;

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
    bool grabLimitLifted = false;

    // Point selection rule of focusSelection: target on the point (height
    // scaled), distance never above min(distance, 0.1).
    void focusPickedPoint(const Vec3f& position);
    void endCameraDrag();
    void setCameraDrag(CameraDrag kind);
    // Moves the target onto the scene under the screen centre, the eye stays.
    void anchorOrbitToScreenCenter();
    void beginDrag(CameraDrag kind);
    // Where the view ray through a window position meets the horizontal
    // plane at the pan-plane height.
    bool pointOnPanPlane(QPointF position, QVector3D& out) const;
    // Builds the window's query grid when the mesh has no current one and
    // the grid belongs to another scene revision; a failed build throws and
    // is tried again next time.
    void prepareTerrainQueries();
    const TerrainClearance& terrainQueries() const;
    // Runs one camera event handler; a failure restores the camera, goes to
    // the warning log once per scene revision and stays in the handler.
    template <typename Handler>
    void runCameraEvent(const char* where, Handler&& handler);
    // A range of the mesh that passes the filters and whose display layer is
    // shown.
    bool rangeVisible(std::uint64_t index) const;
    void dropModelSelections();
    // A model slot whose GPU copy draws the model for the current scene.
    bool modelPickable(const ViewportModelSlot& slot, std::uint64_t expectedVertices) const;
    bool tilePickNeedsImage() const;
    QString tileStyleKey() const;
    void selectAtUnguarded(QPointF position);
    void selectPointAtUnguarded(QPointF position);
    // A pick that failed: cleared selection, the text kept for the front.
    void failPick(const std::exception& error);
    // Every selection change ends here: appearance revision, callback, frame.
    void finishSelectionChange();
};

} // namespace Vantrel3D
