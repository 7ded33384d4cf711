#pragma once

#include "viewer/draw/FeatureSourceChunkPlan.h"

#include <QPointF>
#include <QPolygonF>
#include <QRectF>

namespace Vantrel::Core::Shapes {
class GisShape;
class GisShapePoint;
} // namespace Vantrel::Core::Shapes
namespace Vantrel::Viewer::FeatureSources {
struct GisFeatureGeometry;
} // namespace Vantrel::Viewer::FeatureSources

// Library-internal: the record loop of a feature-source layer pass and the
// batch operations it draws through. Runs on the pass's thread only.
namespace Vantrel::Viewer {

struct FeatureSourceLayerPass;

struct FeatureSourceChunkWorker {
    // False when the render was found cancelled: the open polygon batch is
    // then discarded, the back end restored and "layer.cancelled" written.
    static bool drawFeatureSourceChunk(FeatureSourceLayerPass& pass, const FeatureSourceRecordRange& range);
    static void flushPolygonBatch(FeatureSourceLayerPass& pass);
    static bool appendPolylineFeatureToBatch(FeatureSourceLayerPass& pass,
                                             const FeatureSources::GisFeatureGeometry& geometry);
    // False when the point cannot be placed in the view (then not drawn).
    static bool projectLayerPointToScreen(const FeatureSourceLayerPass& pass, const Core::Shapes::GisShapePoint& point,
                                          QPointF& screen);
    static bool isAxisAlignedRectangle(const QPolygonF& polygon, QRectF& rect);
    // A tiny record drawn as one point, in the pass pen or its own style's.
    static void collectProviderPoint(FeatureSourceLayerPass& pass, const QPointF& point, int recordId,
                                     const FeatureSources::GisFeatureGeometry& geometry);
    // Draws the collected provider points (normal path, before restore).
    static void drawProviderPoints(FeatureSourceLayerPass& pass);
    // The viewer's screen-geometry cache, read under its mutex.
    static void screenGeometryCacheState(const FeatureSourceLayerPass& pass, int& entries, int& totalCost,
                                         int& maxCost);

    static void appendPointFeatureToBatch(FeatureSourceLayerPass& pass,
                                          const FeatureSources::GisFeatureGeometry& geometry);
    // Rows moved by a pending edit that the query did not return (the source
    // knows only stored places); drawn after the chunks, before the final flush.
    static void drawMovedProviderRows(FeatureSourceLayerPass& pass);

private:
    // A pending edit's geometry, drawn at once in its feature's style.
    static void drawEditedGeometry(FeatureSourceLayerPass& pass, const Core::Shapes::GisShape& shape);
    static void drawPolygonRecord(FeatureSourceLayerPass& pass, const FeatureSources::GisFeatureGeometry& geometry);
    static void addBatchRings(FeatureSourceLayerPass& pass, const QList<QPolygonF>& rings, int vertices);
    static void writeProgress(const FeatureSourceLayerPass& pass, const char* step, const QString& detail);
    static bool progressDue(const FeatureSourceLayerPass& pass);
};

} // namespace Vantrel::Viewer
