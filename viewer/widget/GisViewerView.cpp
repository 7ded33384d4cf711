#include "viewer/widget/GisViewer.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/foundation/logging/Logger.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderGenerationState.h"

#include <QResizeEvent>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vantrel::Viewer {

using Core::CoordinateSystems::CoordinateSystemFactory;
using Core::CoordinateSystems::CoordinateTransformer;

// ---- Mapping ---------------------------------------------------------------

GisExtent GisViewer::viewExtent() const
{
    return m_hasViewExtent ? m_viewExtent : calculateFullExtent();
}

GisExtent GisViewer::calculateFullExtent() const
{
    GisExtent result = GisExtent::empty();
    for (const LayerEntry& entry : m_layers) {
        if (!entry.layer || !entry.layer->visible())
            continue;
        result = result.expand(projectedExtent(entry));
    }
    for (const ShapeEntry& entry : m_shapes) {
        if (entry.shape && !entry.shape->isEmpty())
            result = result.expand(entry.shape->extent());
    }
    return result;
}

GisExtent GisViewer::widenDegenerateExtent(const GisExtent& extent)
{
    double xMin = extent.xMin();
    double yMin = extent.yMin();
    double xMax = extent.xMax();
    double yMax = extent.yMax();
    if (xMin == xMax) {
        xMin -= 0.5;
        xMax += 0.5;
    }
    if (yMin == yMax) {
        yMin -= 0.5;
        yMax += 0.5;
    }
    return GisExtent(xMin, yMin, xMax, yMax);
}

double GisViewer::scale() const
{
    const GisExtent extent = viewExtent();
    const double w = width();
    const double h = height();
    if (extent.isEmpty() || extent.width() <= 0.0 || extent.height() <= 0.0 || w <= 0.0 || h <= 0.0)
        return 0.0;
    return std::min(h / extent.height(), w / extent.width());
}

double GisViewer::horizontalPadding() const
{
    const GisExtent extent = viewExtent();
    const double s = scale();
    return s > 0.0 ? (width() - extent.width() * s) / 2.0 : 0.0;
}

double GisViewer::verticalPadding() const
{
    const GisExtent extent = viewExtent();
    const double s = scale();
    return s > 0.0 ? (height() - extent.height() * s) / 2.0 : 0.0;
}

QPointF GisViewer::worldToScreen(const GisShapePoint& point) const
{
    const GisExtent extent = viewExtent();
    const double s = scale();
    return QPointF((point.x() - extent.xMin()) * s + horizontalPadding(),
                   (extent.yMax() - point.y()) * s + verticalPadding());
}

QPointF GisViewer::worldToScreen(const GisShapePoint& point, const RenderContext& context) const
{
    return QPointF((point.x() - context.extent.xMin()) * context.scale + context.horizontalPadding,
                   (context.extent.yMax() - point.y()) * context.scale + context.verticalPadding);
}

GisShapePoint GisViewer::screenToWorld(const QPointF& point) const
{
    const double s = scale();
    if (!(s > 0.0))
        return GisShapePoint();
    const GisExtent extent = viewExtent();
    return GisShapePoint((point.x() - horizontalPadding()) / s + extent.xMin(),
                         extent.yMax() - (point.y() - verticalPadding()) / s);
}

GisExtent GisViewer::adjustExtentToViewport(const GisExtent& extent) const
{
    if (extent.isEmpty() || width() <= 0 || height() <= 0)
        return extent;
    const GisExtent widened = widenDegenerateExtent(extent);
    double xMin = widened.xMin();
    double yMin = widened.yMin();
    double xMax = widened.xMax();
    double yMax = widened.yMax();
    const double aspect = static_cast<double>(width()) / static_cast<double>(height());
    const double w = xMax - xMin;
    const double h = yMax - yMin;
    if (w / h > aspect) {
        const double grow = (w / aspect - h) / 2.0;
        yMin -= grow;
        yMax += grow;
    } else {
        const double grow = (h * aspect - w) / 2.0;
        xMin -= grow;
        xMax += grow;
    }
    return GisExtent(xMin, yMin, xMax, yMax);
}

// ---- View ------------------------------------------------------------------

void GisViewer::setViewExtent(const GisExtent& extent)
{
    if (extent.isEmpty())
        return;
    const GisExtent before = viewExtent();
    m_viewExtent = adjustExtentToViewport(extent);
    m_hasViewExtent = true;
    invalidateRenderCache(false, false);
    const int g = renderGeneration();
    writeViewContinuityLog(g, QStringLiteral("setViewExtent"), before, extent, m_viewExtent, nullptr, nullptr, 0.0,
                           QString());
    if (Core::Common::Logger::isVerbose())
        writeRenderStepLog(g, QStringLiteral("view.extent.changed"), -1,
                           QStringLiteral("reason=setViewExtent;%1").arg(diagnosticContext(createRenderContext(g))));
    emit visibleExtentChanged(m_viewExtent);
    emit zoomChanged(scale());
    emit viewChanged();
    scheduleRender();
}

namespace {

GisExtent withMargins(const GisExtent& extent, double fraction)
{
    const double dx = extent.width() == 0.0 ? 1.0 : extent.width() * fraction;
    const double dy = extent.height() == 0.0 ? 1.0 : extent.height() * fraction;
    return extent.inflate(dx, dy);
}

} // namespace

void GisViewer::fullExtent()
{
    const GisExtent extent = calculateFullExtent();
    if (extent.isEmpty())
        return;
    setViewExtent(withMargins(extent, 0.05));
}

void GisViewer::setCoordinateSystem(std::shared_ptr<CoordinateSystem> coordinateSystem)
{
    if (!coordinateSystem)
        return;
    m_coordinateSystem = std::move(coordinateSystem);
    m_viewExtent = GisExtent::empty();
    m_hasViewExtent = false;
    invalidateRenderCache(true, false);
    fullExtent();
    invalidateRenderCache(true, false);
    update();
}

double GisViewer::getMapScale() const
{
    const double s = scale();
    const double dpi = logicalDpiX();
    if (!(s > 0.0) || !std::isfinite(s) || dpi < 1.0)
        return std::nan("");
    double metersPerUnit = std::nan("");
    if (m_coordinateSystem && m_coordinateSystem->isProjected()) {
        metersPerUnit = m_coordinateSystem->metersPerUnit().value_or(std::nan(""));
    } else if (m_coordinateSystem && m_coordinateSystem->isGeographic()) {
        const GisExtent extent = viewExtent();
        if (!extent.isEmpty()) {
            const double latitude = (extent.yMin() + extent.yMax()) / 2.0 * std::numbers::pi / 180.0;
            metersPerUnit = std::cos(latitude) * 111319.49079327357;
        }
    }
    if (!std::isfinite(metersPerUnit) || metersPerUnit <= 0.0)
        return std::nan("");
    return (1.0 / s) * metersPerUnit / (0.0254 / dpi);
}

// ---- Zoom ------------------------------------------------------------------

void GisViewer::zoomAtPoint(const QPoint& screenPoint, double factor)
{
    const GisExtent before = viewExtent();
    if (!(factor > 0.0) || before.isEmpty())
        return;
    const GisShapePoint w = screenToWorld(QPointF(screenPoint));
    if (w.isEmpty())
        return;
    const double fx = before.width() == 0.0 ? 0.5 : (w.x() - before.xMin()) / before.width();
    const double fy = before.height() == 0.0 ? 0.5 : (w.y() - before.yMin()) / before.height();
    const double newWidth = before.width() / factor;
    const double newHeight = before.height() / factor;
    const GisExtent requested(w.x() - newWidth * fx, w.y() - newHeight * fy, w.x() + newWidth * (1.0 - fx),
                              w.y() + newHeight * (1.0 - fy));
    setViewExtent(requested);
    const QPointF anchor(screenPoint);
    writeViewContinuityLog(renderGeneration(), QStringLiteral("zoomAtPoint"), before, requested, m_viewExtent,
                           &anchor, &w, factor, QString());
}

void GisViewer::zoomIn(double factor)
{
    zoomAtPoint(rect().center(), factor <= 1.0 ? 2.0 : factor);
}

void GisViewer::zoomOut(double factor)
{
    zoomAtPoint(rect().center(), 1.0 / (factor <= 1.0 ? 2.0 : factor));
}

void GisViewer::zoomTo(const QRect& screenRect)
{
    const GisExtent before = viewExtent();
    if (screenRect.width() <= 4 || screenRect.height() <= 4 || before.isEmpty())
        return;
    const GisShapePoint a = screenToWorld(QPointF(screenRect.topLeft()));
    const GisShapePoint b = screenToWorld(QPointF(screenRect.bottomRight()));
    const GisExtent requested(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()),
                              std::max(a.y(), b.y()));
    setViewExtent(requested);
    writeViewContinuityLog(renderGeneration(), QStringLiteral("zoomToBox"), before, requested, m_viewExtent, nullptr,
                           nullptr, 0.0, QStringLiteral("screenRect=%1").arg(diagnosticRect(screenRect)));
}

bool GisViewer::zoomToLayer(int index)
{
    if (index < 0 || index >= layerCount() || !m_layers.at(index).layer)
        return false;
    const GisExtent extent = projectedExtent(m_layers.at(index));
    if (extent.isEmpty())
        return false;
    setViewExtent(withMargins(extent, 0.05));
    return true;
}

bool GisViewer::zoomToSelectedFeatures()
{
    const GisExtent extent = selectedFeaturesExtent();
    if (extent.isEmpty())
        return false;
    setViewExtent(withMargins(extent, 0.08));
    return true;
}

void GisViewer::resizeEvent(QResizeEvent* event)
{
    const GisExtent before = m_viewExtent;
    if (m_hasViewExtent && !before.isEmpty()) {
        const QSize oldSize = event->oldSize();
        const QSize newSize = event->size();
        if (oldSize.width() < 1 || oldSize.height() < 1 || newSize.width() < 1 || newSize.height() < 1) {
            m_viewExtent = adjustExtentToViewport(before);
        } else {
            // Preserve the scale and the centre; the visible area follows the widget.
            const double unitsPerPixel =
                std::max(before.height() / oldSize.height(), before.width() / oldSize.width());
            const double cx = (before.xMin() + before.xMax()) / 2.0;
            const double cy = (before.yMin() + before.yMax()) / 2.0;
            m_viewExtent = GisExtent(cx - newSize.width() * unitsPerPixel / 2.0,
                                     cy - newSize.height() * unitsPerPixel / 2.0,
                                     cx + newSize.width() * unitsPerPixel / 2.0,
                                     cy + newSize.height() * unitsPerPixel / 2.0);
        }
        const int g = renderGeneration();
        const QString sizes = QStringLiteral("oldSize=%1;newSize=%2")
                                  .arg(diagnosticSize(event->oldSize()), diagnosticSize(event->size()));
        writeViewContinuityLog(g, QStringLiteral("resize"), before, before, m_viewExtent, nullptr, nullptr, 0.0,
                               sizes + QStringLiteral(";resizePolicy=preserve-scale"));
        if (Core::Common::Logger::isVerbose())
            writeRenderStepLog(g, QStringLiteral("view.extent.changed"), -1,
                               QStringLiteral("reason=resize;%1;%2").arg(sizes, diagnosticContext(createRenderContext(g))));
        emit visibleExtentChanged(m_viewExtent);
        emit zoomChanged(scale());
        emit viewChanged();
    }
    invalidateRenderCache(true, false);
    QOpenGLWidget::resizeEvent(event);
    scheduleRender();
}

void GisViewer::wheelEvent(QWheelEvent* event)
{
    double steps = 0.0;
    if (!event->angleDelta().isNull()) {
        steps = event->angleDelta().y() / 120.0;
    } else {
        steps = event->pixelDelta().y() / 240.0 + m_wheelPixelDeltaSteps;
        m_wheelPixelDeltaSteps = steps;
        if (std::abs(steps) < 1.0 / 12.0) {
            event->accept();
            return;
        }
    }
    m_wheelPixelDeltaSteps = 0.0;
    if (steps == 0.0) {
        event->accept();
        return;
    }
    if (!m_wheelAnchorValid || !m_wheelClock.isValid() || m_wheelClock.elapsed() > 180) {
        m_wheelAnchor = event->position().toPoint();
        m_wheelAnchorValid = true;
    }
    m_wheelClock.restart();
    m_pendingWheelSteps += steps;
    if (!m_wheelTimer)
        applyPendingWheelZoom();
    else if (!m_wheelTimer->isActive())
        m_wheelTimer->start(12);
    event->accept();
}

void GisViewer::applyPendingWheelZoom()
{
    const double steps = m_pendingWheelSteps;
    m_pendingWheelSteps = 0.0;
    if (steps == 0.0)
        return;
    const double factor = std::pow(1.25, steps);
    if (!std::isfinite(factor) || factor <= 0.0)
        return;
    m_interactionActive = true;
    zoomAtPoint(m_wheelAnchor, factor);

    const int g = renderGeneration();
    const Rendering::RenderSnapshot& snapshot = m_renderSnapshot;
    if (!hasVisibleRasterLayer() && !m_renderInProgress && !shouldPaintDirectGpuFrame() && !snapshot.image.isNull()
        && snapshot.scale > 0.0) {
        const double ratio = scale() / snapshot.scale;
        const double drift = ratio >= 1.0 ? ratio : (ratio > 0.0 ? 1.0 / ratio : 0.0);
        if (std::isfinite(drift) && drift >= 1.55 && g - m_lastScaleDriftReportGeneration >= 2) {
            m_lastScaleDriftReportGeneration = g;
            const qint64 sinceLast = (m_interactionClock.isValid() && m_lastCatchupRenderMs >= 0)
                ? m_interactionClock.elapsed() - m_lastCatchupRenderMs
                : -1;
            const QString detail =
                QStringLiteral("reason=vector-snapshot-scale-drift;%1;snapshotGeneration=%2;snapshotScale=%3;"
                               "scaleRatio=%4;scaleDrift=%5;threshold=%6;renderThreshold=%7;generationGap=%8;"
                               "elapsedSinceLastMs=%9;minIntervalMs=%10;catchupEnabled=%11;willRender=%12")
                    .arg(diagnosticContext(createRenderContext(g)))
                    .arg(snapshot.generation)
                    .arg(diagnosticNumber(snapshot.scale), diagnosticNumber(ratio), diagnosticNumber(drift),
                         diagnosticNumber(1.55), diagnosticNumber(2.25))
                    .arg(2)
                    .arg(sinceLast)
                    .arg(90)
                    .arg(0)
                    .arg(0);
            writeRenderStepLog(g, QStringLiteral("interaction.catchup.defer"), -1, detail);
        }
    }
    if (m_interactionTimer)
        m_interactionTimer->start(180);
}

// ---- Selection -------------------------------------------------------------

GisExtent GisViewer::selectedFeaturesExtent() const
{
    GisExtent result = GisExtent::empty();
    for (const FeatureHitTestResult& hit : m_selectedFeatures) {
        if (!hit.isValid())
            continue;
        GisExtent box = hit.shape->extent();
        if (box.isEmpty())
            continue;
        if (needsTransform(hit.layer, m_coordinateSystem.get())) {
            try {
                CoordinateTransformer transformer(*hit.layer->coordinateSystem(), *m_coordinateSystem);
                box = transformExtent(box, transformer, 8);
            } catch (...) {
                box = GisExtent::empty();
            }
        }
        if (!box.isEmpty())
            result = result.expand(box);
    }
    return result;
}

void GisViewer::setSelectedFeature(const FeatureHitTestResult& hit)
{
    clearActiveEditVertex();
    m_selectedFeatures.clear();
    if (hit.isValid())
        m_selectedFeatures.append(hit);
    emit selectionChanged(static_cast<int>(m_selectedFeatures.size()));
    update();
}

void GisViewer::clearSelectedFeatures()
{
    if (m_selectedFeatures.isEmpty())
        return;
    clearActiveEditVertex();
    m_selectedFeatures.clear();
    emit selectionChanged(0);
    update();
}

} // namespace Vantrel::Viewer
