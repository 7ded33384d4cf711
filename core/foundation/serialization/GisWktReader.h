#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "vantrel.core_export.h"

#include <QList>
#include <QString>

#include <memory>

namespace Vantrel::Core::Serialization::Wkt {

// Tolerant reader of 2D well-known text (POINT, LINESTRING, MULTILINESTRING,
// POLYGON, MULTIPOLYGON): keywords match by case-insensitive prefix, Z and
// M ordinates are skipped, rings are taken as written.
class VANTREL_CORE_EXPORT GisWktReader {
public:
    GisWktReader() = delete;

    static std::unique_ptr<Shapes::GisShape> read(const QString& text);
    static Shapes::GisShapePoint readPoint(const QString& text);
    static Shapes::GisShapePolyline readLineString(const QString& text);
    static Shapes::GisShapePolyline readMultiLineString(const QString& text);
    static Shapes::GisShapePolygon readPolygon(const QString& text);
    static Shapes::GisShapePolygon readMultiPolygon(const QString& text);

    static QString extractContent(const QString& text);
    static bool isEmpty(const QString& text);
    static Shapes::GisShapePoint parsePoint(const QString& text);
    static QList<Shapes::GisShapePoint> parsePointList(const QString& text);
    static QList<QString> splitTopLevelGroups(const QString& text);
    static bool startsWith(const QString& text, const QString& prefix);
    static QString trimOuterParentheses(const QString& text);
};

} // namespace Vantrel::Core::Serialization::Wkt
