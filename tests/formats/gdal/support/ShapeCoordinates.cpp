#include "tests/formats/gdal/support/ShapeCoordinates.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <QRegularExpression>

namespace Vantrel::Formats::Tests {

using namespace Vantrel::Core::Shapes;

QList<double> coordinatesOf(const GisShape& shape)
{
    QList<double> values;
    const auto addParts = [&values](const QList<QList<GisShapePoint>>& parts) {
        for (const auto& part : parts) {
            for (const GisShapePoint& point : part)
                values << point.x() << point.y();
        }
    };
    if (const auto* point = dynamic_cast<const GisShapePoint*>(&shape))
        values << point->x() << point->y();
    else if (const auto* line = dynamic_cast<const GisShapePolyline*>(&shape))
        addParts(line->parts());
    else if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape))
        addParts(polygon->parts());
    return values;
}

QList<double> numbersIn(const QString& wkt)
{
    static const QRegularExpression number(QStringLiteral("-?\\d+(\\.\\d+)?([eE][-+]?\\d+)?"));
    QList<double> values;
    for (auto it = number.globalMatch(wkt); it.hasNext();)
        values << it.next().captured(0).toDouble();
    return values;
}

} // namespace Vantrel::Formats::Tests
