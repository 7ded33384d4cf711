#include "viewer/widget/GisViewer.h"

#include "core/foundation/shapes/GisShape.h"
#include "viewer/draw/LabelEngine.h"
#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/RenderContext.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Vantrel::Viewer {

void GisViewer::renderMap(IRenderBackend& backend, const RenderContext& context) const
{
    backend.fillRect(QRect(QPoint(0, 0), context.size), QColor::fromRgba(m_mapBackgroundRgb.load()));
    Labeling::LabelEngine labels;
    for (int index = static_cast<int>(context.layers.size()) - 1; index >= 0; --index) {
        // A stale frame stops at once: no further layers, overlays or labels.
        if (isRenderCancelled(context))
            return;
        renderLayerPass(backend, context.layers.at(index), index, context, &labels);
    }
    renderShapeOverlayPass(backend, context);
    drawLabels(backend, labels, context);
}

void GisViewer::renderLayerPass(IRenderBackend& backend, const LayerEntry& entry, int layerIndex,
                                const RenderContext& context, Labeling::LabelEngine* labels) const
{
    backend.save();
    backend.setOpacity(entry.layer ? entry.layer->opacity() : 1.0);
    drawLayer(backend, entry, layerIndex, context, labels);
    backend.restore();
}

void GisViewer::renderShapeOverlayPass(IRenderBackend& backend, const RenderContext& context) const
{
    for (const ShapeEntry& entry : context.shapes) {
        if (isRenderCancelled(context))
            return;
        if (entry.shape && entry.shape->extent().intersects(context.queryExtent))
            drawShapeIfVisible(backend, *entry.shape, entry.style, nullptr, context, nullptr, true);
    }
}

QImage GisViewer::renderToImage(const QSize& size, const GisExtent& requested, QString* error) const
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return QImage();
    };
    if (size.width() < 1 || size.height() < 1)
        return fail(QStringLiteral("Render image size must be greater than zero."));
    GisExtent extent = requested.isEmpty() ? calculateFullExtent() : requested;
    if (extent.isEmpty())
        return fail(QStringLiteral("Render extent is empty and no layer extent is available."));
    if (!std::isfinite(extent.xMin()) || !std::isfinite(extent.yMin()) || !std::isfinite(extent.xMax())
        || !std::isfinite(extent.yMax()))
        return fail(QStringLiteral("Render extent contains non-finite coordinates."));
    extent = widenDegenerateExtent(extent);
    const double width = size.width();
    const double height = size.height();
    const double scale = std::min(height / extent.height(), width / extent.width());
    if (!std::isfinite(scale) || scale <= 0.0)
        return fail(QStringLiteral("Render extent could not be mapped to the requested image size."));

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return fail(QStringLiteral("Render image of %1 x %2 pixels could not be allocated.")
                        .arg(size.width())
                        .arg(size.height()));
    image.fill(Qt::transparent);
    RenderContext context;
    context.extent = extent;
    context.queryExtent = extent;
    context.size = size;
    context.target = QRect(QPoint(0, 0), size);
    context.scale = scale;
    context.horizontalPadding = (width - extent.width() * scale) * 0.5;
    context.verticalPadding = (height - extent.height() * scale) * 0.5;
    context.coordinateSystem = m_coordinateSystem;
    context.layers = m_layers;
    context.shapes = m_shapes;
    context.layerCacheSignature = renderLayerCacheSignature();
    context.generation = renderGeneration();
    context.externalComplete = std::make_shared<bool>(true);
    context.hardwareRequested = false;
    context.backendPreference = 1;

    Rendering::QtPainterRenderBackend backend;
    if (!backend.begin(image))
        return fail(QStringLiteral("Qt painter render backend could not begin the offscreen render."));
    backend.setAntialiasing(true);
    backend.setSmoothImageTransform(true);
    renderMap(backend, context);
    backend.end();
    // A cache invalidation under the call stopped the frame part-way: a
    // half-drawn map must not pass for the requested one.
    if (isRenderCancelled(context))
        return fail(QStringLiteral("Render was cancelled before the image was complete."));
    if (error)
        error->clear();
    return image;
}

QImage GisViewer::renderToImage(const QSize& size, QString* error) const
{
    return renderToImage(size, m_hasViewExtent ? m_viewExtent : calculateFullExtent(), error);
}

} // namespace Vantrel::Viewer
