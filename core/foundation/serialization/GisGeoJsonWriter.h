#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "vantrel.core_export.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace Vantrel::Core::Serialization::GeoJson {

// Writes GeoJSON geometry objects; text is Qt's compact JSON.
class VANTREL_CORE_EXPORT GisGeoJsonWriter {
public:
    GisGeoJsonWriter() = delete;

    static QJsonObject writePoint(const Shapes::GisShapePoint& point);
    static QJsonObject writePolyline(const Shapes::GisShapePolyline& polyline);
    static QJsonObject writePolygon(const Shapes::GisShapePolygon& polygon);
    static QString writePointString(const Shapes::GisShapePoint& point);
    static QString writePolylineString(const Shapes::GisShapePolyline& polyline);
    static QString writePolygonString(const Shapes::GisShapePolygon& polygon);

private:
    static QJsonArray writeCoordinate(const Shapes::GisShapePoint& point);
    static QJsonArray writePointArray(const QList<Shapes::GisShapePoint>& points);
    static QList<Shapes::GisShapePoint> ensureClosed(const QList<Shapes::GisShapePoint>& points);
    static QString toCompactJson(const QJsonObject& object);
};

} // namespace Vantrel::Core::Serialization::GeoJson
