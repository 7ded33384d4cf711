#include "viewer/draw/LayerDrawingSupport.h"

#include "core/foundation/shapes/GisShape.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "core/layers/layers/GisLayer.h"
#include "core/layers/symbology/GisCategorizedSymbolRenderer.h"
#include "core/layers/symbology/GisGraduatedSymbolRenderer.h"
#include "core/layers/symbology/GisRuleBasedSymbolRenderer.h"

namespace Vantrel::Viewer {

namespace {

using Core::Shapes::GisShapePoint;

void appendField(QStringList& names, const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || names.contains(trimmed, Qt::CaseInsensitive))
        return;
    names.append(trimmed);
}

void appendParts(FeatureSources::GisFeatureGeometry& geometry, const QList<QList<GisShapePoint>>& parts)
{
    for (const QList<GisShapePoint>& part : parts) {
        if (part.isEmpty())
            continue;
        geometry.partStarts.append(static_cast<int>(geometry.points.size()));
        geometry.points.append(part);
    }
}

} // namespace

QStringList requiredAttributeFieldNames(const Core::Layers::GisLayer& layer)
{
    using namespace Core::Symbology;
    QStringList names;
    const Core::Layers::GisLayerStyle& style = layer.style();
    if (style.showLabels()) {
        appendField(names, style.labelField());
        appendField(names, style.labelPriorityField());
    }
    const GisSymbolRenderer* renderer = layer.symbolRenderer();
    if (const auto* categorized = dynamic_cast<const GisCategorizedSymbolRenderer*>(renderer)) {
        appendField(names, categorized->fieldName());
    } else if (const auto* graduated = dynamic_cast<const GisGraduatedSymbolRenderer*>(renderer)) {
        appendField(names, graduated->fieldName());
    } else if (const auto* ruleBased = dynamic_cast<const GisRuleBasedSymbolRenderer*>(renderer)) {
        for (const GisSymbolRule& rule : ruleBased->rules()) {
            if (rule.enabled)
                appendField(names, rule.field);
        }
    }
    return names;
}

FeatureSources::GisFeatureGeometry featureGeometryFromShape(const Core::Shapes::GisShape& shape)
{
    FeatureSources::GisFeatureGeometry geometry;
    geometry.shapeType = shape.shapeType();
    geometry.extent = shape.extent();
    if (const auto* point = dynamic_cast<const GisShapePoint*>(&shape)) {
        geometry.points.append(GisShapePoint(point->x(), point->y()));
    } else if (const auto* polyline = dynamic_cast<const Core::Shapes::GisShapePolyline*>(&shape)) {
        appendParts(geometry, polyline->parts());
    } else if (const auto* polygon = dynamic_cast<const Core::Shapes::GisShapePolygon*>(&shape)) {
        geometry.shapeType = Core::Shapes::GisShapeType::Polygon;
        appendParts(geometry, polygon->parts());
    }
    return geometry;
}

} // namespace Vantrel::Viewer
