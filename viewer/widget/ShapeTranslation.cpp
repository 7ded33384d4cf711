#include "viewer/widget/ShapeTranslation.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

namespace Vantrel::Viewer {

using Core::Shapes::GisShape;
using Core::Shapes::GisShapePoint;

namespace {

void shiftParts(QList<QList<GisShapePoint>>& parts, double dx, double dy)
{
    for (QList<GisShapePoint>& part : parts) {
        for (GisShapePoint& point : part) {
            point.setX(point.x() + dx);
            point.setY(point.y() + dy);
        }
    }
}

} // namespace

std::unique_ptr<GisShape> translatedShapeCopy(const GisShape& shape, double dx, double dy)
{
    std::unique_ptr<GisShape> copy = shape.clone();
    if (!copy)
        return nullptr;
    if (auto* point = dynamic_cast<GisShapePoint*>(copy.get())) {
        point->setX(point->x() + dx);
        point->setY(point->y() + dy);
        return copy;
    }
    if (auto* polyline = dynamic_cast<Core::Shapes::GisShapePolyline*>(copy.get())) {
        shiftParts(polyline->parts(), dx, dy);
        return copy;
    }
    if (auto* polygon = dynamic_cast<Core::Shapes::GisShapePolygon*>(copy.get())) {
        shiftParts(polygon->parts(), dx, dy);
        return copy;
    }
    return nullptr;
}

} // namespace Vantrel::Viewer
