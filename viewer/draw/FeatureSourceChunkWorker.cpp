#include "viewer/draw/FeatureSourceChunkWorker.h"

#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/layers/layers/GisLayerVector.h"
#include "formats/gdal/common/GdalErrorWatch.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "viewer/draw/FeatureSourceLayerDiagnostics.h"
#include "viewer/draw/FeatureSourceLayerPass.h"
#include "viewer/draw/LabelEngine.h"
#include "viewer/draw/ScreenGeometry.h"
#include "viewer/draw/StyleColors.h"
#include "viewer/render/IRenderBackend.h"
#include "viewer/render/RenderBackendKind.h"
#include "viewer/render/RenderBackendPolygonBatchStats.h"
#include "viewer/render/RenderContext.h"
#include "viewer/widget/GisViewer.h"

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace Vantrel::Viewer {

using Core::Shapes::GisExtent;
using Core::Shapes::GisShapePoint;
using FeatureSources::GisFeatureGeometry;
using Core::Layers::GisLayerStyle;
using Core::CoordinateSystems::CoordinateTransformer;

namespace {

constexpr int PolylineBatchMaxLines = 8192;
constexpr int PolylineBatchMaxVertices = 100000;
constexpr double RectangleTolerance = 0.01;

bool isPointType(int type) { return type == 1 || type == 8; }
bool isLineType(int type) { return type == 3 || type == 13; }
bool isPolygonType(int type) { return type == 5 || type == 15; }

// [start, end) of part k of a geometry; a geometry without part starts is one part.
void partRange(const GisFeatureGeometry& geometry, int k, int& start, int& end)
{
    const int count = int(geometry.points.size());
    if (geometry.partStarts.isEmpty()) {
        start = 0;
        end = count;
        return;
    }
    start = std::clamp(geometry.partStarts[k], 0, count);
    end = k + 1 < geometry.partStarts.size() ? std::clamp(geometry.partStarts[k + 1], start, count) : count;
}

int partCount(const GisFeatureGeometry& geometry)
{
    return geometry.partStarts.isEmpty() ? 1 : int(geometry.partStarts.size());
}

// Whether part [start, end) of a multi-part geometry can show in the pass's
// query extent. A collection whose parts cover the world passes the record
// test in every tile: its parts outside the tile are neither projected nor
// handed to the back end. A part whose extent is unknown is drawn.
bool partReachesQuery(const FeatureSourceLayerPass& pass, const GisFeatureGeometry& geometry, int start, int end)
{
    if (partCount(geometry) < 2 || pass.context->queryExtent.isEmpty())
        return true;
    double xMin = std::numeric_limits<double>::infinity();
    double yMin = xMin;
    double xMax = -xMin;
    double yMax = -xMin;
    const GisShapePoint* points = geometry.points.constData();
    for (int i = start; i < end; ++i) {
        xMin = std::min(xMin, points[i].x());
        xMax = std::max(xMax, points[i].x());
        yMin = std::min(yMin, points[i].y());
        yMax = std::max(yMax, points[i].y());
    }
    if (!(xMin <= xMax) || !(yMin <= yMax))
        return true;
    GisExtent extent(xMin, yMin, xMax, yMax);
    if (pass.canTransform) {
        if (!pass.transformer)
            return true;
        extent = pass.viewer->transformExtent(extent, *pass.transformer, 4);
    }
    return extent.isEmpty() || extent.intersects(pass.context->queryExtent);
}

// Timer that measures only when asked (statsOn).
class StageTimer {
public:
    explicit StageTimer(bool on)
        : m_on(on)
    {
        if (m_on)
            m_timer.start();
    }
    std::int64_t ns() const { return m_on ? m_timer.nsecsElapsed() : 0; }

private:
    bool m_on;
    QElapsedTimer m_timer;
};

// The pen tiny records are drawn with: the line pen, or a 1 px cosmetic pen
// of the fill colour when the style draws no outline.
QPen pointPen(const QPen& linePen, const QColor& fill)
{
    if (linePen.style() != Qt::NoPen)
        return linePen;
    QPen pen(fill);
    pen.setWidthF(1.0);
    pen.setCosmetic(true);
    return pen;
}

} // namespace

bool FeatureSourceChunkWorker::progressDue(const FeatureSourceLayerPass& pass)
{
    return pass.diagnosticLayer && (pass.candidates <= 5 || pass.candidates % 4096 == 0);
}

void FeatureSourceChunkWorker::writeProgress(const FeatureSourceLayerPass& pass, const char* step,
                                             const QString& detail)
{
    if (pass.steps)
        pass.steps->log(QString::fromLatin1(step), detail, pass.layerTimer.elapsed());
}

void FeatureSourceChunkWorker::drawEditedGeometry(FeatureSourceLayerPass& pass, const Core::Shapes::GisShape& shape)
{
    const GisViewer& viewer = *pass.viewer;
    flushPolygonBatch(pass);
    const GisLayerStyle style = viewer.symbolStyleForFeature(*pass.layer, shape, *pass.context);
    if (viewer.drawShapeIfVisible(*pass.backend, shape, style, pass.layer, *pass.context, pass.transformer.get(), true))
        ++pass.drawn;
    else
        ++pass.skipped;
}

void FeatureSourceChunkWorker::drawMovedProviderRows(FeatureSourceLayerPass& pass)
{
    if (!pass.providerEdits)
        return;
    const QList<int> rows = pass.gdalLayer->providerGeometryEditRows();
    if (rows.isEmpty())
        return;
    const QSet<int> queried(pass.recordIds.cbegin(), pass.recordIds.cend());
    for (const int row : rows) {
        if (pass.gdalLayer->isProviderRowDeleted(row) || queried.contains(pass.source->recordForLayerRow(row)))
            continue;
        if (const Core::Shapes::GisShape* edit = pass.gdalLayer->providerRowGeometryEdit(row))
            drawEditedGeometry(pass, *edit);
    }
}

bool FeatureSourceChunkWorker::drawFeatureSourceChunk(FeatureSourceLayerPass& pass,
                                                      const FeatureSourceRecordRange& range)
{
    const GisViewer& viewer = *pass.viewer;
    const Rendering::RenderContext& context = *pass.context;
    Rendering::IRenderBackend& backend = *pass.backend;
    const int first = std::clamp(range.start, 0, pass.records);
    const int end = int(std::clamp<qint64>(qint64(range.start) + range.count, first, pass.records));
    const CoordinateTransformer* transformer = pass.transformer.get();
    // A damaged layer says the same for every record of the chunk: once, to the log.
    const Formats::Common::Gdal::GdalErrorWatch messages(pass.source->path());

    for (int p = first; p < end; ++p) {
        const int id = pass.recordIds[p];
        // Edits name the layer's row; the source maps its record to it.
        const int row = pass.providerEdits ? pass.source->layerRowForRecord(id) : -1;
        if (row >= 0 && pass.gdalLayer->isProviderRowDeleted(row))
            continue;
        if (pass.candidates % 64 == 0 && viewer.isRenderCancelled(context)) {
            backend.discardPolygonBatch();
            pass.polygonBatch.batchOpen = false;
            backend.restore();
            FeatureSourceLayerDiagnostics::writeLayerCancelled(pass);
            return false;
        }
        ++pass.candidates;
        if (progressDue(pass)) {
            const auto cache = pass.source->geometryCacheSnapshot();
            writeProgress(pass, "loop.progress",
                          QStringLiteral("recordOffset=%1;recordIndex=%2;chunkStart=%3;chunkEnd=%4;candidate=%5;"
                                         "drawn=%6;skipped=%7;cacheHits=%8;cacheMisses=%9;cacheStores=%10;"
                                         "cacheEntries=%11;cacheCost=%12/%13")
                              .arg(p)
                              .arg(id)
                              .arg(first)
                              .arg(end)
                              .arg(pass.candidates)
                              .arg(pass.drawn)
                              .arg(pass.skipped)
                              .arg(cache.hits)
                              .arg(cache.misses)
                              .arg(cache.stores)
                              .arg(cache.entries)
                              .arg(cache.cost)
                              .arg(cache.maxCost));
        }
        if (row >= 0) {
            if (const Core::Shapes::GisShape* edit = pass.gdalLayer->providerRowGeometryEdit(row)) {
                drawEditedGeometry(pass, *edit);
                continue;
            }
        }

        StageTimer lookupTimer(pass.statsOn);
        const FeatureSources::GisFeatureRecord record = pass.source->record(id);
        pass.recordLookupNs += lookupTimer.ns();
        if (pass.continuityTracking && !pass.featureSet.contains(id))
            pass.featureSet.insert(id, record.extent);

        const int recordType = int(record.shapeType);
        const GisExtent& extent = record.extent;
        if (!extent.isEmpty() && pass.request.unitsPerPixel > 0.0 && pass.request.minimumPixelSize > 0.0
            && isPolygonType(recordType)
            && std::max(std::abs(extent.width()), std::abs(extent.height())) / pass.request.unitsPerPixel
                <= pass.request.minimumPixelSize) {
            QPointF screen;
            if (projectLayerPointToScreen(pass, GisShapePoint((extent.xMin() + extent.xMax()) / 2.0,
                                                              (extent.yMin() + extent.yMax()) / 2.0),
                                          screen)) {
                GisFeatureGeometry tiny;
                tiny.shapeType = record.shapeType;
                collectProviderPoint(pass, screen, id, tiny);
            }
            ++pass.drawn;
            ++pass.providerSimplified;
            continue;
        }

        GisExtent viewExtent = extent;
        if (!viewExtent.isEmpty() && transformer)
            viewExtent = viewer.transformExtent(viewExtent, *transformer, 4);
        if (!viewExtent.isEmpty() && !viewExtent.intersects(context.queryExtent)) {
            ++pass.skipped;
            ++pass.bboxSkipped;
            continue;
        }

        GisFeatureGeometry& geometry = pass.geometry;
        StageTimer readTimer(pass.statsOn);
        const bool ok = pass.source->readGeometry(id, pass.request, geometry);
        pass.geometryReadNs += readTimer.ns();
        if (!ok || geometry.points.isEmpty()) {
            if (progressDue(pass))
                writeProgress(pass, "geometry.empty",
                              QStringLiteral("recordOffset=%1;recordIndex=%2;candidate=%3;drawn=%4;skipped=%5")
                                  .arg(p)
                                  .arg(id)
                                  .arg(pass.candidates)
                                  .arg(pass.drawn)
                                  .arg(pass.skipped));
            ++pass.skipped;
            continue;
        }
        if (progressDue(pass))
            writeProgress(pass, "geometry.ready",
                          QStringLiteral("recordOffset=%1;recordIndex=%2;shapeType=%3;points=%4;partStarts=%5;"
                                         "extent=%6")
                              .arg(p)
                              .arg(id)
                              .arg(int(geometry.shapeType))
                              .arg(geometry.points.size())
                              .arg(geometry.partStarts.size())
                              .arg(GisViewer::diagnosticExtent(geometry.extent)));

        const int type = int(geometry.shapeType);
        if (geometry.simplified && geometry.points.size() == 1 && isPolygonType(type)) {
            QPointF screen;
            if (projectLayerPointToScreen(pass, geometry.points.front(), screen))
                collectProviderPoint(pass, screen, id, geometry);
            ++pass.drawn;
            ++pass.providerSimplified;
            continue;
        }

        std::optional<GisLayerStyle> ownStyle;
        if (pass.featureDependentSymbology)
            ownStyle = viewer.symbolStyleForFeature(*pass.entry, geometry, id, context);
        const GisLayerStyle& style = ownStyle ? *ownStyle : pass.style;

        if (!pass.featureDependentSymbology && !pass.labelsOn) {
            if (isPointType(type)) {
                appendPointFeatureToBatch(pass, geometry);
                ++pass.drawn;
                continue;
            }
            if (isLineType(type)) {
                if (appendPolylineFeatureToBatch(pass, geometry))
                    ++pass.drawn;
                else
                    ++pass.skipped;
                continue;
            }
        }

        if (!isPolygonType(type) || pass.featureDependentSymbology) {
            flushPolygonBatch(pass);
            viewer.drawFeatureGeometry(backend, geometry, style, pass.layer, context, transformer);
        } else {
            drawPolygonRecord(pass, geometry);
        }

        if (pass.labelsOn) {
            if (pass.distributed && !isDistributedLabelRecord(p, pass.records, pass.labelLimit)) {
                ++pass.labelStats.limitRejected;
            } else {
                QElapsedTimer collectTimer;
                collectTimer.start();
                viewer.collectFeatureLabelCandidate(*pass.labelEngine, *pass.entry, geometry, id, context,
                                                    transformer, pass.labelSettings, pass.labelStats);
                const qint64 ns = collectTimer.nsecsElapsed();
                pass.labelStats.collectNs += ns;
                pass.labelStats.collectMs += ns / 1000000;
            }
        }
        ++pass.drawn;
    }
    return true;
}

void FeatureSourceChunkWorker::drawPolygonRecord(FeatureSourceLayerPass& pass, const GisFeatureGeometry& geometry)
{
    const GisViewer& viewer = *pass.viewer;
    const bool useTransformer = pass.canTransform && pass.transformer;
    QList<QPolygonF> rings;
    int vertices = 0;
    bool clippedSingle = false;
    const int parts = partCount(geometry);
    for (int k = 0; k < parts; ++k) {
        int s = 0;
        int t = 0;
        partRange(geometry, k, s, t);
        if (!partReachesQuery(pass, geometry, s, t))
            continue;
        StageTimer buildTimer(pass.statsOn);
        QPolygonF part = viewer.buildFeatureScreenPartBulk(geometry.points, s, t, *pass.context,
                                                           pass.transformer.get(), useTransformer, 0.0, true,
                                                           pass.screenTolerance);
        if (pass.statsOn) {
            const std::int64_t ns = buildTimer.ns();
            ++pass.screenCalls;
            pass.screenInputVertices += std::max(t - s, 0);
            pass.screenOutputVertices += part.size();
            pass.screenNs += ns;
            pass.screenMaxNs = std::max(pass.screenMaxNs, ns);
            if (part.isEmpty())
                ++pass.screenEmptyParts;
        }
        bool clipped = false;
        if (pass.screenClip && part.size() > 2) {
            const QRectF bounds = part.boundingRect();
            if (!pass.clipRect.contains(bounds)) {
                clipped = true;
                if (pass.clipRect.intersects(bounds)) {
                    QElapsedTimer clipTimer;
                    clipTimer.start();
                    const qint64 before = part.size();
                    part = ScreenGeometry::clipPolygonToRect(part, pass.clipRect);
                    const std::int64_t ns = clipTimer.nsecsElapsed();
                    pass.clipNs += ns;
                    pass.clipMaxNs = std::max(pass.clipMaxNs, ns);
                    ++pass.clipParts;
                    pass.clipInputVertices += before;
                    pass.clipOutputVertices += part.size();
                    if (part.size() < 3)
                        ++pass.clipCulled;
                } else {
                    part.clear();
                    ++pass.clipCulled;
                }
            }
        }
        const int m = int(part.size());
        if (m > 2) {
            clippedSingle = clipped;
            vertices += m;
            rings.append(std::move(part));
        } else if (!pass.screenClip && m == 2) {
            pass.polygonBatch.fallbackPolylines.append(std::move(part));
        } else if (!pass.screenClip && m == 1) {
            pass.polygonBatch.fallbackPoints.append(part.front());
        }
    }
    if (rings.isEmpty())
        return;

    // The rectangle fast path only for a single ring: a hole must stay empty.
    QRectF rect;
    if (rings.size() == 1 && clippedSingle && pass.backend->kind() == Rendering::RenderBackendKind::SkiaCpu
        && isAxisAlignedRectangle(rings.front(), rect)) {
        if (rect.isEmpty())
            return;
        flushPolygonBatch(pass);
        QElapsedTimer rectTimer;
        rectTimer.start();
        pass.backend->drawRect(rect, pass.fillColor, QPen(Qt::NoPen));
        const std::int64_t ns = rectTimer.nsecsElapsed();
        pass.rectangleNs += ns;
        pass.rectangleMaxNs = std::max(pass.rectangleMaxNs, ns);
        ++pass.rectangleDraws;
        pass.rectangleVertices += vertices;
        Rendering::PolygonBatchState& batch = pass.polygonBatch;
        ++batch.totalBatchParts;
        batch.totalBatchVertices += vertices;
        batch.largestBatchVertices = std::max(batch.largestBatchVertices, vertices);
        return;
    }
    addBatchRings(pass, rings, vertices);
}

void FeatureSourceChunkWorker::addBatchRings(FeatureSourceLayerPass& pass, const QList<QPolygonF>& rings,
                                             int vertices)
{
    Rendering::PolygonBatchState& batch = pass.polygonBatch;
    bool keepStroke = true;
    if (pass.denseStroke) {
        QRectF bounds;
        for (const QPolygonF& ring : rings)
            bounds = bounds.isNull() ? ring.boundingRect() : bounds.united(ring.boundingRect());
        if (bounds.isValid() && !bounds.isEmpty())
            keepStroke = std::max(std::abs(bounds.width()), std::abs(bounds.height()))
                > Rendering::kDenseStrokeMinimumSidePixels;
        ++batch.denseStrokeCandidates;
        if (keepStroke) {
            ++batch.denseStrokeKeptParts;
            batch.denseStrokeKeptVertices += vertices;
        } else {
            ++batch.denseStrokeSkippedParts;
            batch.denseStrokeSkippedVertices += vertices;
        }
    }
    if (batch.batchOpen && batch.batchOutlined != keepStroke)
        flushPolygonBatch(pass);
    if (batch.batchOpen
        && (batch.batchParts >= pass.maxBatchParts || qint64(batch.batchVertices) + vertices > pass.maxBatchVertices))
        flushPolygonBatch(pass);
    if (!batch.batchOpen) {
        batch.batchOutlined = keepStroke;
        batch.batchOutlinePen = keepStroke ? pass.linePen : QPen(Qt::NoPen);
        pass.backend->beginPolygonBatch(pass.fillColor, batch.batchOutlinePen);
        batch.batchOpen = true;
    }
    batch.batchVertices += vertices;
    ++batch.batchParts;
    if (rings.size() == 1)
        pass.backend->addPolygonBatchPart(rings.front());
    else
        pass.backend->addPolygonBatchRings(rings);
}

void FeatureSourceChunkWorker::flushPolygonBatch(FeatureSourceLayerPass& pass)
{
    const int withStats = pass.polygonBatch.backendFlushesWithStats;
    Rendering::flushPolygonBatch(pass.polygonBatch);
    if (pass.polygonBatch.backendFlushesWithStats == withStats)
        return;
    const Rendering::RenderBackendPolygonBatchStats stats = pass.backend->lastPolygonBatchStats();
    if (stats.fillPass) {
        pass.fillAntialiasFlushes += stats.fillAntialiased ? 1 : 0;
        pass.semiTransparentSourceFillFlushes += stats.semiTransparentSourceFill ? 1 : 0;
        pass.denseFillAaDisabledFlushes += stats.denseFillWithoutAntialiasing ? 1 : 0;
    }
    if (stats.strokePass)
        pass.strokeAntialiasFlushes += stats.strokeAntialiased ? 1 : 0;
}

void FeatureSourceChunkWorker::screenGeometryCacheState(const FeatureSourceLayerPass& pass, int& entries,
                                                        int& totalCost, int& maxCost)
{
    std::lock_guard<std::mutex> lock(pass.viewer->m_screenGeometryCacheMutex);
    entries = int(pass.viewer->m_screenGeometryCache.count());
    totalCost = int(pass.viewer->m_screenGeometryCache.totalCost());
    maxCost = int(pass.viewer->m_screenGeometryCache.maxCost());
}

void FeatureSourceChunkWorker::appendPointFeatureToBatch(FeatureSourceLayerPass& pass,
                                                         const GisFeatureGeometry& geometry)
{
    for (const GisShapePoint& point : geometry.points) {
        QPointF screen;
        if (projectLayerPointToScreen(pass, point, screen))
            pass.pointBatch.points.append(screen);
    }
    ++pass.pointFeatures;
    pass.pointVertices += int(geometry.points.size());
}

bool FeatureSourceChunkWorker::appendPolylineFeatureToBatch(FeatureSourceLayerPass& pass,
                                                            const GisFeatureGeometry& geometry)
{
    if (geometry.points.isEmpty())
        return false;
    const bool useTransformer = pass.canTransform && pass.transformer;
    Rendering::PolylineBatchState& batch = pass.polylineBatch;
    bool appended = false;
    const int parts = partCount(geometry);
    for (int k = 0; k < parts; ++k) {
        int s = 0;
        int t = 0;
        partRange(geometry, k, s, t);
        if (!partReachesQuery(pass, geometry, s, t))
            continue;
        QPolygonF line = pass.viewer->buildFeatureScreenPartBulk(geometry.points, s, t, *pass.context,
                                                                 pass.transformer.get(), useTransformer, 0.0, false,
                                                                 pass.screenTolerance);
        if (line.size() < 2)
            continue;
        const int count = int(line.size());
        if (!batch.lines.isEmpty()
            && (batch.lines.size() >= PolylineBatchMaxLines
                || qint64(batch.pendingVertices) + count > PolylineBatchMaxVertices))
            Rendering::flushPolylineBatch(batch);
        batch.pendingVertices += count;
        ++pass.polylineParts;
        pass.polylineVertices += count;
        batch.lines.append(std::move(line));
        appended = true;
    }
    if (appended)
        ++pass.polylineFeatures;
    return appended;
}

bool FeatureSourceChunkWorker::projectLayerPointToScreen(const FeatureSourceLayerPass& pass,
                                                         const GisShapePoint& point, QPointF& screen)
{
    double x = point.x();
    double y = point.y();
    if (pass.canTransform) {
        if (pass.transformer) {
            if (!ScreenGeometry::viewPoint(point, pass.transformer.get(), x, y))
                return false;
        } else {
            const GisShapePoint projected = pass.viewer->projectPoint(point, pass.layer, *pass.context, nullptr);
            x = projected.x();
            y = projected.y();
        }
    }
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    screen = ScreenGeometry::screenMapping(*pass.context).map(x, y);
    return true;
}

bool FeatureSourceChunkWorker::isAxisAlignedRectangle(const QPolygonF& polygon, QRectF& rect)
{
    const int size = int(polygon.size());
    if (size != 4 && size != 5)
        return false;
    const QRectF bounds = polygon.boundingRect().normalized();
    if (!bounds.isValid() || !(bounds.width() > 0.0) || !(bounds.height() > 0.0))
        return false;
    auto near = [](double a, double b) { return std::abs(a - b) <= RectangleTolerance; };
    int count = size;
    if (near(polygon[size - 1].x(), polygon[0].x()) && near(polygon[size - 1].y(), polygon[0].y()))
        --count;
    bool corners[4] = {false, false, false, false}; // top-left, top-right, bottom-right, bottom-left
    for (int i = 0; i < count; ++i) {
        const QPointF& p = polygon[i];
        const bool left = near(p.x(), bounds.left());
        const bool right = near(p.x(), bounds.right());
        const bool top = near(p.y(), bounds.top());
        const bool bottom = near(p.y(), bounds.bottom());
        if (!(left || right) || !(top || bottom))
            return false;
        corners[0] = corners[0] || (left && top);
        corners[1] = corners[1] || (right && top);
        corners[2] = corners[2] || (right && bottom);
        corners[3] = corners[3] || (left && bottom);
    }
    if (!(corners[0] && corners[1] && corners[2] && corners[3]))
        return false;
    rect = bounds;
    return true;
}

void FeatureSourceChunkWorker::collectProviderPoint(FeatureSourceLayerPass& pass, const QPointF& point, int recordId,
                                                    const GisFeatureGeometry& geometry)
{
    ++pass.providerDrawPoints;
    if (!pass.featureDependentSymbology) {
        pass.providerPoints.append(point);
        return;
    }
    // Each feature style keeps its own colour: group the points by pen.
    const GisLayerStyle style = pass.viewer->symbolStyleForFeature(*pass.entry, geometry, recordId, *pass.context);
    const QPen pen = pointPen(GisViewer::makeLinePen(style), StyleColors::fill(style));
    for (FeatureSourcePointGroup& group : pass.styledProviderPoints) {
        if (group.pen == pen) {
            group.points.append(point);
            return;
        }
    }
    pass.styledProviderPoints.append(FeatureSourcePointGroup{pen, {point}});
}

void FeatureSourceChunkWorker::drawProviderPoints(FeatureSourceLayerPass& pass)
{
    if (!pass.providerPoints.isEmpty())
        pass.backend->drawPoints(pass.providerPoints.constData(), int(pass.providerPoints.size()),
                                 pointPen(pass.linePen, pass.fillColor));
    for (const FeatureSourcePointGroup& group : std::as_const(pass.styledProviderPoints))
        pass.backend->drawPoints(group.points.constData(), int(group.points.size()), group.pen);
}

} // namespace Vantrel::Viewer
