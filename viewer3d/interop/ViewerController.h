#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/interop/VectorQueryMask.h"
#include "viewer3d/interop/ViewerDiagnosticsRecords.h"
#include "viewer3d/interop/ViewerModelRecords.h"
#include "viewer3d/interop/ViewerSceneRecords.h"
#include "viewer3d/interop/ViewerSelectionRecords.h"
#include "viewer3d/models/PointStyle.h"
#include "viewer3d/scene/CameraState.h"
#include "viewer3d/scene/FeatureFilter.h"
#include "viewer3d/scene/SceneTimeFilter.h"

#include <QJsonObject>
#include <QPointF>
#include <QVector3D>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWindow;

namespace Vantrel3D {

class HeightReference;
class LoadedScene;
struct CopcLodIndex;
struct GltfModel;
struct LasPointCloud;
struct PlacedModel;
struct RestoredBoolean;
struct Scene;
class SceneQueryPreparation;
class SceneReference;
class SceneVectorSnapshot;
class VulkanViewport;

// The facade through which a host (and the Vantrel3D_* C functions) drives one
// viewer window made by createViewerWindow or createModelPreviewWindow.
// Several controllers may watch one window; each has its own handlers. Every
// member runs on the GUI thread of the QGuiApplication and throws
// std::logic_error when called elsewhere or after the window was destroyed.
class VANTREL_VIEWER3D_EXPORT ViewerController {
public:
    // Throws std::logic_error when `window` is no viewer window of the
    // calling thread; the window's callbacks are then left as they were.
    explicit ViewerController(QWindow* window);
    // Never throws, also after the window is gone.
    ~ViewerController();

    ViewerController(const ViewerController&) = delete;
    ViewerController& operator=(const ViewerController&) = delete;
    ViewerController(ViewerController&&) = delete;
    ViewerController& operator=(ViewerController&&) = delete;

    // Handlers run on the GUI thread in the order added and live as long as
    // the controller; an empty function is ignored. One added while handlers
    // run is called from the next notification on.
    void addSelectionChangedHandler(std::function<void()> handler);
    void addSceneChangedHandler(std::function<void()> handler);
    // Receives the window position of a click in terrain query mode.
    void addTerrainQueryClickedHandler(std::function<void(QPointF)> handler);

    // Scene. setScene always consumes `scene`; a refusal returns false with
    // the viewport's reason in `error` and keeps the displayed scene.
    bool setScene(std::unique_ptr<LoadedScene> scene, QString& error);
    void clearScene();
    std::shared_ptr<const Scene> scene() const;
    std::shared_ptr<const SceneReference> reference() const;
    SceneStateSnapshot sceneState() const;
    SceneGeometryCounts sceneGeometryCounts() const;
    SceneAttachmentSources attachmentSources() const;

    // Camera. setCamera checks the state as a project camera is checked
    // (std::runtime_error), then the viewport constrains it.
    CameraState camera() const;
    void setCamera(const CameraState& state);
    void resetCamera();
    ViewProjectionSnapshot viewProjection() const;
    float heightScale() const;
    // 0.25..10, else std::invalid_argument.
    void setHeightScale(float scale);

    // Framing. A raster layer above 1 throws std::invalid_argument.
    bool hasRasterExtent(RasterLayer layer) const;
    // True for the viewport's placed model of the current scene in a viewer
    // window with a non-empty size.
    bool canFocusModelBounds(const std::shared_ptr<const PlacedModel>& model) const;
    // Forward to the viewport's framing of the same name.
    void focusBuildings();
    void focusSelection();
    void focusCitySelection(bool wholeBuilding);
    void focusLayer(const QString& name);
    bool focusVisibleCity();
    void focusRaster(RasterLayer layer);
    // The box in the scene's ENU metres; false unless canFocusModelBounds
    // holds and the viewport framed it.
    bool focusModelBounds(const std::shared_ptr<const PlacedModel>& model, const Vec3d& minimum,
                          const Vec3d& maximum);

    // Terrain queries. Scene-bound ones answer only for the displayed scene's
    // reference (by pointer) and are empty, 0 or false otherwise.
    std::optional<float> terrainRenderHeight(const std::shared_ptr<const SceneReference>& reference, float x,
                                             float z) const;
    // The terrain (no roads or buildings) under a window position, render
    // space with heights as drawn; empty for a non-finite position or where
    // no terrain is.
    std::optional<QVector3D> terrainPointAt(QPointF position) const;
    std::uint64_t terrainTriangleCount(const std::shared_ptr<const SceneReference>& reference) const;
    // ENU corners of one terrain triangle.
    std::optional<std::array<Vec3d, 3>> terrainTriangle(const std::shared_ptr<const SceneReference>& reference,
                                                       std::uint64_t index) const;
    void setTerrainQueryEnabled(bool enabled);
    bool terrainQueryEnabled() const;
    // Terrain detail demand pauses until the last copy of the returned token
    // is released (on any thread).
    std::shared_ptr<void> holdTerrainDemand();

    // Display settings. The ramp's range is checked before the thread rule.
    void setTerrainColorRamp(TerrainColorRamp ramp);
    TerrainColorRamp terrainColorRamp() const;
    void setTerrainDisplayMode(TerrainDisplayMode mode);
    TerrainDisplayMode terrainDisplayMode() const;
    void setBuildingShadowsEnabled(bool enabled);
    bool buildingShadowsEnabled() const;

    // Line overlays, in ENU metres of the current scene. The analysis and
    // measurement setters refuse bad input by returning false and keep what
    // was shown; at most 64 points per line.
    bool setAnalysisLines(const std::shared_ptr<const SceneReference>& reference,
                          const std::vector<AnalysisLine>& lines);
    void clearAnalysisLines();
    // A closed line needs at least 3 points.
    bool setMeasurementLine(const std::shared_ptr<const SceneReference>& reference, const std::vector<Vec3d>& points,
                            bool closed);
    void clearMeasurementLine();
    MeasurementLineSnapshot measurementLine() const;
    // Throws std::runtime_error for another model or scene, a model-preview
    // window, more than 50000 edges or a non-finite coordinate.
    void setTopologyBoundaryLines(const std::shared_ptr<const PlacedModel>& model,
                                  const std::vector<std::array<Vec3d, 2>>& edges);
    void clearTopologyBoundaryLines();
    BoundaryOverlayDiagnostics boundaryOverlayDiagnostics() const;

    // Selection. Setting multiple selection does not repaint; switching
    // point inspection clears the selection.
    void activateSelection(std::uint64_t drawIndex);
    void clearSelection();
    bool selectFeatureRanges(const std::vector<std::uint64_t>& drawIndices);
    std::vector<std::uint64_t> selectedIndices() const;
    bool selectCitySurface(const std::shared_ptr<const PlacedModel>& model, std::uint64_t surface);
    void setMultipleSelectionEnabled(bool enabled);
    bool multipleSelectionEnabled() const;
    void setPointInspectionEnabled(bool enabled);
    bool pointInspectionEnabled() const;
    PointSelectionSnapshot pointSelection() const;
    ModelSelectionSnapshot modelSelection() const;
    VectorSelectionSnapshot vectorSelection() const;

    // Filters, themes and time, per layer id. An empty theme field removes
    // the theme; setTimeFilter throws std::invalid_argument for a filter that
    // does not validate.
    FeatureFilter filter(const QString& layer) const;
    void setFilter(const QString& layer, const FeatureFilter& filter);
    // Empty without a displayed scene or a layer of that id.
    std::optional<LayerFilterSummary> filterSummary(const QString& layer) const;
    QString theme(const QString& layer) const;
    void setTheme(const QString& layer, const QString& field);
    SceneTimeFilter timeFilter() const;
    void setTimeFilter(const SceneTimeFilter& filter);

    // Layer appearance. A layer above 2 throws std::invalid_argument
    // "Invalid display layer"; an opacity outside [0, 1], or a colour that is
    // neither invalid nor opaque (the terrain takes only an invalid one),
    // throws "Invalid layer appearance" and stores nothing.
    LayerAppearance layerAppearance(DisplayLayer layer) const;
    void setLayerAppearance(DisplayLayer layer, const LayerAppearance& appearance);
    // Roads or buildings only, with an invalid or opaque colour (else
    // "Expected opaque vector color"); drops the first such layer's theme.
    void setLayerColor(DisplayLayer layer, const QColor& colour);
    // Source colours for roads and buildings, themes dropped; visibility and
    // opacity stay.
    void restoreSourceColors();

    // Removal. removeVectorLayer reports a refusal in `error` and returns
    // false; it never throws for one.
    bool removeVectorLayer(const QString& layer, QString& error);
    // Drops the imagery; holders of the old reference see it as stale.
    void removeImagery();

    // Vector queries. The mask throws std::runtime_error "Layer filter
    // changed. Retry the query." while the filter bytes do not match the
    // draw records.
    VectorQueryMask vectorQueryMask() const;
    // True while `filter` equals the current filter bytes.
    bool matchesVectorQueryFilter(const std::vector<std::uint8_t>& filter) const;
    // Starts building the displayed scene's geometry index in the background.
    // `filter` is empty or holds one byte per draw record (0 leaves the
    // record out); a wrong length fails the build, not this call. Throws
    // when the snapshot is refused (see SceneQueryPreparation).
    std::unique_ptr<SceneQueryPreparation> prepareVectorQuery(std::vector<std::uint8_t> filter,
                                                              std::uint64_t additionalReservedBytes);
    // Read-only copy of the displayed scene's roads, buildings, draw records
    // and filter bytes (makeSceneVectorSnapshot's rules and texts).
    std::unique_ptr<SceneVectorSnapshot> vectorSnapshot(std::uint64_t maxVectorVertices) const;

    // Models and previews. Scene-bound content must have been placed for the
    // displayed scene's reference (by pointer), else std::invalid_argument.
    // setModel(nullptr) removes the placed model; any call stops a tile
    // stream and fires selection-changed once.
    void setModel(std::shared_ptr<const PlacedModel> model);
    ModelState modelState() const;
    // Model-preview windows only (std::logic_error elsewhere). A refused
    // preview terrain throws std::runtime_error with the viewport's reason.
    void setModelPreview(const GltfModel& model);
    void setPointPreview(const LasPointCloud& points, PointStyle style);
    // Settings need a displayed scene.
    void setPointCloud(std::shared_ptr<const PlacedModel> cloud, std::optional<PointCloudSettings> settings);

    // 3D tiles over the displayed georeferenced scene at height scale 1. The
    // batch budget (64..128 MiB) is checked before the thread rule.
    void startTileset(const QString& source, bool offline);
    void startTileset(const QString& source, bool offline, std::uint64_t batchBudget);
    void stopTileset();
    TilesetStreamState tilesetState() const;
    TileFeatureStyle tilesetStyle() const;
    void setTilesetStyle(const TileFeatureStyle& style);

    // COPC detail streaming; the index and reference move into the stream.
    void startCopc(const LasPointCloud& cloud, std::shared_ptr<const CopcLodIndex> index, const QString& source,
                   const HeightReference& height, PointStyle style, std::shared_ptr<const SceneReference> reference);
    void stopCopc();
    CopcStreamState copcState() const;

    // Boolean results. The layer and the visible flag stay when the geometry
    // is cleared.
    void setBooleanResult(RestoredBoolean result);
    void setBooleanResultVisible(bool visible);
    void clearBooleanResult();
    BooleanResultState booleanResultState() const;
    BooleanSelectionSnapshot booleanSelection() const;
    // Empty without a layer; std::logic_error with a layer but no scene.
    QJsonObject booleanProjectRecord() const;

    // Memory limits. Both limits lie in 1 MiB..1 TiB, else
    // std::invalid_argument and nothing changes.
    void setRenderMemoryLimits(const RenderMemoryLimits& limits);
    RenderMemoryLimits renderMemoryLimits() const;
    void setPreparationMemoryHooks(PreparationMemoryHooks hooks);
    // CPU bytes a scene load keeps alive beside the new scene; throws
    // std::runtime_error on overflow.
    std::uint64_t retainedLoadGeometryBytes() const;

    // Diagnostics: copies of the viewport's counters.
    RenderDiagnostics renderDiagnostics() const;
    RenderMemoryDiagnostics renderMemoryDiagnostics() const;
    RenderWorkloadDiagnostics renderWorkloadDiagnostics() const;
    PresentationDiagnostics presentationDiagnostics() const;
    StreamingDiagnostics streamingDiagnostics() const;
    TerrainMemoryDiagnostics terrainMemoryDiagnostics() const;
    SourcePreparationDiagnostics sourcePreparationDiagnostics() const;
    TimingDiagnostics timingDiagnostics() const;
    // Sets both timing switches and clears the samples.
    void setTimingCollection(bool collect, bool attributeStages);
    void resetTimingSamples();
    // What the displayed terrain's LOD patches reference in its vertex store.
    QJsonObject lodStorageDiagnostics() const;

private:
    struct Impl;

    // The thread and liveness rule every member starts with; returns the
    // live window.
    VulkanViewport& viewport() const;

    std::unique_ptr<Impl> m_impl;
};

} // namespace Vantrel3D
