#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "vantrel.core_export.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

namespace Vantrel::Core::Serialization::GeoJson {

// Reads GeoJSON geometry objects (not features); the type matches in any case.
class VANTREL_CORE_EXPORT GisGeoJsonReader {
public:
    GisGeoJsonReader() = delete;

    static std::unique_ptr<Shapes::GisShape> read(const QString& text);
    static std::unique_ptr<Shapes::GisShape> read(const QJsonObject& geometry);
    static Shapes::GisShapePoint readPoint(const QJsonObject& geometry);
    static Shapes::GisShapePolyline readLineString(const QJsonObject& geometry);
    static Shapes::GisShapePolyline readMultiLineString(const QJsonObject& geometry);
    static Shapes::GisShapePolygon readPolygon(const QJsonObject& geometry);
    static Shapes::GisShapePolygon readMultiPolygon(const QJsonObject& geometry);

private:
    static QJsonObject parseJsonObject(const QString& text);
    static QString geometryType(const QJsonObject& geometry);
    static QJsonArray coordinates(const QJsonObject& geometry);
    static Shapes::GisShapePoint parseCoordinate(const QJsonArray& position);
    static QList<Shapes::GisShapePoint> parsePointArray(const QJsonArray& positions);
    static QJsonArray typedCoordinates(const QJsonObject& geometry, const QString& type,
                                       const char* mismatchMessage);
};

} // namespace Vantrel::Core::Serialization::GeoJson
