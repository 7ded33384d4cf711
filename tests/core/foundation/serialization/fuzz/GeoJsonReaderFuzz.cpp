#include "core/foundation/serialization/GisGeoJsonReader.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

using namespace Vantrel::Core::Shapes;
using namespace Vantrel::Core::Serialization::Fuzzing;
using Vantrel::Core::Serialization::GeoJson::GisGeoJsonReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    tolerate([&] {
        const auto shape = GisGeoJsonReader::read(text);
        // Shapes with finite coordinates write and read back unchanged
        // (Qt writes the shortest exact form of each number).
        QString written;
        if (!tolerate([&] { written = shape->toGeoJson(); }))
            return;
        std::unique_ptr<GisShape> again;
        if (!tolerate([&] { again = GisGeoJsonReader::read(written); }))
            return;
        check(again->toGeoJson() == written);
    });
    GisShapePoint point(1, 2);
    if (!tolerate([&] { point.fromGeoJson(text); }))
        check(point.x() == 1 && point.y() == 2);
    GisShapePolyline line;
    tolerate([&] { line.fromGeoJson(text); });
    GisShapePolygon polygon;
    tolerate([&] { polygon.fromGeoJson(text); });
    return 0;
}
