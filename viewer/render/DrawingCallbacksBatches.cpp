// Point sink, multipoint collection and the point, polyline and polygon
// batch flushes of the drawing callbacks.
#include "viewer/render/DrawingCallbacks.h"

#include "viewer/render/IRenderBackend.h"
#include "viewer/render/PointStamps.h"
#include "viewer/render/RenderBackendPolygonBatchStats.h"

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer::Rendering {

using Core::Shapes::GisShapePoint;

namespace {

// The pixel a screen point rounds to (halves away from zero), when it lies in
// the clip rectangle. Decided in double so that far-away or NaN points never
// reach an int conversion.
bool pixelInClip(const QPointF& point, const QRect& clip, int& x, int& y)
{
    const double rx = std::trunc(point.x() >= 0.0 ? point.x() + 0.5 : point.x() - 0.5);
    const double ry = std::trunc(point.y() >= 0.0 ? point.y() + 0.5 : point.y() - 0.5);
    if (!(rx >= clip.left() && rx <= clip.right() && ry >= clip.top() && ry <= clip.bottom()))
        return false;
    x = static_cast<int>(rx);
    y = static_cast<int>(ry);
    return true;
}

QColor styleColour(const QString& name, const QColor& fallback)
{
    const QColor colour(name);
    return colour.isValid() ? colour : fallback;
}

QPen roundPointPen(const QColor& colour, double width)
{
    QPen pen(colour);
    pen.setWidthF(width);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

// Stamps on a raster painter; the back end's own drawPoints otherwise.
void drawPointSymbols(IRenderBackend& backend, const QList<QPointF>& points, const QPen& pen)
{
    QPainter* painter = backend.qtPainterBridge();
    if (!painter || !drawPointStamps(*painter, points.constData(), int(points.size()), pen))
        backend.drawPoints(points.constData(), int(points.size()), pen);
}

} // namespace

void acceptScreenPoint(ScreenPointSinkState& sink, const QPointF& point)
{
    int x = 0;
    int y = 0;
    if (!pixelInClip(point, sink.clipRect, x, y))
        return;
    if (sink.listMode) {
        sink.points.append(point);
        ++sink.drawnCount;
        return;
    }
    // A grid shorter than the clip rectangle drops the points it cannot hold.
    const std::size_t index = std::size_t(x - sink.clipRect.left())
        + std::size_t(y - sink.clipRect.top()) * std::size_t(sink.clipRect.width());
    if (index >= sink.occupancy.size() || sink.occupancy[index] != 0)
        return;
    sink.occupancy[index] = 1;
    ++sink.drawnCount;
}

void collectMultipointScreenPoints(MultipointCollectionState& state, const QList<GisShapePoint>& worldPoints)
{
    if (worldPoints.isEmpty())
        return;
    for (const GisShapePoint& world : worldPoints) {
        const QPointF screen = state.worldToScreen(world);
        int x = 0;
        int y = 0;
        if (pixelInClip(screen, state.clipRect, x, y))
            state.points.append(screen);
    }
    ++state.featureCount;
    state.pointCount += std::int32_t(worldPoints.size());
}

void flushPointBatch(PointBatchState& state)
{
    if (state.points.isEmpty())
        return;
    QElapsedTimer timer;
    timer.start();
    const QColor halo = styleColour(state.style.lineColor(), QColor(111, 131, 128));
    const QColor fill = styleColour(state.style.pointColor(), QColor(47, 128, 194));
    const double size = std::max(double(state.style.pointSize()), 1.0);
    const double lineWidth = std::max(double(state.style.lineWidth()), 0.0);
    // Every halo first, then every fill, as two drawPoints calls would.
    if (lineWidth > 0.0 && halo.alpha() > 0)
        drawPointSymbols(*state.backend, state.points, roundPointPen(halo, 2.0 * lineWidth + size));
    drawPointSymbols(*state.backend, state.points, roundPointPen(fill, size));
    state.drawNs += timer.nsecsElapsed();
    state.points.clear();
}

void flushPolylineBatch(PolylineBatchState& state)
{
    if (state.lines.isEmpty())
        return;
    QElapsedTimer timer;
    timer.start();
    state.backend->drawPolylines(state.lines, state.linePen);
    state.drawNs += timer.nsecsElapsed();
    state.lines.clear();
    state.pendingVertices = 0;
}

void addScreenPolygon(PolygonBatchState& state, const QPolygonF& part)
{
    if (part.size() < 3)
        return;
    const std::int32_t vertices = std::int32_t(part.size());
    bool outlined = true;
    if (state.denseStrokePolicy) {
        const QRectF bounds = part.boundingRect();
        if (bounds.isValid() && !bounds.isEmpty())
            outlined = std::max(std::abs(bounds.width()), std::abs(bounds.height())) > kDenseStrokeMinimumSidePixels;
        ++state.denseStrokeCandidates;
        if (outlined) {
            ++state.denseStrokeKeptParts;
            state.denseStrokeKeptVertices += vertices;
        } else {
            ++state.denseStrokeSkippedParts;
            state.denseStrokeSkippedVertices += vertices;
        }
    }
    if (state.batchOpen && state.batchOutlined != outlined)
        flushPolygonBatch(state);
    if (state.batchOpen
        && (state.batchParts >= state.maxPolygonBatchParts
            || qint64(state.batchVertices) + vertices > state.maxPolygonBatchVertices))
        flushPolygonBatch(state);
    if (!state.batchOpen) {
        state.batchOutlined = outlined;
        state.batchOutlinePen = outlined ? state.linePen : QPen(Qt::NoPen);
        state.backend->beginPolygonBatch(state.fillColor, state.batchOutlinePen);
        state.batchOpen = true;
    }
    state.batchVertices += vertices;
    ++state.batchParts;
    state.backend->addPolygonBatchPart(part);
}

void flushPolygonBatch(PolygonBatchState& state)
{
    if (!state.batchOpen && state.fallbackPolylines.isEmpty() && state.fallbackPoints.isEmpty())
        return;
    QElapsedTimer flushTimer;
    flushTimer.start();
    if (state.batchOpen) {
        QElapsedTimer timer;
        timer.start();
        state.backend->endPolygonBatch();
        const RenderBackendPolygonBatchStats stats = state.backend->lastPolygonBatchStats();
        const qint64 ns = timer.nsecsElapsed();
        state.backendFlushNs += ns;
        state.backendFlushMaxNs = std::max<std::int64_t>(state.backendFlushMaxNs, ns);
        ++state.backendFlushes;
        if (stats.valid) {
            ++state.backendFlushesWithStats;
            state.reportedNs += std::max<qint64>(stats.reportedNs, 0);
            state.detachNs += std::max<qint64>(stats.detachNs, 0);
            state.fillNs += std::max<qint64>(stats.fillNs, 0);
            state.strokeNs += std::max<qint64>(stats.strokeNs, 0);
            if (stats.fillPass)
                ++state.fillFlushes;
            if (stats.strokePass)
                ++state.strokeFlushes;
            if (stats.pathBounds.isValid() && !stats.pathBounds.isEmpty()) {
                state.pathBounds = state.pathBoundsSet ? state.pathBounds.united(stats.pathBounds) : stats.pathBounds;
                state.pathBoundsSet = true;
            }
        }
        ++state.polygonBatches;
        state.totalBatchParts += state.batchParts;
        state.totalBatchVertices += state.batchVertices;
        state.largestBatchVertices = std::max(state.largestBatchVertices, state.batchVertices);
        state.batchParts = 0;
        state.batchVertices = 0;
        state.batchOpen = false;
    }
    if (!state.fallbackPolylines.isEmpty()) {
        qint64 vertexSum = 0;
        for (const QPolygonF& line : std::as_const(state.fallbackPolylines))
            vertexSum += line.size();
        QElapsedTimer timer;
        timer.start();
        state.backend->drawPolylines(state.fallbackPolylines, state.linePen);
        const qint64 ns = timer.nsecsElapsed();
        state.fallbackPolylineNs += ns;
        state.fallbackPolylineMaxNs = std::max<std::int64_t>(state.fallbackPolylineMaxNs, ns);
        ++state.fallbackPolylineDraws;
        state.fallbackPolylineCount += std::int32_t(state.fallbackPolylines.size());
        state.fallbackPolylineVertices += vertexSum;
        state.fallbackPolylines.clear();
    }
    if (!state.fallbackPoints.isEmpty()) {
        QElapsedTimer timer;
        timer.start();
        state.backend->drawPoints(state.fallbackPoints.constData(), int(state.fallbackPoints.size()), state.linePen);
        const qint64 ns = timer.nsecsElapsed();
        state.fallbackPointNs += ns;
        state.fallbackPointMaxNs = std::max<std::int64_t>(state.fallbackPointMaxNs, ns);
        ++state.fallbackPointDraws;
        state.fallbackPointCount += std::int32_t(state.fallbackPoints.size());
        state.fallbackPoints.clear();
    }
    const qint64 ms = flushTimer.elapsed();
    const qint64 ns = flushTimer.nsecsElapsed();
    state.flushMs += ms;
    state.flushMaxMs = std::max<std::int64_t>(state.flushMaxMs, ms);
    state.flushNs += ns;
    state.flushMaxNs = std::max<std::int64_t>(state.flushMaxNs, ns);
}

} // namespace Vantrel::Viewer::Rendering
