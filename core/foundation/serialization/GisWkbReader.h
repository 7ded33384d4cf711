#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "vantrel.core_export.h"

#include <QByteArray>

#include <memory>

namespace Vantrel::Core::Serialization::Wkb {

// Reader of 2D OGC well-known binary in either byte order (also mixed
// within one multi-geometry). Only the plain codes 1, 2, 3, 5 and 6 are
// read; counts are trusted only as far as the data reaches.
class VANTREL_CORE_EXPORT GisWkbReader {
public:
    GisWkbReader() = delete;

    static std::unique_ptr<Shapes::GisShape> read(const QByteArray& data);
    static Shapes::GisShapePoint readPoint(const QByteArray& data);
    static Shapes::GisShapePolyline readLineString(const QByteArray& data);
    static Shapes::GisShapePolygon readPolygon(const QByteArray& data);
    static Shapes::GisShapePolyline readMultiLineString(const QByteArray& data);
    static Shapes::GisShapePolygon readMultiPolygon(const QByteArray& data);
};

} // namespace Vantrel::Core::Serialization::Wkb
