#include "viewer/widget/GisViewer.h"

#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerRaster.h"
#include "core/layers/layers/GisLayerVector.h"
#include "core/layers/symbology/GisSymbolRenderer.h"
#include "viewer/draw/LabelBudgets.h"
#include "viewer/draw/LabelCollectStats.h"
#include "viewer/draw/LabelEngine.h"
#include "viewer/draw/LabelSettings.h"
#include "viewer/draw/LayerDrawingSupport.h"
#include "viewer/draw/ScreenGeometry.h"
#include "viewer/draw/StyleColors.h"
#include "viewer/render/IRenderBackend.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderMetrics.h"

#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <mutex>

namespace Vantrel::Viewer {

namespace {

using Core::Shapes::GisShapePolygon;
using Rendering::IRenderBackend;

// The polygon batch of one queried layer pass: polygons under one fill and
// pen go to the back end together, bounded by its part and vertex limits.
// Rings that collapsed on screen wait as lines or points until the next flush.
class PolygonBatch {
public:
    PolygonBatch(IRenderBackend& backend, const QColor& fill, const QPen& pen, bool fillOnlySmall)
        : m_backend(backend)
        , m_fill(fill)
        , m_pen(pen)
        , m_fillOnlySmall(fillOnlySmall)
    {
        const Rendering::RenderBackendCapabilities caps = backend.capabilities();
        m_maxParts = caps.maxPolygonBatchParts;
        m_maxVertices = caps.maxPolygonBatchVertices;
    }

    // One polygon as its screen rings (3 points or more each); one part of the
    // batch, every ring point a vertex.
    void addPolygon(const QList<QPolygonF>& rings)
    {
        qint64 n = 0;
        QRectF bounds;
        for (const QPolygonF& ring : rings) {
            n += ring.size();
            bounds = bounds.isNull() ? ring.boundingRect() : bounds.united(ring.boundingRect());
        }
        bool outlined = true;
        if (m_fillOnlySmall && bounds.isValid() && !bounds.isEmpty()
            && std::max(bounds.width(), bounds.height()) <= 9.0)
            outlined = false;
        if (m_open && m_outlined != outlined)
            flush();
        if (m_open && (m_parts >= m_maxParts || m_vertices + n > m_maxVertices))
            flush();
        if (!m_open) {
            m_backend.beginPolygonBatch(m_fill, outlined ? m_pen : QPen(Qt::NoPen));
            m_outlined = outlined;
            m_open = true;
        }
        if (rings.size() == 1)
            m_backend.addPolygonBatchPart(rings.front());
        else
            m_backend.addPolygonBatchRings(rings);
        m_vertices += n;
        m_parts += 1;
    }

    void addPendingLine(QPolygonF line) { m_lines.append(std::move(line)); }
    void addPendingPoint(const QPointF& point) { m_points.append(point); }

    void flush()
    {
        if (m_open) {
            m_backend.endPolygonBatch();
            m_open = false;
            m_parts = 0;
            m_vertices = 0;
        }
        if (!m_lines.isEmpty()) {
            m_backend.drawPolylines(m_lines, m_pen);
            m_lines.clear();
        }
        if (!m_points.isEmpty()) {
            m_backend.drawPoints(m_points.constData(), static_cast<int>(m_points.size()), m_pen);
            m_points.clear();
        }
    }

    void discard()
    {
        if (m_open)
            m_backend.discardPolygonBatch();
        m_open = false;
        m_lines.clear();
        m_points.clear();
    }

private:
    IRenderBackend& m_backend;
    QColor m_fill;
    QPen m_pen;
    bool m_fillOnlySmall = false;
    qint64 m_maxParts = 512;
    qint64 m_maxVertices = 65536;
    bool m_open = false;
    bool m_outlined = true;
    qint64 m_parts = 0;
    qint64 m_vertices = 0;
    QList<QPolygonF> m_lines;
    QList<QPointF> m_points;
};

void mergeLayerMetrics(const Rendering::RenderContext& context, int layerIndex, qint64 elapsedMs, int visited,
                       int drawn, int skipped)
{
    if (!context.metrics || layerIndex < 0)
        return;
    Rendering::RenderMetrics& metrics = *context.metrics;
    std::lock_guard<std::mutex> lock(metrics.mutex);
    metrics.featureCount += visited;
    metrics.drawnFeatureCount += drawn;
    metrics.skippedFeatureCount += skipped;
    if (layerIndex >= metrics.layers.size())
        return;
    Rendering::RenderLayerMetrics& layer = metrics.layers[layerIndex];
    layer.elapsedMs += elapsedMs;
    layer.featureCount += visited;
    layer.drawnCount += drawn;
    layer.skippedCount += skipped;
    layer.drawCallCount += 1;
}

} // namespace

void GisViewer::drawLayer(IRenderBackend& backend, const LayerEntry& entry, int layerIndex,
                          const RenderContext& context, Labeling::LabelEngine* labels) const
{
    GisLayer* layer = entry.layer;
    if (!layer || !layer->isVisibleAtScale(context.scale))
        return;
    if (const auto* raster = dynamic_cast<const Core::Layers::GisLayerRaster*>(layer)) {
        drawRasterLayer(backend, *raster, layerIndex, context, nullptr, true);
        return;
    }
    auto* vector = dynamic_cast<GisLayerVector*>(layer);
    if (!vector)
        return;
    if (entry.featureSource && drawFeatureSourceLayer(backend, entry, layerIndex, context, labels)) {
        drawInMemoryVectorLayerShapes(backend, *vector, context);
        return;
    }

    QElapsedTimer layerTimer;
    layerTimer.start();
    const GisExtent queryExtent = layerQueryExtent(vector, context);
    if (queryExtent.isEmpty())
        return;
    vector->setRequestedAttributeFields(requiredAttributeFieldNames(*vector));
    const ViewportQueryCallbacks callbacks = viewportQueryCallbacks(context.generation);
    vector->configureViewportQuery(context.generation, 8, callbacks.isCancelled, callbacks.batchReady);
    const QList<GisShape*> shapes = vector->query(queryExtent);

    const GisLayerStyle layerStyle = vector->style();
    const Core::Symbology::GisSymbolRenderer* renderer = vector->symbolRenderer();
    const bool perFeatureStyle = renderer && renderer->usesFeatureAttributes();

    // One transformer for the whole layer; the reprojection decision (an
    // expensive equivalence test) is taken once, not per shape.
    std::unique_ptr<CoordinateTransformer> ownTransformer;
    const CoordinateTransformer* reprojector = drawingReprojector(vector, context, nullptr, ownTransformer);

    const QPen linePen = makeLinePen(layerStyle);
    const bool fillOnlySmall = backend.kind() == Rendering::RenderBackendKind::SkiaCpu
        && linePen.style() != Qt::NoPen && shapes.size() > 9999;
    PolygonBatch batch(backend, StyleColors::fill(layerStyle), linePen, fillOnlySmall);

    const Labeling::LabelSettings labelSettings = labelSettingsFromStyle(layerStyle);
    const bool collectLabels =
        labels && labelSettings.enabled() && labelSettings.isVisibleAtScale(context.scale);
    Labeling::LabelCollectStats labelStats;
    if (collectLabels) {
        labelStats.limit = featureSourceLabelLimit(context.size, static_cast<int>(shapes.size()), labelSettings);
        labelStats.obstacleLimit = featureSourceObstacleLimit(context.size);
    }

    const ScreenGeometry::ScreenMapping mapping = ScreenGeometry::screenMapping(context);
    int visited = 0;
    int drawn = 0;
    int skipped = 0;
    QList<QPolygonF> rings;
    for (const GisShape* shape : shapes) {
        if (isRenderCancelled(context)) {
            batch.discard();
            return;
        }
        if (!shape || shape->isEmpty())
            continue;
        ++visited;
        const int featureIndex = shape->id() >= 1 ? shape->id() - 1 : -1;
        const auto* polygon = dynamic_cast<const GisShapePolygon*>(shape);
        bool shapeDrawn = false;
        if (!polygon || perFeatureStyle) {
            const GisLayerStyle style = perFeatureStyle ? symbolStyleForFeature(*vector, *shape, context) : layerStyle;
            batch.flush();
            shapeDrawn = drawResolvedShape(backend, *shape, style, context, reprojector, true);
        } else {
            const GisExtent extent = drawingExtent(*shape, reprojector);
            if (extent.intersects(context.queryExtent)) {
                rings.clear();
                bool anyPoint = false;
                for (const QList<GisShapePoint>& ring : polygon->parts()) {
                    if (ring.size() <= 2)
                        continue;
                    QPolygonF screen =
                        ScreenGeometry::buildSimplifiedScreenPart(ring, mapping, reprojector, 0.75, true);
                    if (screen.size() >= 3)
                        rings.append(std::move(screen));
                    else if (screen.size() == 2)
                        batch.addPendingLine(std::move(screen));
                    else if (screen.size() == 1)
                        batch.addPendingPoint(screen.front());
                    else
                        continue;
                    anyPoint = true;
                }
                if (!rings.isEmpty())
                    batch.addPolygon(rings);
                shapeDrawn = anyPoint;
            }
        }
        if (!shapeDrawn) {
            ++skipped;
            continue;
        }
        ++drawn;
        if (collectLabels && featureIndex >= 0) {
            QElapsedTimer collectTimer;
            collectTimer.start();
            collectFeatureLabelCandidate(*labels, entry, featureGeometryFromShape(*shape), featureIndex, context,
                                         reprojector, labelSettings, labelStats);
            const qint64 ns = collectTimer.nsecsElapsed();
            labelStats.collectNs += ns;
            labelStats.collectMs += ns / 1000000;
        }
    }
    batch.flush();
    mergeLayerMetrics(context, layerIndex, layerTimer.elapsed(), visited, drawn, skipped);
}

bool GisViewer::drawInMemoryVectorLayerShapes(IRenderBackend& backend, const GisLayerVector& layer,
                                              const RenderContext& context) const
{
    const GisExtent extent = layerViewportQueryExtent(&layer, context);
    if (extent.isEmpty())
        return false;
    // The query builds the layer's index on demand, which is why it is not const.
    const QList<GisShape*> shapes = const_cast<GisLayerVector&>(layer).query(extent);
    if (shapes.isEmpty())
        return false;
    std::unique_ptr<CoordinateTransformer> ownTransformer;
    const CoordinateTransformer* reprojector = drawingReprojector(&layer, context, nullptr, ownTransformer);
    int count = 0;
    for (const GisShape* shape : shapes) {
        if (!shape)
            continue;
        const GisLayerStyle style = symbolStyleForFeature(layer, *shape, context);
        if (drawResolvedShape(backend, *shape, style, context, reprojector, true))
            ++count;
    }
    return count > 0;
}

} // namespace Vantrel::Viewer
