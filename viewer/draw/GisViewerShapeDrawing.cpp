#include "viewer/widget/GisViewer.h"

#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "core/layers/symbology/GisSymbolRenderer.h"
#include "viewer/draw/ScreenGeometry.h"
#include "viewer/draw/StyleColors.h"
#include "viewer/render/IRenderBackend.h"
#include "viewer/render/RenderContext.h"

#include <algorithm>
#include <memory>

namespace Vantrel::Viewer {

namespace {

using Core::Layers::GisLayerStyle;
using Core::Shapes::GisShapePolygon;
using Core::Shapes::GisShapePolyline;
using Rendering::IRenderBackend;
using ScreenGeometry::ScreenMapping;

using StyleColors::DefaultOutline;
using StyleColors::DefaultPointFill;

void drawScreenPoint(IRenderBackend& backend, const GisShapePoint& point, const GisLayerStyle& style,
                     const ScreenMapping& mapping, const GisViewer::CoordinateTransformer* reprojector)
{
    double x = 0.0;
    double y = 0.0;
    if (!ScreenGeometry::viewPoint(point, reprojector, x, y))
        return;
    const QPointF centre = mapping.map(x, y);
    const double size = std::max(1.0, static_cast<double>(style.pointSize()));
    QPen pen(StyleColors::parse(style.lineColor(), DefaultOutline));
    pen.setWidthF(std::max(0.0, static_cast<double>(style.lineWidth())));
    pen.setCosmetic(true);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    backend.drawEllipse(QRectF(centre.x() - size / 2.0, centre.y() - size / 2.0, size, size),
                        StyleColors::parse(style.pointColor(), DefaultPointFill), pen);
}

void drawScreenPolyline(IRenderBackend& backend, const GisShapePolyline& polyline, const GisLayerStyle& style,
                        const ScreenMapping& mapping, const GisViewer::CoordinateTransformer* reprojector)
{
    QList<QPolygonF> lines;
    for (const QList<GisShapePoint>& part : polyline.parts()) {
        if (part.size() <= 1)
            continue;
        QPolygonF line = ScreenGeometry::buildSimplifiedScreenPart(part, mapping, reprojector, 0.35, false);
        if (line.size() > 1)
            lines.append(std::move(line));
    }
    backend.drawPolylines(lines, StyleColors::linePen(style));
}

void drawScreenPolygon(IRenderBackend& backend, const GisShapePolygon& polygon, const GisLayerStyle& style,
                       const ScreenMapping& mapping, const GisViewer::CoordinateTransformer* reprojector,
                       bool drawOutline)
{
    const QColor fill = StyleColors::fill(style);
    QList<QPolygonF> rings;
    QList<QPolygonF> lines;
    QList<QPointF> points;
    for (const QList<GisShapePoint>& ring : polygon.parts()) {
        if (ring.size() <= 2)
            continue;
        QPolygonF screen = ScreenGeometry::buildSimplifiedScreenPart(ring, mapping, reprojector, 0.75, true);
        if (screen.size() >= 3)
            rings.append(std::move(screen));
        else if (screen.size() == 2)
            lines.append(std::move(screen));
        else if (screen.size() == 1)
            points.append(screen.front());
    }
    const QPen linePen = StyleColors::linePen(style);
    const QPen outline = drawOutline ? linePen : QPen(Qt::NoPen);
    const QPen degenerate = drawOutline ? linePen : QPen(fill);
    if (rings.size() > 1) {
        // Outer ring and holes fill together (odd-even), so holes stay empty
        // and a translucent fill is applied once.
        backend.beginPolygonBatch(fill, outline);
        backend.addPolygonBatchRings(rings);
        backend.endPolygonBatch();
    } else {
        backend.drawPolygons(rings, fill, outline);
    }
    backend.drawPolylines(lines, degenerate);
    if (!points.isEmpty())
        backend.drawPoints(points.constData(), static_cast<int>(points.size()), degenerate);
}

} // namespace

QColor GisViewer::parseColor(const QString& text, const QColor& fallback)
{
    return StyleColors::parse(text, fallback);
}

QPen GisViewer::makeLinePen(const GisLayerStyle& style)
{
    return StyleColors::linePen(style);
}

GisLayerStyle GisViewer::symbolStyleForFeature(const GisLayerVector& layer, const GisShape& shape,
                                               const RenderContext& context) const
{
    const Core::Symbology::GisSymbolRenderer* renderer = layer.symbolRenderer();
    if (!renderer)
        return layer.style();
    Core::Symbology::GisSymbolContext symbolContext;
    symbolContext.featureId = shape.id();
    symbolContext.rowIndex = -1;
    symbolContext.shapeType = shape.shapeType();
    symbolContext.scale = context.scale;
    if (renderer->usesFeatureAttributes()) {
        symbolContext.attributes = layer.defaultAttributes();
        const QHash<QString, QVariant>& own = shape.attributes();
        for (auto it = own.cbegin(); it != own.cend(); ++it)
            symbolContext.attributes.insert(it.key(), it.value());
    }
    return renderer->styleForFeature(symbolContext);
}

const GisViewer::CoordinateTransformer* GisViewer::drawingReprojector(const GisLayer* layer,
                                                                     const RenderContext& context,
                                                                     const CoordinateTransformer* given,
                                                                     std::unique_ptr<CoordinateTransformer>& own) const
{
    const CoordinateTransformer* use = nullptr;
    bool transform = false;
    own = screenPartTransformer(layer, context, given, use, transform);
    return transform ? use : nullptr;
}

GisExtent GisViewer::drawingExtent(const GisShape& shape, const CoordinateTransformer* reprojector) const
{
    const GisExtent extent = shape.extent();
    if (!reprojector || extent.isEmpty())
        return extent;
    const GisExtent projected = transformExtent(extent, *reprojector, 4);
    return projected.isEmpty() ? extent : projected;
}

bool GisViewer::drawResolvedShape(IRenderBackend& backend, const GisShape& shape, const GisLayerStyle& style,
                                  const RenderContext& context, const CoordinateTransformer* reprojector,
                                  bool drawOutline) const
{
    const GisExtent extent = drawingExtent(shape, reprojector);
    if (extent.isEmpty() || !extent.intersects(context.queryExtent))
        return false;
    const ScreenMapping mapping = ScreenGeometry::screenMapping(context);
    if (const auto* point = dynamic_cast<const GisShapePoint*>(&shape))
        drawScreenPoint(backend, *point, style, mapping, reprojector);
    else if (const auto* polyline = dynamic_cast<const GisShapePolyline*>(&shape))
        drawScreenPolyline(backend, *polyline, style, mapping, reprojector);
    else if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape))
        drawScreenPolygon(backend, *polygon, style, mapping, reprojector, drawOutline);
    return true;
}

bool GisViewer::drawShapeIfVisible(IRenderBackend& backend, const GisShape& shape, const GisLayerStyle& style,
                                   const GisLayer* layer, const RenderContext& context,
                                   const CoordinateTransformer* transformer, bool drawOutline) const
{
    std::unique_ptr<CoordinateTransformer> own;
    const CoordinateTransformer* use = drawingReprojector(layer, context, transformer, own);
    return drawResolvedShape(backend, shape, style, context, use, drawOutline);
}

void GisViewer::drawShape(IRenderBackend& backend, const GisShape& shape, const GisLayerStyle& style,
                          const GisLayer* layer, const RenderContext& context,
                          const CoordinateTransformer* transformer, bool drawOutline) const
{
    drawShapeIfVisible(backend, shape, style, layer, context, transformer, drawOutline);
}

void GisViewer::drawShape(IRenderBackend& backend, const ShapeEntry& entry)
{
    if (!entry.shape)
        return;
    const GisExtent bounds = viewExtent();
    const GisExtent extent = entry.shape->extent();
    if (extent.isEmpty() || bounds.isEmpty() || !extent.intersects(bounds))
        return;
    const RenderContext context = createRenderContext(renderGeneration());
    drawShapeIfVisible(backend, *entry.shape, entry.style, nullptr, context, nullptr, true);
}

void GisViewer::drawPoint(IRenderBackend& backend, const GisShapePoint& point, const GisLayerStyle& style,
                          const GisLayer* layer, const RenderContext& context,
                          const CoordinateTransformer* transformer) const
{
    std::unique_ptr<CoordinateTransformer> own;
    const CoordinateTransformer* use = drawingReprojector(layer, context, transformer, own);
    drawScreenPoint(backend, point, style, ScreenGeometry::screenMapping(context), use);
}

void GisViewer::drawPolyline(IRenderBackend& backend, const GisShapePolyline& polyline, const GisLayerStyle& style,
                             const GisLayer* layer, const RenderContext& context,
                             const CoordinateTransformer* transformer) const
{
    std::unique_ptr<CoordinateTransformer> own;
    const CoordinateTransformer* use = drawingReprojector(layer, context, transformer, own);
    drawScreenPolyline(backend, polyline, style, ScreenGeometry::screenMapping(context), use);
}

void GisViewer::drawPolygon(IRenderBackend& backend, const GisShapePolygon& polygon, const GisLayerStyle& style,
                            const GisLayer* layer, const RenderContext& context,
                            const CoordinateTransformer* transformer, bool drawOutline) const
{
    std::unique_ptr<CoordinateTransformer> own;
    const CoordinateTransformer* use = drawingReprojector(layer, context, transformer, own);
    drawScreenPolygon(backend, polygon, style, ScreenGeometry::screenMapping(context), use,
                      drawOutline);
}

} // namespace Vantrel::Viewer
