#include "core/foundation/serialization/GisWktReader.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

using namespace Vantrel::Core::Shapes;
using namespace Vantrel::Core::Serialization::Fuzzing;
using Vantrel::Core::Serialization::Wkt::GisWktReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    tolerate([&] {
        const auto shape = GisWktReader::read(text);
        // What we write reads back with the same structure. (Numbers are
        // rounded to 16 places, so they are not compared here.)
        std::unique_ptr<GisShape> first;
        if (!tolerate([&] { first = GisWktReader::read(shape->toWkt()); }))
            return; // POINT EMPTY, nan or an exponent-free number too long to convert
        const auto second = GisWktReader::read(first->toWkt());
        check(partSizes(*second) == partSizes(*first));
    });
    tolerate([&] { GisWktReader::readMultiPolygon(text); });
    tolerate([&] { GisWktReader::readMultiLineString(text); });
    GisShapePoint point(1, 2);
    if (!tolerate([&] { point.fromWkt(text); }))
        check(point.x() == 1 && point.y() == 2);
    GisShapePolygon polygon;
    tolerate([&] { polygon.fromWkt(text); });
    GisShapePolyline line;
    tolerate([&] { line.fromWkt(text); });
    return 0;
}
