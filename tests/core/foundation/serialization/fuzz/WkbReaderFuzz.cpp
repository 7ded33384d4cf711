#include "core/foundation/serialization/GisWkbReader.h"
#include "core/foundation/serialization/GisWkbWriter.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

using namespace Vantrel::Core::Shapes;
using namespace Vantrel::Core::Serialization::Fuzzing;
using Vantrel::Core::Serialization::Wkb::GisWkbReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that any read past the end is caught.
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    tolerate([&] {
        const auto shape = GisWkbReader::read(bytes);
        // Our own output must read back bit for bit (polygon rings closed;
        // a NaN end never counts as closed, so such rings grow on each write).
        if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(shape.get())) {
            if (hasNaN(polygon->parts()))
                return;
            // (Several outer rings are written as a MULTIPOLYGON.)
            GisShapePolygon again;
            again.fromWkb(polygon->toWkb());
            check(again.toWkb() == polygon->toWkb());
        } else if (const auto* line = dynamic_cast<const GisShapePolyline*>(shape.get())) {
            GisShapePolyline again;
            again.fromWkb(line->toWkb());
            QList<QList<GisShapePoint>> expected;
            for (const auto& part : line->parts()) {
                if (!part.isEmpty())
                    expected.append(part);
            }
            check(sameParts(again.parts(), expected));
        } else if (const auto* point = dynamic_cast<const GisShapePoint*>(shape.get())) {
            if (!point->isEmpty()) {
                const GisShapePoint again = GisWkbReader::readPoint(point->toWkb());
                check(sameBits(again.x(), point->x()) && sameBits(again.y(), point->y()));
            }
        }
    });
    tolerate([&] { GisWkbReader::readPoint(bytes); });
    tolerate([&] { GisWkbReader::readLineString(bytes); });
    tolerate([&] { GisWkbReader::readPolygon(bytes); });
    tolerate([&] { GisWkbReader::readMultiLineString(bytes); });
    tolerate([&] { GisWkbReader::readMultiPolygon(bytes); });
    GisShapePolygon polygon;
    polygon.parts().append({GisShapePoint(1, 1)});
    if (!tolerate([&] { polygon.fromWkb(bytes); }))
        check(polygon.parts().size() == 1 && polygon.parts()[0][0].x() == 1);
    return 0;
}
