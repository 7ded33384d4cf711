#include "formats/gdal/common/OgrReadConversion.h"
#include "core/foundation/serialization/Utf8Text.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <ogr_feature.h>
#include <ogr_geometry.h>

namespace Vantrel::Formats::Common::Gdal {

using Core::Shapes::GisShape;
using Core::Shapes::GisShapePoint;
using Core::Shapes::GisShapePolygon;
using Core::Shapes::GisShapePolyline;

namespace {

QList<GisShapePoint> pointsOf(const OGRSimpleCurve& curve)
{
    const int count = curve.getNumPoints();
    QList<GisShapePoint> points;
    points.reserve(count);
    for (int i = 0; i < count; ++i)
        points.append(GisShapePoint(curve.getX(i), curve.getY(i)));
    return points;
}

void appendLinePart(GisShapePolyline& polyline, const OGRLineString* line)
{
    if (line == nullptr || line->getNumPoints() < 1)
        return;
    polyline.parts().append(pointsOf(*line));
}

void appendRing(GisShapePolygon& polygon, const OGRLinearRing* ring)
{
    if (ring == nullptr)
        return;
    QList<GisShapePoint> points = pointsOf(*ring);
    if (points.size() >= 3)
        polygon.parts().append(std::move(points));
}

// Exterior ring first, then the interior rings; which was which is not kept.
void appendOgrPolygonRings(GisShapePolygon& polygon, const OGRPolygon* source)
{
    if (source == nullptr)
        return;
    appendRing(polygon, source->getExteriorRing());
    for (int i = 0; i < source->getNumInteriorRings(); ++i)
        appendRing(polygon, source->getInteriorRing(i));
}

template <typename Shape>
std::unique_ptr<GisShape> unlessEmpty(std::unique_ptr<Shape> shape)
{
    if (shape->isEmpty())
        return nullptr;
    return shape;
}

std::unique_ptr<GisShape> shapeFromCollection(const OGRGeometryCollection& collection)
{
    auto polygon = std::make_unique<GisShapePolygon>();
    auto polyline = std::make_unique<GisShapePolyline>();
    std::unique_ptr<GisShape> point;
    for (int i = 0; i < collection.getNumGeometries(); ++i) {
        std::unique_ptr<GisShape> member = shapeFromOgrGeometry(collection.getGeometryRef(i));
        if (auto* memberPolygon = dynamic_cast<GisShapePolygon*>(member.get()))
            polygon->parts().append(memberPolygon->parts());
        else if (auto* memberLine = dynamic_cast<GisShapePolyline*>(member.get()))
            polyline->parts().append(memberLine->parts());
        else if (member && !point)
            point = std::move(member);
    }
    if (!polygon->parts().isEmpty())
        return unlessEmpty(std::move(polygon));
    if (!polyline->parts().isEmpty())
        return unlessEmpty(std::move(polyline));
    return point;
}

} // namespace

std::unique_ptr<GisShape> shapeFromOgrGeometry(const OGRGeometry* geometry)
{
    if (geometry == nullptr || geometry->IsEmpty())
        return nullptr;

    switch (wkbFlatten(geometry->getGeometryType())) {
    case wkbPoint: {
        const OGRPoint* point = geometry->toPoint();
        return std::make_unique<GisShapePoint>(point->getX(), point->getY());
    }
    case wkbLineString: {
        auto polyline = std::make_unique<GisShapePolyline>();
        appendLinePart(*polyline, geometry->toLineString());
        return unlessEmpty(std::move(polyline));
    }
    case wkbPolygon: {
        auto polygon = std::make_unique<GisShapePolygon>();
        appendOgrPolygonRings(*polygon, geometry->toPolygon());
        return unlessEmpty(std::move(polygon));
    }
    case wkbMultiPoint: {
        const OGRMultiPoint* points = geometry->toMultiPoint();
        if (points->getNumGeometries() < 1)
            return nullptr;
        const OGRPoint* first = points->getGeometryRef(0);
        // An empty OGR point carries (0, 0), which is no position.
        if (first == nullptr || first->IsEmpty())
            return nullptr;
        return std::make_unique<GisShapePoint>(first->getX(), first->getY());
    }
    case wkbMultiLineString: {
        auto polyline = std::make_unique<GisShapePolyline>();
        const OGRMultiLineString* lines = geometry->toMultiLineString();
        for (int i = 0; i < lines->getNumGeometries(); ++i)
            appendLinePart(*polyline, lines->getGeometryRef(i));
        return unlessEmpty(std::move(polyline));
    }
    case wkbMultiPolygon: {
        auto polygon = std::make_unique<GisShapePolygon>();
        const OGRMultiPolygon* polygons = geometry->toMultiPolygon();
        for (int i = 0; i < polygons->getNumGeometries(); ++i)
            appendOgrPolygonRings(*polygon, polygons->getGeometryRef(i));
        return unlessEmpty(std::move(polygon));
    }
    case wkbGeometryCollection:
        return shapeFromCollection(*geometry->toGeometryCollection());
    default:
        return nullptr;
    }
}

QVariant variantFromOgrField(const OGRFeature* feature, int fieldIndex)
{
    if (feature == nullptr || fieldIndex < 0)
        return {};
    const OGRFeatureDefn* definition = feature->GetDefnRef();
    if (definition == nullptr || fieldIndex >= definition->GetFieldCount())
        return {};
    const OGRFieldDefn* field = definition->GetFieldDefn(fieldIndex);
    if (field == nullptr || !feature->IsFieldSetAndNotNull(fieldIndex))
        return {};

    switch (field->GetType()) {
    case OFTInteger:
        return QVariant(feature->GetFieldAsInteger(fieldIndex));
    case OFTInteger64:
        return QVariant(static_cast<qlonglong>(feature->GetFieldAsInteger64(fieldIndex)));
    case OFTReal:
        return QVariant(feature->GetFieldAsDouble(fieldIndex));
    case OFTDate:
    case OFTDateTime: {
        int year = 0;
        int month = 0;
        int day = 0;
        int hour = 0;
        int minute = 0;
        int second = 0;
        int timeZone = 0;
        if (!feature->GetFieldAsDateTime(fieldIndex, &year, &month, &day, &hour, &minute, &second, &timeZone))
            return {};
        const QDate date(year, month, day);
        if (field->GetType() == OFTDate)
            return QVariant(date);
        // The zone flag is not carried: the value reads as local time.
        return QVariant(QDateTime(date, QTime(hour, minute, second)));
    }
    default:
        return QVariant(Vantrel::Core::Serialization::Utf8Text::decode(feature->GetFieldAsString(fieldIndex)));
    }
}

Core::Layers::Defs::GisAttributeDefinition attributeDefinitionFromOgrField(const OGRFieldDefn* field)
{
    Core::Layers::Defs::GisAttributeDefinition definition;
    if (field == nullptr)
        return definition;
    definition.name = QString::fromUtf8(field->GetNameRef());
    switch (field->GetType()) {
    case OFTInteger:
    case OFTInteger64:
        definition.type = 1;
        break;
    case OFTReal:
        definition.type = 2;
        break;
    case OFTDate:
    case OFTDateTime:
        definition.type = 4;
        break;
    default:
        definition.type = 0;
        break;
    }
    definition.length = field->GetWidth();
    definition.decimalCount = field->GetPrecision();
    return definition;
}

} // namespace Vantrel::Formats::Common::Gdal
