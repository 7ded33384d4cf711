#pragma once

// Library-internal: the small callbacks that the layer drawing, hit testing,
// style reading and view logging of the map widget hand to their loops. Each
// works on state records its caller owns and keeps nothing between calls.
// Where a callback needs a widget operation, the caller passes it in.

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/layers/layers/GisLayerStyle.h"
#include "viewer/data/FeatureHitTestResult.h"
#include "viewer/render/LayerEntry.h"
#include "vantrel.viewer_export.h"

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <vector>

class QPainter;
class QXmlStreamReader;

namespace Vantrel::Core::CoordinateSystems {
class CoordinateTransformer;
} // namespace Vantrel::Core::CoordinateSystems

namespace Vantrel::Viewer::Rendering {

class IRenderBackend;

// Web tiles covering an extent at one zoom; the defaults are an empty range.
struct XyzTileRange {
    std::int32_t minColumn = 0;
    std::int32_t maxColumn = -1;
    std::int32_t minRow = 0;
    std::int32_t maxRow = -1;
    std::int32_t tilesPerAxis = 1;
};

// Tiles of a Web Mercator extent (metres) at `zoom` (clamped to 0..30).
// Bounds outside the world clamp to the border tiles; a NaN bound gives the
// empty range.
VANTREL_VIEWER_EXPORT XyzTileRange xyzTileRangeForExtent(const Core::Shapes::GisExtent& extent, int zoom);

// Screen points of point features, kept as a list or thinned to one per pixel.
struct ScreenPointSinkState {
    bool listMode = false;
    QRect clipRect;
    QList<QPointF> points;
    std::int32_t drawnCount = 0;
    // One byte per clip pixel, row by row; 1 marks a taken pixel.
    std::vector<unsigned char> occupancy;
};

VANTREL_VIEWER_EXPORT void acceptScreenPoint(ScreenPointSinkState& sink, const QPointF& point);

struct MultipointCollectionState {
    std::function<QPointF(const Core::Shapes::GisShapePoint&)> worldToScreen;
    QRect clipRect;
    QList<QPointF> points;
    std::int32_t featureCount = 0;
    std::int32_t pointCount = 0;
};

VANTREL_VIEWER_EXPORT void collectMultipointScreenPoints(MultipointCollectionState& state,
                                                         const QList<Core::Shapes::GisShapePoint>& worldPoints);

struct PointBatchState {
    QList<QPointF> points;
    Core::Layers::GisLayerStyle style;
    IRenderBackend* backend = nullptr;
    std::int64_t drawNs = 0;
};

// Halo pass then point pass, one drawPoints call each; nothing when empty.
VANTREL_VIEWER_EXPORT void flushPointBatch(PointBatchState& state);

struct PolylineBatchState {
    QList<QPolygonF> lines;
    IRenderBackend* backend = nullptr;
    Core::Layers::GisLayerStyle style;
    std::int64_t drawNs = 0;
    std::int32_t pendingVertices = 0;
    // The layer's line pen (the widget's makeLinePen of the style).
    QPen linePen;
};

VANTREL_VIEWER_EXPORT void flushPolylineBatch(PolylineBatchState& state);

// Polygon parts of an in-memory layer in back-end batches.
struct PolygonBatchState {
    // The open batch.
    bool batchOpen = false;
    bool batchOutlined = false;
    std::int32_t batchParts = 0;
    std::int32_t batchVertices = 0;
    std::int32_t maxPolygonBatchParts = 512;
    std::int32_t maxPolygonBatchVertices = 65536;
    // Opening parameters.
    IRenderBackend* backend = nullptr;
    QColor fillColor;
    QPen linePen;
    QPen batchOutlinePen;
    // Small parts are filled without an outline while this is set.
    bool denseStrokePolicy = false;
    std::int32_t denseStrokeCandidates = 0;
    std::int32_t denseStrokeKeptParts = 0;
    std::int64_t denseStrokeKeptVertices = 0;
    std::int32_t denseStrokeSkippedParts = 0;
    std::int64_t denseStrokeSkippedVertices = 0;
    // Drawn with the line pen at each flush.
    QList<QPolygonF> fallbackPolylines;
    QList<QPointF> fallbackPoints;
    // Flush accounting.
    std::int64_t backendFlushNs = 0;
    std::int64_t backendFlushMaxNs = 0;
    std::int32_t backendFlushes = 0;
    std::int32_t backendFlushesWithStats = 0;
    std::int64_t reportedNs = 0;
    std::int64_t detachNs = 0;
    std::int64_t fillNs = 0;
    std::int64_t strokeNs = 0;
    std::int32_t fillFlushes = 0;
    std::int32_t strokeFlushes = 0;
    QRectF pathBounds;
    bool pathBoundsSet = false;
    std::int32_t polygonBatches = 0;
    std::int32_t totalBatchParts = 0;
    std::int32_t totalBatchVertices = 0;
    std::int32_t largestBatchVertices = 0;
    std::int64_t fallbackPolylineNs = 0;
    std::int64_t fallbackPolylineMaxNs = 0;
    std::int32_t fallbackPolylineDraws = 0;
    std::int32_t fallbackPolylineCount = 0;
    std::int64_t fallbackPolylineVertices = 0;
    std::int64_t fallbackPointNs = 0;
    std::int64_t fallbackPointMaxNs = 0;
    std::int32_t fallbackPointDraws = 0;
    std::int32_t fallbackPointCount = 0;
    std::int64_t flushMs = 0;
    std::int64_t flushMaxMs = 0;
    std::int64_t flushNs = 0;
    std::int64_t flushMaxNs = 0;
};

// The longer side of a part's bounds above which it keeps its outline under
// the dense-stroke policy.
inline constexpr double kDenseStrokeMinimumSidePixels = 9.0;

VANTREL_VIEWER_EXPORT void addScreenPolygon(PolygonBatchState& state, const QPolygonF& part);
VANTREL_VIEWER_EXPORT void flushPolygonBatch(PolygonBatchState& state);

VANTREL_VIEWER_EXPORT void drawEditVertexHandle(QPainter& painter, const QPointF& point, bool selected);

// The transformed point, or the given one when the transformation throws.
VANTREL_VIEWER_EXPORT Core::Shapes::GisShapePoint
transformPointOrKeep(const Core::Shapes::GisShapePoint& point,
                     const Core::CoordinateSystems::CoordinateTransformer& transformer);

// Step events of one feature-source layer drawing: "gpx.render" warnings
// for GPX files and lines of the OSM render file for OSM data.
struct VANTREL_VIEWER_EXPORT LayerStepLogger {
    LayerStepLogger(const QString& layerName, const QString& layerPath, int generation);

    // A negative elapsed time takes the layer timer's.
    void log(const QString& step, const QString& detail, qint64 elapsedMs) const;

    QElapsedTimer timer;
    bool gpx = false;
    bool osm = false;
    QString layerName;
    QString layerPath;
    int generation = 0;
};

// The label text of one field; `valueOf` reads a field of the feature (the
// widget's attributeValueForFeature). DXF hatch fill markers give no label.
VANTREL_VIEWER_EXPORT QString labelTextFromField(const QString& fieldName, bool dxfLayer,
                                                 const std::function<QVariant(const QString&)>& valueOf);

VANTREL_VIEWER_EXPORT void appendRequiredFieldName(QList<QString>& fields, const QString& name);

// Applies the nested "Style" element of `elementName`, read with
// `readStyleElement` (the widget's), and skips every other child.
VANTREL_VIEWER_EXPORT Core::Layers::GisLayerStyle
readNestedStyle(QXmlStreamReader& reader, const QString& elementName, Core::Layers::GisLayerStyle style,
                const std::function<void(QXmlStreamReader&, Core::Layers::GisLayerStyle&)>& readStyleElement);

VANTREL_VIEWER_EXPORT QString continuityExtentText(const Core::Shapes::GisExtent& extent);

// The nearest editable segment or vertex to a cursor; the three widget
// operations are filled in by the caller.
struct EditableCandidateState {
    std::function<Core::Shapes::GisShapePoint(const Core::Shapes::GisShapePoint&, const Core::Layers::GisLayer*)>
        projectPoint;
    std::function<QPointF(const Core::Shapes::GisShapePoint&)> worldToScreen;
    std::function<double(const QPointF&, const QPointF&, const QPointF&)> distancePointToSegmentSquared;
    QPointF cursor;
    double bestDistanceSquared = 0.0;
    FeatureSources::FeatureHitTestResult bestHit;
    std::int32_t bestPart = -1;
    std::int32_t bestVertex = -1;
    bool found = false;
};

VANTREL_VIEWER_EXPORT void considerEditableSegment(EditableCandidateState& state,
                                                   const FeatureSources::FeatureHitTestResult& hit,
                                                   const Core::Shapes::GisShapePoint& first,
                                                   const Core::Shapes::GisShapePoint& second, int part, int vertex);
VANTREL_VIEWER_EXPORT void considerEditableVertex(EditableCandidateState& state,
                                                  const FeatureSources::FeatureHitTestResult& hit,
                                                  const Core::Shapes::GisShapePoint& vertex, int part, int index);

// The hit to pick among `hits` (the widget's hitTestFeatures): the active edit
// layer's, then an editing layer's, own-geometry hits first; else the first.
VANTREL_VIEWER_EXPORT FeatureSources::FeatureHitTestResult
chooseTopFeatureHit(const QList<FeatureSources::FeatureHitTestResult>& hits, int activeEditLayerIndex,
                    const QList<LayerEntry>& layers);

} // namespace Vantrel::Viewer::Rendering
