// Per-feature symbology of feature-source records and the direct drawing of
// one decoded feature with one style.
#include "viewer/widget/GisViewer.h"

#include "core/layers/layers/GisLayerVector.h"
#include "core/layers/symbology/GisSymbolRenderer.h"
#include "viewer/data/GisFeatureGeometry.h"
#include "viewer/draw/StyleColors.h"
#include "viewer/render/IRenderBackend.h"
#include "viewer/render/RenderContext.h"

namespace Vantrel::Viewer {

GisViewer::GisLayerStyle GisViewer::symbolStyleForFeature(const LayerEntry& entry,
                                                          const FeatureSources::GisFeatureGeometry& geometry,
                                                          int recordId, const RenderContext& context) const
{
    const auto* layer = dynamic_cast<const GisLayerVector*>(entry.layer);
    if (!layer)
        return GisLayerStyle();
    const Core::Symbology::GisSymbolRenderer* renderer = layer->symbolRenderer();
    if (!renderer)
        return layer->style();
    Core::Symbology::GisSymbolContext symbolContext;
    symbolContext.featureId = -1;
    symbolContext.rowIndex = recordId;
    symbolContext.shapeType = geometry.shapeType;
    symbolContext.scale = context.scale;
    if (renderer->usesFeatureAttributes()) {
        symbolContext.attributes = layer->defaultAttributes();
        for (const auto& field : layer->attributeDefinitions())
            symbolContext.attributes.insert(field.name, attributeValueForFeature(entry, recordId, field.name));
    }
    return renderer->styleForFeature(symbolContext);
}

void GisViewer::drawFeatureGeometry(IRenderBackend& backend, const FeatureSources::GisFeatureGeometry& geometry,
                                    const GisLayerStyle& style, const GisLayer* layer, const RenderContext& context,
                                    const CoordinateTransformer* transformer) const
{
    const int type = int(geometry.shapeType);
    const int pointCount = int(geometry.points.size());
    const int parts = geometry.partStarts.isEmpty() ? 1 : int(geometry.partStarts.size());
    auto range = [&](int k, int& start, int& end) {
        if (geometry.partStarts.isEmpty()) {
            start = 0;
            end = pointCount;
            return;
        }
        start = std::clamp(geometry.partStarts[k], 0, pointCount);
        end = k + 1 < parts ? std::clamp(geometry.partStarts[k + 1], start, pointCount) : pointCount;
    };
    if (type == 1 || type == 8) {
        for (const GisShapePoint& point : geometry.points)
            drawPoint(backend, point, style, layer, context, transformer);
        return;
    }
    if (type == 3 || type == 13) {
        QList<QPolygonF> lines;
        for (int k = 0; k < parts; ++k) {
            int s = 0;
            int e = 0;
            range(k, s, e);
            QPolygonF line = buildFeatureScreenPart(geometry.points, s, e, layer, context, transformer, 0.0, false, -1.0);
            if (line.size() >= 2)
                lines.append(std::move(line));
        }
        if (!lines.isEmpty())
            backend.drawPolylines(lines, makeLinePen(style));
        return;
    }
    if (type != 5 && type != 15)
        return;
    const QColor fill = StyleColors::fill(style);
    const QPen pen = makeLinePen(style);
    QList<QPolygonF> polygons;
    QList<QPolygonF> lines;
    QList<QPointF> points;
    for (int k = 0; k < parts; ++k) {
        int s = 0;
        int e = 0;
        range(k, s, e);
        QPolygonF ring = buildFeatureScreenPart(geometry.points, s, e, layer, context, transformer, 0.0, true, -1.0);
        if (ring.size() >= 3)
            polygons.append(std::move(ring));
        else if (ring.size() == 2)
            lines.append(std::move(ring));
        else if (ring.size() == 1)
            points.append(ring.front());
    }
    // All rings of the feature in one even-odd path, so that holes stay empty.
    if (polygons.size() > 1) {
        backend.beginPolygonBatch(fill, pen);
        backend.addPolygonBatchRings(polygons);
        backend.endPolygonBatch();
    } else if (!polygons.isEmpty()) {
        backend.drawPolygons(polygons, fill, pen);
    }
    if (!lines.isEmpty())
        backend.drawPolylines(lines, pen);
    if (!points.isEmpty())
        backend.drawPoints(points.constData(), int(points.size()), pen);
}

} // namespace Vantrel::Viewer
