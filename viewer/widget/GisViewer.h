#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "core/foundation/shapes/GisShapeType.h"
#include "core/layers/layers/GisLayer.h"
#include "core/layers/layers/GisLayerStyle.h"
#include "core/layers/symbology/GisSymbolTheme.h"
#include "core/services/routing/RoutingCostMetric.h"
#include "core/services/routing/RoutingGraph.h"
#include "core/services/routing/RoutingNearestNodeResult.h"
#include "core/services/routing/RoutingRoute.h"
#include "core/services/routing/RoutingNodeIndex.h"
#include "core/spatial/index/SpatialIndexType.h"
#include "viewer/data/FeatureHitTestResult.h"
#include "viewer/data/SpatialIndexPreparationState.h"
#include "viewer/render/FeatureContinuityState.h"
#include "viewer/render/LayerRenderCacheEntry.h"
#include "viewer/render/RenderBackendPreference.h"
#include "viewer/render/RenderLayerMetrics.h"
#include "viewer/render/RenderSnapshot.h"
#include "viewer/render/RenderTile.h"
#include "viewer/render/RenderTileCacheEntry.h"
#include "viewer/widget/GisViewerRouteResult.h"
#include "viewer/widget/GisViewerRoutingBuildOptions.h"
#include "viewer/widget/GisViewerTool.h"
#include "viewer/render/LayerEntry.h"
#include "viewer/render/ShapeEntry.h"
#include "vantrel.viewer_export.h"

#include <QCache>
#include <QColor>
#include <QCursor>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QOpenGLWidget>
#include <QPen>
#include <QPoint>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QKeyEvent;
class QMouseEvent;
class QPainter;
class QTimer;
class QXmlStreamAttributes;
class QXmlStreamReader;
class QXmlStreamWriter;

namespace Vantrel::Core::CoordinateSystems {
class CoordinateSystem;
class CoordinateTransformer;
} // namespace Vantrel::Core::CoordinateSystems

namespace Vantrel::Core::Layers {
class GisLayerVector;
} // namespace Vantrel::Core::Layers

namespace Vantrel::Core::Shapes {
class GisShapePolygon;
} // namespace Vantrel::Core::Shapes

namespace Vantrel::Viewer::FeatureSources {
struct GisFeatureGeometry;
} // namespace Vantrel::Viewer::FeatureSources

namespace Vantrel::Viewer::Loading {
struct LayerLoadOptions;
} // namespace Vantrel::Viewer::Loading

namespace Vantrel::Viewer::Rendering {
class IRenderBackend;
struct RenderBackendReport;
struct RenderGraphInput;
struct EditableCandidateState;
struct RenderComposeJob;
struct RenderComposeResult;
struct RenderContext;
struct RenderJobOutcome;
struct RenderLayerTileJob;
struct RenderLayerTilePlan;
struct RenderLayerTileResult;
struct RenderMetrics;
class RenderWorkerPool;
} // namespace Vantrel::Viewer::Rendering

namespace Vantrel::Viewer::Labeling {
class LabelEngine;
class LabelSettings;
struct LabelCollectStats;
} // namespace Vantrel::Viewer::Labeling

namespace Vantrel::Core::Layers {
class GisLayerRaster;
} // namespace Vantrel::Core::Layers

namespace Vantrel::Formats::Raster::Xyz {
class GisLayerXYZ;
} // namespace Vantrel::Formats::Raster::Xyz

namespace Vantrel::Viewer::Rendering {
struct RasterTilePreviewStats;
} // namespace Vantrel::Viewer::Rendering

namespace Vantrel::Core::Symbology {
class GisSymbolRenderer;
} // namespace Vantrel::Core::Symbology

namespace Vantrel::Viewer {

// The signal signatures name these types unqualified.
using Core::Layers::GisLayer;
using Core::Shapes::GisExtent;
using Core::Shapes::GisShapePoint;

struct RenderGenerationState;
struct GisViewerTestAccess;
struct GisViewerCacheTestAccess;
struct GisViewerDrawTestAccess;
class GisViewerRenderHost;
struct GisViewerProjectTestAccess;
struct GisViewerPaintTestAccess;
struct GisViewerEditTestAccess;

// The 2D map widget: layer list, overlay shapes, view, coordinate system and
// zoom, with every change announced through signals. All public operations
// run on the GUI thread that owns the widget; render threads reach it only
// through the render generation, the read-only render queries and posted calls.
class VANTREL_VIEWER_EXPORT GisViewer : public QOpenGLWidget {
    Q_OBJECT
    Q_PROPERTY(bool VerboseMode READ verboseMode WRITE setVerboseMode)
    Q_PROPERTY(QString LoggingMode READ loggingModeName WRITE setLoggingModeName)
    Q_PROPERTY(bool RenderDebugWindow READ renderDebugWindow WRITE setRenderDebugWindow)
    Q_PROPERTY(bool RenderDebugFile READ renderDebugFile WRITE setRenderDebugFile)
    Q_PROPERTY(bool RenderStepLog READ renderStepLog WRITE setRenderStepLog)
    Q_PROPERTY(bool ShowFPS READ showFPS WRITE setShowFPS)
    Q_PROPERTY(bool ShowExtraInfo READ showExtraInfo WRITE setShowExtraInfo)
    Q_PROPERTY(bool UseHardwareAcceleration READ useHardwareAcceleration WRITE setUseHardwareAcceleration)
    Q_PROPERTY(QString RenderBackendPreference READ renderBackendPreferenceName WRITE setRenderBackendPreferenceName)
    Q_PROPERTY(QString CurrentRenderBackend READ currentRenderBackendName NOTIFY renderBackendChanged)
    Q_PROPERTY(double MapScale READ getMapScale)
    Q_PROPERTY(QColor MapBackgroundColor READ mapBackgroundColor WRITE setMapBackgroundColor)

public:
    using CoordinateSystem = Core::CoordinateSystems::CoordinateSystem;
    using CoordinateTransformer = Core::CoordinateSystems::CoordinateTransformer;
    using GisLayerVector = Core::Layers::GisLayerVector;
    using GisLayerStyle = Core::Layers::GisLayerStyle;
    using GisShape = Core::Shapes::GisShape;
    using GisShapePolyline = Core::Shapes::GisShapePolyline;
    using GisShapeType = Core::Shapes::GisShapeType;
    using GisFeatureSource = FeatureSources::GisFeatureSource;
    using FeatureHitTestResult = FeatureSources::FeatureHitTestResult;
    using SpatialIndexType = Core::Spatial::SpatialIndexType;
    using SpatialIndexPreparationState = FeatureSources::SpatialIndexPreparationState;
    using RenderContext = Rendering::RenderContext;
    using RenderBackendPreference = Rendering::RenderBackendPreference;

    explicit GisViewer(QWidget* parent = nullptr);
    ~GisViewer() override;

    GisViewer(const GisViewer&) = delete;
    GisViewer& operator=(const GisViewer&) = delete;

    bool event(QEvent* event) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Display settings.
    bool verboseMode() const;
    void setVerboseMode(bool verbose);
    QString loggingModeName() const;
    void setLoggingModeName(const QString& name);
    bool renderDebugWindow() const { return m_renderDebugWindow; }
    void setRenderDebugWindow(bool enabled);
    bool renderMetricsVisible() const { return renderDebugWindow(); }
    void setRenderMetricsVisible(bool visible) { setRenderDebugWindow(visible); }
    bool renderDebugFile() const { return m_renderDebugFile; }
    void setRenderDebugFile(bool enabled) { m_renderDebugFile = enabled; }
    bool renderStepLog() const { return m_renderStepLog; }
    void setRenderStepLog(bool enabled) { m_renderStepLog = enabled; }
    bool showFPS() const { return m_showFps; }
    void setShowFPS(bool show);
    bool showExtraInfo() const { return m_showExtraInfo; }
    void setShowExtraInfo(bool show);
    QString extraInfoText() const { return m_extraInfoText; }
    void setExtraInfoText(const QString& text);
    bool useHardwareAcceleration() const { return m_useHardwareAcceleration; }
    void setUseHardwareAcceleration(bool enabled);
    RenderBackendPreference renderBackendPreference() const { return m_renderBackendPreference; }
    void setRenderBackendPreference(RenderBackendPreference preference);
    QString renderBackendPreferenceName() const;
    // An unrecognised text keeps the current preference.
    void setRenderBackendPreferenceName(const QString& name);
    static RenderBackendPreference parseRenderBackendPreferenceText(const QString& text,
                                                                   RenderBackendPreference fallback);
    static RenderBackendPreference parseRenderBackendPreferenceAttribute(const QXmlStreamAttributes& attributes,
                                                                        const QString& name,
                                                                        RenderBackendPreference fallback);
    static QString renderBackendPreferenceText(RenderBackendPreference preference);
    static QString renderBackendPreferenceDisplayText(RenderBackendPreference preference);
    QString currentRenderBackendName() const { return m_currentRenderBackendName; }
    // One report line per element: settings, the back end in use, the last
    // render's back end and the availability of every back end.
    QList<QString> renderBackendDiagnostics() const;
    double GetFPS() const { return m_framesPerSecond; }
    QColor mapBackgroundColor() const { return m_mapBackgroundColor; }
    void setMapBackgroundColor(const QColor& color);
    void setMapStyle(Core::Symbology::GisSymbolTheme theme, bool applyToLayers);
    QString renderStepLogPath() const { return m_renderStepLogPath; }
    void setRenderStepLogPath(const QString& path);
    QString renderMetricsLogPath() const { return m_renderMetricsLogPath; }
    void setRenderMetricsLogPath(const QString& path);
    SpatialIndexType spatialIndexType() const { return m_spatialIndexType; }
    void setSpatialIndexType(SpatialIndexType type);
    static QString spatialIndexTypeText(SpatialIndexType type);
    void notifyIndexCreating(const QString& layerName);
    void notifyIndexCreated(const QString& layerName);
    void notifyIndexLoaded(const QString& layerName);
    void queueExternalTileRefresh();

    // Layer list.
    void addLayer(const GisLayer& layer, std::shared_ptr<GisFeatureSource> featureSource);
    void addLayer(const GisLayer& layer);
    void addLayer(std::unique_ptr<GisLayer>&& layer, std::shared_ptr<GisFeatureSource> featureSource);
    void addLayer(std::unique_ptr<GisLayer>&& layer);
    bool addLayerFromPath(const QString& path, const Loading::LayerLoadOptions& options, QString* errorMessage);
    bool addLayerFromPath(const QString& path, QString* errorMessage);
    static std::shared_ptr<GisFeatureSource>
    createFeatureSourceForLayer(const GisLayer& layer, SpatialIndexType indexType,
                                const std::function<void(int)>& progress,
                                const std::function<void(SpatialIndexPreparationState)>& indexState);
    static std::unique_ptr<GisLayer> createProjectLayerForPath(const QString& path);
    bool removeLayer(int index);
    bool removeLayerByName(const QString& name);
    bool moveLayer(int from, int to);
    void clearLayers();
    void clearAll();
    bool setLayerVisible(int index, bool visible);
    void refreshLayers();
    void releaseRetiredRenderObjectsIfIdle();

    int layerCount() const;
    GisLayer* mapLayerAt(int index) const;
    GisLayerVector* layerAt(int index) const;
    GisLayer* mapLayerByName(const QString& name) const;
    int mapLayerIndex(const GisLayer* layer) const;
    bool isLayerEditing(int index) const;
    bool isLayerDirty(int index) const;
    static QString layerDisplayName(const GisLayer& layer);
    QString layerDisplayText(int index) const;
    static QString layerPath(const GisLayer& layer);
    static QString layerTypeForLayer(const GisLayer& layer, const QString& path);
    static QString layerTypeForPath(const QString& path);
    GisShapeType layerShapeType(int index) const;
    GisExtent layerProjectedExtent(int index) const;
    // GDAL's message for the last read of the layer's data that failed (a
    // damaged file draws only what could be read); empty when none did.
    QString layerReadError(int index) const;
    // Records of the layer's data read without a usable geometry (none, an
    // empty one, or one with nothing to draw), which the map leaves out.
    qint64 layerRecordsWithoutGeometry(int index) const;

    // In-memory layers and overlay shapes.
    int addOpenStreetMapLayer(bool useLocalCache);
    int addPointLayer(const QString& name, QList<GisShapePoint> points, const GisLayerStyle& style,
                      std::shared_ptr<CoordinateSystem> coordinateSystem);
    int addPolylineLayer(const QString& name, const GisShapePolyline& polyline, const GisLayerStyle& style,
                         std::shared_ptr<CoordinateSystem> coordinateSystem);
    int addPolylineLayer(const QString& name, QList<QList<GisShapePoint>> lines, const GisLayerStyle& style,
                         std::shared_ptr<CoordinateSystem> coordinateSystem);
    int addPolygonLayer(const QString& name, QList<QList<GisShapePoint>> rings, const GisLayerStyle& style,
                        std::shared_ptr<CoordinateSystem> coordinateSystem);
    void addShape(const GisShape* shape, const GisLayerStyle& style);
    void addOwnedShape(std::unique_ptr<GisShape> shape, const GisLayerStyle& style);
    bool addWktShape(const QString& wkt, const GisLayerStyle& style);
    void clearShapes();
    int shapeCount() const { return static_cast<int>(m_shapes.size()); }
    void closeProject();

    // Routing on a GDAL line layer: one graph at a time, read from the
    // layer's file (pending edits are not routed on).
    bool buildRoutingGraphForLayer(int layerIndex, const GisViewerRoutingBuildOptions& options);
    bool hasRoutingGraph() const;
    const Core::Routing::RoutingGraph* routingGraph() const;
    int routingGraphNodeCount() const { return m_routingGraph.nodeCount(); }
    int routingGraphEdgeCount() const { return m_routingGraph.edgeCount(); }
    int routingGraphLayerIndex() const { return m_routingLayerIndex; }
    Core::Routing::RoutingNearestNodeResult nearestRoutingNode(const GisShapePoint& point,
                                                               double maximumDistance) const;
    Core::Routing::RoutingRoute shortestRouteBetweenNodes(int fromNode, int toNode,
                                                          Core::Routing::RoutingCostMetric metric,
                                                          double defaultSpeedKmh) const;
    // The snap tolerance is in metres.
    GisViewerRouteResult shortestRouteBetweenPoints(const GisShapePoint& start, const GisShapePoint& end,
                                                    Core::Routing::RoutingCostMetric metric, double snapTolerance,
                                                    double defaultSpeedKmh) const;
    std::unique_ptr<GisLayerVector> createRouteLayer(const GisViewerRouteResult& result, const QString& name) const;
    // Inserts the route as layer 0; -1 when the result holds no drawable route.
    int addRouteLayer(const GisViewerRouteResult& result, const QString& name, bool zoomToRoute);
    GisViewerRouteResult addShortestRouteLayerBetweenPoints(const GisShapePoint& start, const GisShapePoint& end,
                                                            Core::Routing::RoutingCostMetric metric,
                                                            double snapTolerance, double defaultSpeedKmh,
                                                            const QString& name, bool zoomToRoute);

    // Project files: the whole map as one XML document.
    bool saveProject(const QString& path) const;
    bool openProject(const QString& path, const std::function<void(int, const QString&)>& progress);
    bool openProject(const QString& path);

    // View, coordinate system and zoom.
    QPointF worldToScreen(const GisShapePoint& point) const;
    QPointF WorldToScreen(const GisShapePoint& point) const { return worldToScreen(point); }
    QPointF worldToScreen(const GisShapePoint& point, const RenderContext& context) const;
    GisShapePoint screenToWorld(const QPointF& point) const;
    GisShapePoint ScreenToWorld(const QPointF& point) const { return screenToWorld(point); }
    CoordinateSystem* coordinateSystem() const { return m_coordinateSystem.get(); }
    void setCoordinateSystem(std::shared_ptr<CoordinateSystem> coordinateSystem);
    void setViewExtent(const GisExtent& extent);
    GisExtent viewExtent() const;
    bool hasViewExtent() const { return m_hasViewExtent; }
    void fullExtent();
    GisExtent calculateFullExtent() const;
    // Draws the layers, overlay shapes and labels over the extent into a new
    // image (GUI thread; blocks until done). A null image and the reason in
    // `error` when the size or extent cannot be drawn or the render was
    // cancelled under the call.
    QImage renderToImage(const QSize& size, const GisExtent& extent, QString* error) const;
    // The current view extent, or the full extent when no view is set.
    QImage renderToImage(const QSize& size, QString* error) const;
    // Draws every visible layer, capped and simplified, into `rect` of any
    // painter with `extent` (view coordinates) stretched onto it. An empty
    // rectangle or extent leaves the painter untouched.
    void drawOverview(QPainter& painter, const QRectF& rect, const GisExtent& extent) const;
    double pixelsPerMapUnit() const { return scale(); }
    double getMapScale() const;
    void zoomAtPoint(const QPoint& screenPoint, double factor);
    void zoomIn(double factor);
    void zoomOut(double factor);
    void zoomTo(const QRect& screenRect);
    bool zoomToLayer(int index);
    bool zoomToSelectedFeatures();

    // Coordinate transformation between layers and the view.
    bool canTransform(const GisLayer* layer) const;
    bool canTransform(const GisLayer* layer, const RenderContext& context) const;
    GisShapePoint projectPoint(const GisShapePoint& point, const GisLayer* layer) const;
    GisShapePoint projectPoint(const GisShapePoint& point, const GisLayer* layer, const RenderContext& context,
                               const CoordinateTransformer* transformer) const;
    GisShapePoint mapPointToLayerCrs(const GisShapePoint& point, const GisLayer* layer) const;
    double mapToleranceToLayerCrs(const GisShapePoint& point, double tolerance, const GisLayer* layer) const;
    static GisExtent pointToleranceExtent(const GisShapePoint& point, double tolerance);
    GisExtent transformExtent(const GisExtent& extent, const CoordinateTransformer& transformer, int steps) const;
    static GisExtent geographicAreaOfUse(const CoordinateSystem* coordinateSystem);
    GisExtent projectedExtent(const LayerEntry& entry) const;
    GisExtent projectedExtent(const GisLayer& layer) const;
    GisExtent projectedVectorExtent(const GisLayerVector& layer, const CoordinateTransformer& transformer) const;
    GisExtent layerQueryExtent(const GisLayer* layer, const RenderContext& context) const;
    GisExtent layerViewportQueryExtent(const GisLayer* layer, const RenderContext& context) const;
    static GisExtent intersectExtents(const GisExtent& a, const GisExtent& b);
    static QCursor cursorForTool(GisViewerTool tool);

    // Interaction tool (GUI thread). A change ends every drag without acting
    // on it; leaving the sketching tools drops the sketch.
    GisViewerTool activeTool() const { return m_activeTool; }
    void setActiveTool(GisViewerTool tool);

    // Sketching and edit snapping (GUI thread). The tolerance is in pixels,
    // kept within 1..64; a value that is not finite is ignored.
    void cancelEditSketch();
    bool hasActiveEditSketch() const;
    bool editSnappingEnabled() const { return m_editSnappingEnabled; }
    void setEditSnappingEnabled(bool enabled);
    double editSnappingTolerancePixels() const { return m_editSnappingTolerancePixels; }
    void setEditSnappingTolerancePixels(double pixels);
    QHash<QString, QVariant> defaultAttributesForLayer(int layerIndex) const;

    // Render support queries (some are called from render threads).
    bool isRenderCancelled(const RenderContext& context) const;
    bool canUseRenderContextForObsoletePreview(const RenderContext& context) const;
    bool hasVisibleRasterLayer() const;
    bool hasVisibleFileRasterLayer() const;
    bool hasVisibleNonFileRasterLayer() const;
    bool hasVisibleLabels(const RenderContext& context) const;
    // Labels of the layer's style are on and shown at this scale.
    bool layerLabelsVisible(const GisLayer& layer, double scale) const;
    static bool hasInformativeLabelText(const QString& text);
    bool layerUsesFeatureDependentSymbology(const GisLayerVector& layer) const;
    void prepareRenderCaches(const RenderContext& context) const;
    GisExtent tileWorldExtent(const RenderContext& context, const QRect& tileRect) const;

    // Feature hit testing: top layer (index 0) first; nothing here changes the widget.
    QList<FeatureHitTestResult> hitTestFeatures(const GisShapePoint& point, double tolerance);
    QList<FeatureHitTestResult> hitTestFeaturesAt(const QPointF& widgetPoint, int tolerancePixels);
    QList<FeatureHitTestResult> hitTestFeaturesInExtent(const GisExtent& extent);
    QList<FeatureHitTestResult> hitTestFeaturesInScreenRect(const QRect& rect);
    FeatureHitTestResult hitTestTopFeatureAt(const QPointF& widgetPoint, int tolerancePixels);

    // Selection.
    void addSelectedFeature(const FeatureHitTestResult& hit);
    void toggleSelectedFeature(const FeatureHitTestResult& hit);
    QList<FeatureHitTestResult> selectedFeatures() const { return m_selectedFeatures; }
    int selectedFeatureCount() const { return static_cast<int>(m_selectedFeatures.size()); }
    GisExtent selectedFeaturesExtent() const;
    void setSelectedFeature(const FeatureHitTestResult& hit);
    void clearSelectedFeatures();
    int activeEditLayerIndex() const { return m_activeEditLayerIndex; }

    // Edit permissions.
    bool canEditLayer(int layerIndex) const;
    // Every selected feature lies in an editing layer and is still there.

    // Edit sessions: the layer keeps the edit state and history; every step
    // first makes sure no render reads the layer.
    bool beginEditLayer(int index);
    bool commitEditLayer(int index);
    bool commitEditLayer(int index, const std::function<void(int)>& progress);
    bool rollbackEditLayer(int index);
    bool undoEditLayer(int index);
    bool redoEditLayer(int index);
    bool canUndoEditLayer(int index) const;
    bool canRedoEditLayer(int index) const;
    bool setActiveEditLayerIndex(int index);

    // Adding features (view coordinates, except addShapeToEditLayer).
    QHash<QString, QVariant> newFeatureAttributes() const { return m_newFeatureAttributes; }
    void setNewFeatureAttributes(const QHash<QString, QVariant>& attributes) { m_newFeatureAttributes = attributes; }
    void clearNewFeatureAttributes() { m_newFeatureAttributes.clear(); }
    QString lastEditMessage() const { return m_lastEditMessage; }
    bool addPointToEditLayer(int index, const GisShapePoint& point);
    bool addPointToEditLayer(int index, const GisShapePoint& point, const QHash<QString, QVariant>& attributes);
    bool addPolylineToEditLayer(int index, const QList<GisShapePoint>& vertices);
    bool addPolylineToEditLayer(int index, const QList<GisShapePoint>& vertices,
                                const QHash<QString, QVariant>& attributes);
    bool addPolygonToEditLayer(int index, const QList<GisShapePoint>& vertices);
    bool addPolygonToEditLayer(int index, const QList<GisShapePoint>& vertices,
                               const QHash<QString, QVariant>& attributes);
    bool addPointToActiveEditLayer(const GisShapePoint& point);
    bool addPointToActiveEditLayer(const GisShapePoint& point, const QHash<QString, QVariant>& attributes);
    bool addPolylineToActiveEditLayer(const QList<GisShapePoint>& vertices);
    bool addPolylineToActiveEditLayer(const QList<GisShapePoint>& vertices,
                                      const QHash<QString, QVariant>& attributes);
    bool addPolygonToActiveEditLayer(const QList<GisShapePoint>& vertices);
    bool addPolygonToActiveEditLayer(const QList<GisShapePoint>& vertices,
                                     const QHash<QString, QVariant>& attributes);
    bool addShapeToEditLayer(int index, std::unique_ptr<GisShape> shape);
    bool addShapeToEditLayer(int index, std::unique_ptr<GisShape> shape, const QHash<QString, QVariant>& attributes);

    // Vertex editing (layer coordinates).
    bool insertFeatureVertexInEditLayer(const FeatureHitTestResult& hit, int part, int vertex,
                                        const GisShapePoint& position);
    bool deleteFeatureVertexInEditLayer(const FeatureHitTestResult& hit, int part, int vertex);
    bool deleteSelectedVertexFromEditLayer();
    bool canEditSelectedVertices() const;

    // Changing and deleting features.
    bool deleteShapeFromEditLayer(int index, int shapeId);
    bool deleteSelectedFeaturesFromEditLayer();
    // The offset is in each layer's own coordinates.
    bool moveSelectedFeaturesInEditLayer(double dx, double dy);
    bool setFeatureAttributesInEditLayer(int index, int shapeId, int featureId,
                                         const QHash<QString, QVariant>& attributes);
    bool setShapeAttributesInEditLayer(int index, int shapeId, const QHash<QString, QVariant>& attributes);
    bool canEditSelectedFeatures() const;
    bool canMoveSelectedFeatures() const { return canEditSelectedFeatures(); }

    // Render pipeline seams.
    int renderGeneration() const;
    // Returns when no render job or worker started so far can still read a
    // layer: a caller may then free a layer it removed (GUI thread).
    void waitForRenderJobsToFinish();
    void invalidateRenderCache(bool clearTileCache, bool clearLayerCaches);
    void scheduleRender();
    void requestAsyncRender();
    // Starts one background job for the context (GUI thread).
    void startRenderJob(RenderContext context);
    void updateRenderSnapshotImmediately();
    // Frames are always painted from the buffered snapshot.
    bool shouldPaintDirectGpuFrame() const { return false; }
    RenderContext createRenderContext(int generation) const;
    QList<QRect> createRenderTiles(const RenderContext& context) const;
    RenderContext createTileRenderContext(const RenderContext& frame, const QRect& tile) const;
    std::shared_ptr<Rendering::RenderMetrics> createRenderMetrics(const RenderContext& context) const;
    static int renderTileSize(const RenderContext& context);
    // Layer-tile composition: each visible layer of a tile drawn into an
    // image of its own, then composed in plan order (render threads).
    bool shouldUseLayerParallelRendering(const RenderContext& context, const Rendering::RenderLayerTilePlan& plan,
                                         bool singleGpuWorker, QString* reason) const;
    Rendering::RenderComposeResult renderLayerTileComposeSequential(Rendering::IRenderBackend& backend,
                                                                    const Rendering::RenderComposeJob& job,
                                                                    const Rendering::RenderLayerTilePlan& plan,
                                                                    const RenderContext& context) const;
    Rendering::RenderLayerTileResult renderLayerTileOffscreen(Rendering::IRenderBackend& backend,
                                                              const Rendering::RenderLayerTileJob& job,
                                                              const RenderContext& context) const;
    bool shouldRunLayerTilePassiveExecutionDiagnostic(const RenderContext& context,
                                                      const Rendering::RenderLayerTilePlan& plan,
                                                      QString* reason) const;
    bool shouldRunLayerTileSmokeDiagnostic(const RenderContext& context, const Rendering::RenderLayerTilePlan& plan,
                                           QString* reason) const;
    QList<int> selectLayerTilePassiveDiagnosticJobIndexes(const RenderContext& context,
                                                          const Rendering::RenderLayerTilePlan& plan) const;
    static int selectLayerTileSmokeJobIndex(const Rendering::RenderLayerTilePlan& plan);
    void runLayerTilePassiveExecutionDiagnostic(Rendering::IRenderBackend& backend,
                                                const Rendering::RenderLayerTilePlan& plan,
                                                const QList<Rendering::RenderLayerTileResult>& resultSlots,
                                                const QList<int>& selected, const RenderContext& context) const;
    QString renderLayerCacheSignature() const;
    void clearRoutingGraph();
    // Render diagnostic events on the core log; each returns at once unless
    // the log is in verbose mode.
    void writeRenderStepLog(int generation, const QString& step, qint64 elapsedMs, const QString& detail) const;
    static void writeRenderWorkerLog(const QString& action, int worker, const QString& backend,
                                     const QString& detail);
    void writeRendererStateLog(const QString& action, const QString& reason, const QString& backend, bool hardware,
                               bool fallback) const;
    void writeRenderMetricsLog(const std::shared_ptr<Rendering::RenderMetrics>& metrics) const;
    void writeFeatureContinuityLog(int generation, const QList<Rendering::RenderLayerMetrics>& layers, bool preview,
                                   bool cancelled) const;
    void writeViewContinuityLog(int generation, const QString& reason, const GisExtent& before,
                                const GisExtent& requested, const GisExtent& after, const QPointF* screenAnchor,
                                const GisShapePoint* worldAnchor, double factor, const QString& extra) const;
    static QString diagnosticNumber(double value);
    static QString diagnosticExtent(const GisExtent& extent);
    static QString diagnosticRect(const QRect& rect);
    static QString diagnosticRectF(const QRectF& rect);
    static QString diagnosticSize(const QSize& size);
    static QString diagnosticContext(const RenderContext& context);

    // Callables handed to vector layers' viewport queries and to tile
    // requests. They may run on any thread, also after the widget is gone.
    struct ViewportQueryCallbacks {
        std::function<bool()> isCancelled;
        std::function<void()> batchReady;
    };
    ViewportQueryCallbacks viewportQueryCallbacks(int generation) const;
    std::function<void()> tileReadyCallback() const;
    // Posted calls of render threads, guarded by the render generation.
    std::function<void()> renderRetryPoster(int generation) const;
    std::function<void(int percent)> drawingProgressPoster(int generation) const;
    // A callable for any thread that runs `body` on the GUI thread only while
    // the widget lives and its render generation still equals `generation`.
    std::function<void()> generationGuardedCall(int generation, std::function<void(GisViewer&)> body) const;

signals:
    void activeToolChanged(GisViewerTool tool);
    void mapMouseDown(GisViewerTool tool, QPointF screenPoint, GisShapePoint worldPoint, Qt::MouseButton button,
                      Qt::KeyboardModifiers modifiers);
    void mapMouseMove(GisViewerTool tool, QPointF screenPoint, GisShapePoint worldPoint, Qt::MouseButtons buttons,
                      Qt::KeyboardModifiers modifiers);
    void mapMouseUp(GisViewerTool tool, QPointF screenPoint, GisShapePoint worldPoint, Qt::MouseButton button,
                    Qt::KeyboardModifiers modifiers);
    void mapClicked(GisViewerTool tool, QPointF screenPoint, GisShapePoint worldPoint,
                    Qt::KeyboardModifiers modifiers);
    void mapSelectionBoxFinished(QRect screenRect, GisExtent worldExtent, Qt::KeyboardModifiers modifiers);
    void mouseCoordinatesChanged(QPointF screenPoint, QPointF worldPoint);
    void frameRendered();
    void layersChanged();
    void beforePaint();
    void paintEventOccurred();
    void afterPaint();
    void beforeUpdate();
    void updateEventOccurred();
    void afterUpdate();
    void visibleExtentChanged(GisExtent extent);
    void zoomChanged(double zoomScale);
    void viewChanged();
    void busyChanged(bool busy);
    void drawingProgressChanged(int value, QString text);
    void projectOpening(QString path);
    void projectOpened(QString path);
    void projectClosing();
    void projectClosed();
    void layerAdding(QString layerName);
    void layerAdded(GisLayer* layer);
    void layerRemoving(GisLayer* layer);
    void layerRemoved(QString layerName);
    void layerVisibilityChanged(GisLayer* layer, bool visible);
    void layerEditStateChanged(GisLayer* layer);
    void layerEditSessionStarted(GisLayer* layer);
    void layerEditSessionCommitted(GisLayer* layer);
    void layerEditSessionRolledBack(GisLayer* layer);
    void layerOrderChanged();
    void selectionChanged(int selectedFeatureCount);
    void indexCreating(QString layerName);
    void indexCreated(QString layerName);
    void indexLoaded(QString layerName);
    void renderBackendChanged(QString backendName, bool hardwareAccelerated, bool fallback);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void initializeGL() override;
    void paintGL() override;

private:
    friend struct GisViewerTestAccess;
    friend struct GisViewerDrawTestAccess;
    friend class GisViewerRenderHost;
    friend struct FeatureSourceChunkWorker;
    friend struct GisViewerCacheTestAccess;
    friend struct GisViewerProjectTestAccess;
    friend struct GisViewerPaintTestAccess;
    friend struct GisViewerEditTestAccess;

    // Project file attribute readers, path rules and log.
    static bool parseBoolAttribute(const QXmlStreamAttributes& attributes, const QString& name, bool fallback);
    static int parseIntAttribute(const QXmlStreamAttributes& attributes, const QString& name, int fallback);
    static double parseDoubleAttribute(const QXmlStreamAttributes& attributes, const QString& name,
                                       double fallback);
    static QString parseStringAttribute(const QXmlStreamAttributes& attributes, const QString& name,
                                        const QString& fallback);
    static SpatialIndexType parseSpatialIndexType(const QXmlStreamAttributes& attributes, const QString& name,
                                                  SpatialIndexType fallback);
    static QString relativeProjectPath(const QString& projectPath, const QString& path);
    static QString resolveProjectLayerPath(const QString& projectPath, const QString& path,
                                           const QString& relativePath);
    static QString resolveProjectDirectoryPath(const QString& projectPath, const QString& directory,
                                               const QString& relativeDirectory);
    // A cache folder named by a project file, or empty when the file may not
    // send tile writes there.
    static QString acceptedProjectCacheDirectory(const QString& projectPath, const QString& directory);
    static void writeProjectSerializationLog(const QString& action, const QString& status,
                                             const QString& projectPath, qint64 elapsedMs, int layerCount,
                                             const QString& error);
    static int projectProgressValue(int index, int total, int phase);
    static int projectPhaseProgress(int start, int end, int index, int total, int phase);
    // Project layers.
    static std::unique_ptr<GisLayer> createProjectXyzLayer(const QXmlStreamAttributes& attributes,
                                                           const QString& projectPath);
    static std::unique_ptr<GisLayer> createProjectWmsLayer(const QXmlStreamAttributes& attributes,
                                                           const QString& projectPath);
    static std::unique_ptr<GisLayer> createProjectWmtsLayer(const QXmlStreamAttributes& attributes,
                                                            const QString& projectPath);
    static std::unique_ptr<GisLayer> createProjectWfsLayer(const QXmlStreamAttributes& attributes);
    static std::unique_ptr<GisLayer> readProjectLayer(QXmlStreamReader& reader, const QString& projectPath,
                                                      SpatialIndexType indexType,
                                                      const std::function<void(const GisLayer&)>& created,
                                                      const std::function<void(int)>& progress);
    static void openProjectLayer(GisLayer& layer, const QXmlStreamAttributes& attributes,
                                 const std::function<void(int)>& progress);
    static void openProjectLayer(GisLayer& layer, const std::function<void(int)>& progress);
    void writeProjectLayer(QXmlStreamWriter& writer, const GisLayer& layer, const QString& projectPath,
                           int order) const;
    // Style and symbology elements.
    static void writeStyleXml(QXmlStreamWriter& writer, const GisLayerStyle& style);
    static void readStyleElement(QXmlStreamReader& reader, GisLayerStyle& style);
    static void writeSymbologyXml(QXmlStreamWriter& writer, const Core::Symbology::GisSymbolRenderer& renderer);
    static std::unique_ptr<Core::Symbology::GisSymbolRenderer> readSymbologyElement(QXmlStreamReader& reader,
                                                                                    const GisLayerStyle& baseStyle);
    static int parseSymbolRuleOperator(const QString& text);

    struct CachedLayerRender {
        QImage image;
        quint64 useStamp = 0;
    };
    struct CachedRenderTile {
        Rendering::RenderTile tile;
        quint64 useStamp = 0;
    };

    void addLayerEntry(GisLayer* layer, std::shared_ptr<GisFeatureSource> featureSource);
    void adoptFirstLayerCoordinateSystem();
    void renumberLayerIndexes(const std::function<int(int)>& map);
    void removeAllLayerEntries();
    void resetView();
    // The change sequence shared by the two back-end settings.
    void applyRenderBackendChange(const QString& reason);
    void updateCurrentRenderBackend(const QString& backendName, bool hardware, bool fallback);
    void retireOrDestroyOwnedLayer(GisLayer* layer);
    void retireOrDestroyAllOwnedLayers();
    void retireOrDestroyOwnedShapes();
    // True while a job thread or a pool task may still read layers or shapes;
    // the progress flag alone clears before a cancelled job has stopped.
    bool renderMayReadObjects();
    void emitEmptyView();
    void clearEditSketch();
    void clearActiveEditVertex();
    // Ends a feature move and a vertex drag without acting on them: their
    // hits may point into layers or shapes that are about to go.
    void endEditDrags();
    // The offset of a drag between two view points in a layer's own
    // coordinates; false when either point has no place in its system.
    bool layerMoveOffset(const GisShapePoint& from, const GisShapePoint& to, const GisLayer* layer, double& dx,
                         double& dy) const;
    // Moves the selection by a drag between two view points, each layer by
    // the offset in its own coordinates.
    bool moveSelectedFeaturesBetween(const GisShapePoint& from, const GisShapePoint& to);
    bool moveSelectedFeaturesBy(const std::function<bool(const GisLayer*, double&, double&)>& offsetFor);

    // Edit sessions. The preparation is false when a render still reads the
    // layers after its time limit; the change must then not happen.
    bool prepareForEditMutation(const QString& reason);
    void writeEditDiagnosticLog(const QString& event, const QString& status, const QString& detail,
                                qint64 elapsedMs) const;
    bool isRenderReadingLayers() const;
    void stopRenderTimers();
    // The external-tile refresh bookkeeping as a cache invalidation leaves it.
    void resetExternalTileRefreshState();
    // Waits until no render reads the layers, at most `limitMs`, processing
    // non-input events in slices and delivering posted calls to the pool's
    // workers; true when the renders are done.
    bool waitForRenderQuiet(qint64 limitMs, int eventSliceMs);
    // Drops or refreshes by id the in-memory selection entries (and the active
    // edit vertex) whose shape their layer no longer holds; true when the
    // selection changed (the caller announces it).
    bool reconcileSelectionWithLayers();
    // Removes the entries of one shape object; true when any went.
    bool removeSelectionEntriesOfShape(const GisLayer* layer, const GisShape* shape);
    QString editLayerText(int index) const;
    bool runHistoryStep(int index, bool undo);
    // Adding features.
    QHash<QString, QVariant> attributesForNewEditFeature(int index);
    // The vertices taken into the layer's system, each one coinciding with
    // the last kept one skipped; false (and `invalidMessage` left) when one
    // cannot be transformed.
    bool sketchPartInLayer(const QList<GisShapePoint>& vertices, const GisLayer* layer,
                           const QString& invalidMessage, QList<GisShapePoint>& part);
    // Vertex editing.
    static std::unique_ptr<GisShape> shapeWithInsertedVertex(const GisShape& shape, int part, int vertex,
                                                             const GisShapePoint& position);
    static std::unique_ptr<GisShape> shapeWithMovedVertex(const GisShape& shape, int part, int vertex,
                                                          const GisShapePoint& position);
    static std::unique_ptr<GisShape> shapeWithDeletedVertex(const GisShape& shape, int part, int vertex);
    bool moveFeatureVertexInEditLayer(const FeatureHitTestResult& hit, int part, int vertex,
                                      const GisShapePoint& position);
    bool replaceFeatureGeometryInEditLayer(const FeatureHitTestResult& hit, std::unique_ptr<GisShape> geometry,
                                           const QString& reason, FeatureHitTestResult* refreshed);
    void setActiveEditVertex(const FeatureHitTestResult& hit, int part, int vertex);
    // Replaces the hit's geometry by `geometry` and makes (part, vertex) of
    // the refreshed hit the active edit vertex.
    bool editVertex(const FeatureHitTestResult& hit, std::unique_ptr<GisShape> geometry, const QString& reason,
                    int part, int vertex);
    bool isEditableFeatureHit(const FeatureHitTestResult& hit) const;

    // Hit testing and selection internals.
    struct HitTestCounts {
        int candidates = 0;
        int decoded = 0;
    };
    // Appends the hits of one layer for a layer-unit search box; `layerPoint`
    // empty means the box test, else the point test with `layerTolerance`.
    void collectLayerHits(int index, const GisShapePoint& layerPoint, double layerTolerance,
                          const GisExtent& searchBox, const GisShapePoint& worldPoint, bool firstOnly,
                          QList<FeatureHitTestResult>& hits, HitTestCounts& counts) const;
    GisLayerVector* searchableVectorLayer(int index) const;
    FeatureHitTestResult hitTestFirstFeatureInLayer(int index, const GisShapePoint& point, double tolerance);
    bool hitTestEditableVertexAt(const QPointF& widgetPoint, int tolerancePixels, FeatureHitTestResult& hit,
                                 int& part, int& vertex) const;
    bool hitTestEditableSegmentAt(const QPointF& widgetPoint, int tolerancePixels, FeatureHitTestResult& hit,
                                  int& part, int& vertex) const;
    FeatureHitTestResult createHitTestResult(GisLayerVector* layer, GisShape* shape, int layerIndex,
                                             const GisShapePoint& worldPoint) const;
    FeatureHitTestResult createHitTestResult(GisLayerVector* layer, std::unique_ptr<GisShape> shape, int layerIndex,
                                             const GisShapePoint& worldPoint) const;
    Rendering::EditableCandidateState editableCandidateState(const QPointF& widgetPoint, int tolerancePixels) const;
    bool isEditableSelectionEntry(const FeatureHitTestResult& entry) const;
    static bool takeEditableCandidate(const Rendering::EditableCandidateState& state, FeatureHitTestResult& hit,
                                      int& part, int& vertex);
    static double distancePointToSegmentSquared(const QPointF& point, const QPointF& start, const QPointF& end);
    static int editableVertexCount(const GisShape& shape, int part);
    static bool sameFeatureHit(const FeatureHitTestResult& a, const FeatureHitTestResult& b);
    // Sketch, edit snapping, edit overlays and vertex handles.
    bool appendEditSketchPoint(const GisShapePoint& point);
    bool finishEditSketch();
    GisShapePoint snappedEditWorldPoint(const QPointF& widgetPoint, bool* snapped);
    void updateEditSnapPreview(const QPointF& cursor);
    void clearEditSnapPreview();
    void drawEditSketchOverlay(QPainter& painter) const;
    void drawEditSnapOverlay(QPainter& painter) const;
    void drawEditMoveOverlay(QPainter& painter, const RenderContext& context) const;
    void drawVertexEditOverlay(QPainter& painter, const RenderContext& context) const;
    bool isActiveVertexHandle(const FeatureHitTestResult& hit, int part, int vertex) const;
    void drawVertexHandles(QPainter& painter, const RenderContext& context, const FeatureHitTestResult& hit,
                           const GisShape& shape) const;
    void drawPartVertexHandles(QPainter& painter, const RenderContext& context, const FeatureHitTestResult& hit,
                               const QList<GisShapePoint>& points, int part, bool closed) const;
    void drawSelectionOverlay(QPainter& painter, const RenderContext& context) const;

    // Frame painting and snapshots (GUI thread only): a frame draws the last
    // snapshot transformed to the view, never the layers themselves.
    void paintBufferedFrame();
    void paintBufferedFrame(QPainter& painter);
    void drawRenderSnapshot(QPainter& painter, const RenderContext& context) const;
    void drawRenderSnapshotImage(QPainter& painter, const Rendering::RenderSnapshot& snapshot,
                                 const RenderContext& context, const QString& source, bool log) const;
    void updateInteractionPreviewSnapshot(const RenderContext& context, const Rendering::RenderTile& tile);
    void storeRenderTile(Rendering::RenderTile tile);
    void updateFpsCounter();
    // The overlays over the map: selection, the edit overlays and metrics.
    void mapOverlaysStub(QPainter& painter, const RenderContext& context) const;
    // Boxes painted over the finished frame, each behind its own switch.
    void drawFpsOverlay(QPainter& painter) const;
    void drawMetricsOverlay(QPainter& painter) const;
    void drawExtraInfoOverlay(QPainter& painter) const;
    static QString boolText(bool value);
    int addMemoryLayer(std::unique_ptr<GisLayerVector> layer);
    std::shared_ptr<CoordinateSystem> memoryLayerCoordinateSystem(std::shared_ptr<CoordinateSystem> given) const;

    double scale() const;
    double horizontalPadding() const;
    double verticalPadding() const;
    GisExtent adjustExtentToViewport(const GisExtent& extent) const;
    // A zero width or height grows by half a unit on each side.
    static GisExtent widenDegenerateExtent(const GisExtent& extent);
    void applyPendingWheelZoom();
    void completeInteraction();
    // Mouse and key handling steps of the tools.
    void panToMousePoint(const QPoint& pos, const QPointF& position, const GisShapePoint& world);
    void pressEditVertex(const QPointF& position, const GisShapePoint& world);
    void releaseClick(QMouseEvent* event);
    // Shows the outcome of finishing the sketch by double click or key.
    void showSketchFinishMessage(bool finished);
    bool handleSketchKey(QKeyEvent* event);
    // The render job's messages and their handling on the GUI thread.
    void postRenderMessage(std::function<void(GisViewer&)> body) const;
    void completeCancelledRenderJob(const RenderContext& context, qint64 elapsedMs, bool hasVisibleLayers);
    void commitRenderJob(const Rendering::RenderJobOutcome& outcome);
    void failRenderJob(const RenderContext& context, qint64 elapsedMs, bool hasVisibleLayers);
    void finishRenderJob();
    // The widget's flags as a render graph decision sees them (counts 0).
    Rendering::RenderGraphInput renderGraphInput() const;
    // Finishes the job, shows the progress, closes and hands over its metrics.
    void endRenderJob(const RenderContext& context, qint64 elapsedMs, bool hasVisibleLayers, int progress,
                      const QString& progressFormat, bool cancelled);
    void applyRenderBackendReport(const Rendering::RenderBackendReport& report);
    void storeProgressiveRenderTile(const RenderContext& context, Rendering::RenderTile tile);
    void updateRenderSnapshot(const RenderContext& context);
    void refreshExternalTiles();
    void logRenderMetrics(const std::shared_ptr<Rendering::RenderMetrics>& metrics) const;
    // Each job thread is counted from before it starts until its last act,
    // so the destructor can wait for every job.
    void waitForRenderJobsWhileDelivering();
    bool isAcceptingPostedCalls() const;

    void clearRenderTileCache();
    void clearLayerRenderCache();
    void clearScreenGeometryCache();
    // Render caches: finished tiles (used from render threads), layer images
    // and screen geometry parts. One mutex per cache, never two held at once.
    QString renderTileCacheKey(const RenderContext& context, const QRect& tile) const;
    QString layerRenderCacheKey(const RenderContext& context, int layerIndex, const QRect& tile) const;
    void storeCachedRenderTile(const QString& key, const Rendering::RenderTile& tile);
    bool tryGetCachedRenderTile(const QString& key, int generation, bool preview, Rendering::RenderTile& out);
    void storeCachedLayerRender(const QString& key, const QImage& image, int generation) const;
    bool tryGetCachedLayerRender(const QString& key, int generation, QImage& out) const;
    void storeCachedScreenGeometryPart(const QString& key, const QPolygonF& polygon) const;
    bool tryGetCachedScreenGeometryPart(const QString& key, QPolygonF& out) const;
    static std::shared_ptr<CoordinateSystem> cloneCoordinateSystem(const CoordinateSystem* coordinateSystem);
    bool needsTransform(const GisLayer* layer, const CoordinateSystem* target) const;
    void waitForRenderWorkersWhileDelivering();

    // Screen geometry of feature parts (forwarding to the drawing helpers).
    // The wrapper and the simplified builder decide on reprojection; the bulk
    // builder takes the caller's layer-wide decision.
    QPolygonF buildFeatureScreenPart(const QList<GisShapePoint>& points, int start, int end, const GisLayer* layer,
                                     const RenderContext& context, const CoordinateTransformer* transformer,
                                     double minimumPointDistance, bool closed, double tolerance) const;
    QPolygonF buildFeatureScreenPartBulk(const QList<GisShapePoint>& points, int start, int end,
                                         const RenderContext& context, const CoordinateTransformer* transformer,
                                         bool useTransformer, double minimumPointDistance, bool closed,
                                         double tolerance) const;
    QPolygonF buildSimplifiedScreenPart(const QList<GisShapePoint>& points, const GisLayer* layer,
                                        const RenderContext& context, const CoordinateTransformer* transformer,
                                        double minimumScreenDistance, bool closed) const;
    static QPolygonF simplifyScreenPoints(const QPolygonF& points, double tolerance, bool closed);
    static QList<GisShapePoint> featureGeometryPart(const FeatureSources::GisFeatureGeometry& geometry,
                                                    int partIndex);
    QString screenGeometryCacheTransformKey(const GisLayer* layer, const RenderContext& context) const;
    QString screenGeometryCachePartKey(const QString& baseKey, int recordId, int partIndex, int start, int end,
                                       bool closed, double simplifyTolerance, double pointDistance) const;
    // The transformer a part is built with: `given` when reprojection is
    // needed, else a temporary one (returned, owned by the caller); when none
    // can be made, `transform` is false and the layer's numbers are drawn.
    std::unique_ptr<CoordinateTransformer> screenPartTransformer(const GisLayer* layer, const RenderContext& context,
                                                                 const CoordinateTransformer* given,
                                                                 const CoordinateTransformer*& use,
                                                                 bool& transform) const;

    // Layer and shape drawing (render threads; drawShape of an entry and
    // calculateFullExtent belong to the GUI thread). Nothing here throws.
    using IRenderBackend = Rendering::IRenderBackend;
    void drawLayer(IRenderBackend& backend, const LayerEntry& entry, int layerIndex, const RenderContext& context,
                   Labeling::LabelEngine* labels) const;
    bool drawInMemoryVectorLayerShapes(IRenderBackend& backend, const GisLayerVector& layer,
                                       const RenderContext& context) const;
    bool drawShapeIfVisible(IRenderBackend& backend, const GisShape& shape, const GisLayerStyle& style,
                            const GisLayer* layer, const RenderContext& context,
                            const CoordinateTransformer* transformer, bool drawOutline) const;
    void drawShape(IRenderBackend& backend, const GisShape& shape, const GisLayerStyle& style, const GisLayer* layer,
                   const RenderContext& context, const CoordinateTransformer* transformer, bool drawOutline) const;
    void drawShape(IRenderBackend& backend, const ShapeEntry& entry);
    void drawPoint(IRenderBackend& backend, const GisShapePoint& point, const GisLayerStyle& style,
                   const GisLayer* layer, const RenderContext& context,
                   const CoordinateTransformer* transformer) const;
    void drawPolyline(IRenderBackend& backend, const GisShapePolyline& polyline, const GisLayerStyle& style,
                      const GisLayer* layer, const RenderContext& context,
                      const CoordinateTransformer* transformer) const;
    void drawPolygon(IRenderBackend& backend, const Core::Shapes::GisShapePolygon& polygon,
                     const GisLayerStyle& style, const GisLayer* layer, const RenderContext& context,
                     const CoordinateTransformer* transformer, bool drawOutline) const;
    static QPen makeLinePen(const GisLayerStyle& style);
    static QColor parseColor(const QString& text, const QColor& fallback);
    GisLayerStyle symbolStyleForFeature(const GisLayerVector& layer, const GisShape& shape,
                                        const RenderContext& context) const;
    GisLayerStyle symbolStyleForFeature(const LayerEntry& entry, const FeatureSources::GisFeatureGeometry& geometry,
                                        int recordId, const RenderContext& context) const;
    void drawFeatureGeometry(IRenderBackend& backend, const FeatureSources::GisFeatureGeometry& geometry,
                             const GisLayerStyle& style, const GisLayer* layer, const RenderContext& context,
                             const CoordinateTransformer* transformer) const;
    // The same drawing with the layer's reprojection already decided once:
    // `reprojector` is null when the layer's own numbers are drawn.
    const CoordinateTransformer* drawingReprojector(const GisLayer* layer, const RenderContext& context,
                                                    const CoordinateTransformer* given,
                                                    std::unique_ptr<CoordinateTransformer>& own) const;
    GisExtent drawingExtent(const GisShape& shape, const CoordinateTransformer* reprojector) const;
    bool drawResolvedShape(IRenderBackend& backend, const GisShape& shape, const GisLayerStyle& style,
                           const RenderContext& context, const CoordinateTransformer* reprojector,
                           bool drawOutline) const;
    // One frame drawn synchronously: background, layers from the last entry
    // to the first, overlay shapes, labels (any thread).
    void renderMap(IRenderBackend& backend, const RenderContext& context) const;
    void renderLayerPass(IRenderBackend& backend, const LayerEntry& entry, int layerIndex,
                         const RenderContext& context, Labeling::LabelEngine* labels) const;
    void renderShapeOverlayPass(IRenderBackend& backend, const RenderContext& context) const;
    // Drawing kinds served by their own code paths.
    bool drawFeatureSourceLayer(IRenderBackend& backend, const LayerEntry& entry, int layerIndex,
                                const RenderContext& context, Labeling::LabelEngine* labels) const;
    // Raster layers: XYZ tiles, an image, a reprojected window, a rotated
    // window or a grid of cached source tiles. `draw` false only counts;
    // `stats` collects the cached preview's counters.
    void drawRasterLayer(IRenderBackend& backend, const Core::Layers::GisLayerRaster& layer, int layerIndex,
                         const RenderContext& context, Rendering::RasterTilePreviewStats* stats = nullptr,
                         bool draw = true) const;
    void drawXyzLayer(IRenderBackend& backend, const Formats::Raster::Xyz::GisLayerXYZ& layer, int layerIndex,
                      const RenderContext& context) const;
    // The file raster layers from cached tiles only (never reads a file);
    // GUI thread.
    Rendering::RasterTilePreviewStats drawFileRasterTilePreview(QPainter& painter, const RenderContext& context,
                                                                bool draw) const;
    Rendering::RasterTilePreviewStats collectFileRasterTilePreviewStats(const RenderContext& context) const;
    // Feature labels.
    Labeling::LabelSettings labelSettingsFromStyle(const GisLayerStyle& style) const;
    void collectFeatureLabelCandidate(Labeling::LabelEngine& engine, const LayerEntry& entry,
                                      const FeatureSources::GisFeatureGeometry& geometry, int featureIndex,
                                      const RenderContext& context, const CoordinateTransformer* transformer,
                                      const Labeling::LabelSettings& settings,
                                      Labeling::LabelCollectStats& stats) const;
    QString labelTextForFeature(const LayerEntry& entry, int featureIndex,
                                const Labeling::LabelSettings& settings) const;
    int labelPriorityForFeature(const LayerEntry& entry, int featureIndex,
                                const Labeling::LabelSettings& settings) const;
    void drawLabels(IRenderBackend& backend, const Labeling::LabelEngine& engine, const RenderContext& context) const;
    // The attribute of a layer row, from the entry's feature source unless
    // the layer holds uncommitted provider edits (then from the layer).
    QVariant attributeValueForFeature(const LayerEntry& entry, int row, const QString& fieldName) const;

    // Layers.
    QList<LayerEntry> m_layers;
    std::vector<std::unique_ptr<GisLayer>> m_ownedLayers;
    std::vector<std::unique_ptr<GisLayer>> m_retiredLayers;
    // Overlay shapes.
    QList<ShapeEntry> m_shapes;
    std::vector<std::unique_ptr<GisShape>> m_ownedShapes;
    std::vector<std::unique_ptr<GisShape>> m_retiredShapes;
    // View.
    std::shared_ptr<CoordinateSystem> m_coordinateSystem;
    GisExtent m_viewExtent;
    bool m_hasViewExtent = false;
    QColor m_mapBackgroundColor{228, 228, 228, 255};
    // The same colour for render threads, which must not read the QColor.
    std::atomic<QRgb> m_mapBackgroundRgb{qRgba(228, 228, 228, 255)};
    // Interaction.
    GisViewerTool m_activeTool = GisViewerTool::Pan;
    bool m_panDragging = false;
    QPoint m_lastPanPoint;
    bool m_zoomBoxActive = false;
    QPoint m_zoomBoxStart;
    QPoint m_zoomBoxCurrent;
    // Wheel.
    double m_wheelPixelDeltaSteps = 0.0;
    double m_pendingWheelSteps = 0.0;
    QPoint m_wheelAnchor;
    bool m_wheelAnchorValid = false;
    QElapsedTimer m_wheelClock;
    // Interaction.
    bool m_pendingClick = false;
    QPoint m_pendingClickPoint;
    bool m_selectionBoxActive = false;
    QPoint m_selectionBoxStart;
    QPoint m_selectionBoxCurrent;
    // Editing.
    int m_activeEditLayerIndex = -1;
    QList<GisShapePoint> m_sketchPoints;
    GisShapePoint m_sketchHoverPoint;
    bool m_sketchHoverValid = false;
    bool m_editSnappingEnabled = false;
    double m_editSnappingTolerancePixels = 10.0;
    GisShapePoint m_snapPreviewPoint;
    bool m_snapPreviewValid = false;
    // Feature move and vertex drag.
    bool m_featureMoveActive = false;
    QPoint m_featureMovePressPoint;
    GisShapePoint m_featureMoveStartWorld;
    GisShapePoint m_featureMoveCurrentWorld;
    QList<FeatureHitTestResult> m_movedFeatures;
    bool m_vertexDragActive = false;
    FeatureHitTestResult m_dragVertexHit;
    int m_dragVertexPart = -1;
    int m_dragVertexIndex = -1;
    GisShapePoint m_dragVertexTarget;
    FeatureHitTestResult m_activeEditVertexHit;
    int m_activeEditVertexPart = -1;
    int m_activeEditVertexIndex = -1;
    QString m_lastEditMessage;
    QHash<QString, QVariant> m_newFeatureAttributes;
    // Routing.
    Core::Routing::RoutingGraph m_routingGraph;
    Core::Routing::RoutingNodeIndex m_routingNodeIndex;
    int m_routingLayerIndex = -1;
    double m_routingDefaultSpeed = 50.0;
    // Render.
    QList<Rendering::RenderTile> m_renderTiles;
    mutable QList<LayerRenderCacheEntry> m_layerRenderCache;
    mutable std::mutex m_layerRenderCacheMutex;
    mutable std::int64_t m_layerRenderCacheUseCounter = 0;
    mutable QCache<QString, QPolygonF> m_screenGeometryCache;
    mutable std::mutex m_screenGeometryCacheMutex;
    mutable QList<RenderTileCacheEntry> m_renderTileCache;
    mutable std::mutex m_renderTileCacheMutex;
    mutable std::int64_t m_renderTileCacheUseCounter = 0;
    mutable int m_renderTileCachePixels = 0;
    Rendering::RenderSnapshot m_renderSnapshot;
    Rendering::RenderSnapshot m_interactionPreviewSnapshot;
    // Selection.
    QList<FeatureHitTestResult> m_selectedFeatures;
    std::shared_ptr<Rendering::RenderMetrics> m_lastRenderMetrics;
    // Settings.
    bool m_verboseMode = false;
    bool m_renderDebugWindow = false;
    bool m_renderDebugFile = false;
    bool m_renderStepLog = false;
    bool m_showFps = false;
    bool m_showExtraInfo = false;
    bool m_useHardwareAcceleration = true;
    RenderBackendPreference m_renderBackendPreference = RenderBackendPreference::Auto;
    QString m_currentRenderBackendName;
    bool m_currentRenderBackendHardware = false;
    bool m_currentRenderBackendFallback = false;
    QString m_extraInfoText;
    // Frame rate of painting (GUI thread).
    QElapsedTimer m_fpsTimer;
    int m_fpsFrameCount = 0;
    double m_framesPerSecond = 0.0;
    SpatialIndexType m_spatialIndexType = SpatialIndexType::RTree;
    QString m_renderMetricsLogPath;
    QString m_renderStepLogPath;
    // Render state flags.
    // Set and cleared on the GUI thread, read by job threads.
    std::atomic<bool> m_renderInProgress{false};
    bool m_renderRequested = false;
    bool m_fullRenderPending = false;
    bool m_renderSuppressed = false;
    bool m_suppressedRenderRequested = false;
    bool m_interactionActive = false;
    bool m_deferredRender = false;
    bool m_externalTileRenderPending = false;
    bool m_waitingExternalTiles = false;
    // Wheel diagnostics.
    int m_lastScaleDriftReportGeneration = -1;
    QElapsedTimer m_interactionClock;
    qint64 m_lastCatchupRenderMs = -1;
    // Timers (children of the widget).
    QTimer* m_interactionTimer = nullptr;
    QTimer* m_wheelTimer = nullptr;
    QTimer* m_externalTileRefreshTimer = nullptr;
    // The render generation, shared with callables that may outlive the widget.
    std::shared_ptr<RenderGenerationState> m_generationState;
    // External tile refresh.
    std::atomic<quint64> m_externalTileRefreshRevision{0};
    bool m_externalRefreshPending = false;
    int m_completedExternalTiles = 0;
    int m_externalDeferrals = 0;
    // Raised by render workers (compare-and-swap), reset on the GUI thread.
    mutable std::atomic<int> m_expectedExternalMissing{0};
    int m_directGpuFrameGeneration = -1;
    // Render workers.
    std::unique_ptr<Rendering::RenderWorkerPool> m_renderWorkerPool;
    // What render jobs call back into; replaced only by tests.
    std::unique_ptr<GisViewerRenderHost> m_renderJobHost;
    int m_gpuFrameGeneration = -1;
    QSize m_gpuFrameSize;
    // Feature continuity log state.
    mutable std::mutex m_featureContinuityMutex;
    mutable QHash<QString, Rendering::FeatureContinuityState> m_featureContinuityState;
};

} // namespace Vantrel::Viewer

Q_DECLARE_METATYPE(Vantrel::Core::Shapes::GisShapePoint)
Q_DECLARE_METATYPE(Vantrel::Core::Shapes::GisExtent)
