#include "formats/gdal/common/OgrWriteConversion.h"

#include "core/foundation/coordinatesystems/CoordinateSystemTextGuard.h"
#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <QDate>
#include <QDateTime>

#include <ogr_spatialref.h>

#include <vector>

namespace Vantrel::Formats::Common::Gdal {

using Core::Shapes::GisShape;
using Core::Shapes::GisShapePoint;
using Core::Shapes::GisShapePolygon;
using Core::Shapes::GisShapePolyline;

namespace {

OgrGeometryPtr multiLineFrom(const GisShapePolyline& polyline)
{
    auto lines = std::make_unique<OGRMultiLineString>();
    for (const GisShapePolyline::Part& part : polyline.parts()) {
        if (part.size() < 2)
            continue;
        auto line = std::make_unique<OGRLineString>();
        line->setNumPoints(static_cast<int>(part.size()), FALSE);
        for (qsizetype i = 0; i < part.size(); ++i)
            line->setPoint(static_cast<int>(i), part[i].x(), part[i].y());
        lines->addGeometryDirectly(line.release());
    }
    return OgrGeometryPtr(lines.release());
}

std::unique_ptr<OGRLinearRing> closedRing(const GisShapePolygon::Ring& points)
{
    auto ring = std::make_unique<OGRLinearRing>();
    const bool closed = points.first().x() == points.last().x() && points.first().y() == points.last().y();
    const int count = static_cast<int>(points.size()) + (closed ? 0 : 1);
    ring->setNumPoints(count, FALSE);
    for (qsizetype i = 0; i < points.size(); ++i)
        ring->setPoint(static_cast<int>(i), points[i].x(), points[i].y());
    if (!closed)
        ring->setPoint(count - 1, points.first().x(), points.first().y());
    return ring;
}

// The core keeps a polygon's rings in one flat list; OGR needs to know which
// ring is a hole of which shell, or holes would be written as filled areas.
OgrGeometryPtr multiPolygonFrom(const GisShapePolygon& polygon)
{
    std::vector<OGRGeometry*> rings;
    for (const GisShapePolygon::Ring& part : polygon.parts()) {
        if (part.size() < 3)
            continue;
        auto single = std::make_unique<OGRPolygon>();
        single->addRingDirectly(closedRing(part).release());
        rings.push_back(single.release());
    }

    auto result = std::make_unique<OGRMultiPolygon>();
    if (rings.empty())
        return OgrGeometryPtr(result.release());
    if (rings.size() == 1) {
        result->addGeometryDirectly(rings.front());
        return OgrGeometryPtr(result.release());
    }

    int valid = FALSE;
    OgrGeometryPtr organized(OGRGeometryFactory::organizePolygons(rings.data(), static_cast<int>(rings.size()),
                                                                  &valid, nullptr));
    if (!organized)
        return OgrGeometryPtr(result.release());
    if (wkbFlatten(organized->getGeometryType()) == wkbMultiPolygon)
        return organized;
    if (wkbFlatten(organized->getGeometryType()) == wkbPolygon) {
        result->addGeometryDirectly(organized.release());
        return OgrGeometryPtr(result.release());
    }
    // A collection here means the rings could not be sorted: keep each as its own polygon.
    OgrGeometryPtr members(OGRGeometryFactory::forceToMultiPolygon(organized.release()));
    return members;
}

} // namespace

OgrGeometryPtr ogrGeometryFromShape(const GisShape* shape)
{
    if (const auto* point = dynamic_cast<const GisShapePoint*>(shape))
        return OgrGeometryPtr(new OGRPoint(point->x(), point->y()));
    if (const auto* polyline = dynamic_cast<const GisShapePolyline*>(shape))
        return multiLineFrom(*polyline);
    if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(shape))
        return multiPolygonFrom(*polygon);
    return nullptr;
}

void setOgrFieldFromVariant(OGRFeature* feature, int fieldIndex,
                            const Core::Layers::Defs::GisAttributeDefinition& definition, const QVariant& value)
{
    if (feature == nullptr || !value.isValid() || value.isNull())
        return;
    switch (definition.type) {
    case 1:
        feature->SetField(fieldIndex, static_cast<GIntBig>(value.toLongLong()));
        return;
    case 2:
        feature->SetField(fieldIndex, value.toDouble());
        return;
    case 3:
        feature->SetField(fieldIndex, value.toBool() ? 1 : 0);
        return;
    case 4: {
        const QDateTime dateTime = value.toDateTime();
        if (dateTime.isValid()) {
            const QDate date = dateTime.date();
            const QTime time = dateTime.time();
            feature->SetField(fieldIndex, date.year(), date.month(), date.day(), time.hour(), time.minute(),
                              static_cast<float>(time.second()), 0);
            return;
        }
        const QDate date = value.toDate();
        if (date.isValid())
            feature->SetField(fieldIndex, date.year(), date.month(), date.day(), 0, 0, 0.0F, 0);
        return;
    }
    default:
        feature->SetField(fieldIndex, value.toString().toUtf8().constData());
        return;
    }
}

OGRFieldType ogrFieldTypeForCode(int typeCode)
{
    switch (typeCode) {
    case 1:
        return OFTInteger64;
    case 2:
        return OFTReal;
    case 3:
        return OFTInteger;
    case 4:
        return OFTDateTime;
    default:
        return OFTString;
    }
}

OGRErr createOgrField(OGRLayer* layer, const Core::Layers::Defs::GisAttributeDefinition& definition)
{
    OGRFieldDefn field(definition.name.toUtf8().constData(), ogrFieldTypeForCode(definition.type));
    if (definition.length > 0)
        field.SetWidth(definition.length);
    if (definition.decimalCount > 0)
        field.SetPrecision(definition.decimalCount);
    return layer->CreateField(&field, TRUE);
}

QHash<QString, int> ogrFieldNameMap(const OGRFeatureDefn* definition)
{
    QHash<QString, int> map;
    if (definition == nullptr)
        return map;
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
        if (const OGRFieldDefn* field = definition->GetFieldDefn(i))
            map.insert(QString::fromUtf8(field->GetNameRef()), i);
    }
    return map;
}

CslPtr layerCreationOptions(const GDALDriver* driver)
{
    char** options = nullptr;
    if (driver != nullptr && EQUAL(driver->GetDescription(), "ESRI Shapefile"))
        options = CSLSetNameValue(options, "ENCODING", "UTF-8");
    return CslPtr(options);
}

OgrSpatialReferencePtr ogrSpatialReference(const Core::CoordinateSystems::CoordinateSystem* coordinateSystem)
{
    if (coordinateSystem == nullptr)
        return nullptr;
    OgrSpatialReferencePtr reference(new OGRSpatialReference());
    reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const QByteArray wkt = coordinateSystem->definition().toUtf8();
    if (!wkt.isEmpty() && Core::CoordinateSystems::CoordinateSystemTextGuard::admits(wkt)
        && reference->importFromWkt(wkt.constData()) == OGRERR_NONE)
        return reference;
    if (coordinateSystem->epsgCode() > 0 && reference->importFromEPSG(coordinateSystem->epsgCode()) == OGRERR_NONE)
        return reference;
    return nullptr;
}

} // namespace Vantrel::Formats::Common::Gdal
