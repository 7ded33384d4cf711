#include "core/foundation/serialization/GisGeoJsonReader.h"
#include "core/foundation/serialization/GisGeoJsonWriter.h"

#include "CodecTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include "tests/support/TestNumbers.h"

using namespace Vantrel::Core::Shapes;
using namespace Vantrel::Core::Serialization::Testing;
using Vantrel::Core::Serialization::GeoJson::GisGeoJsonReader;
using Vantrel::Core::Serialization::GeoJson::GisGeoJsonWriter;

namespace {
using Vantrel::Testing::NaN;
}

TEST(GisGeoJsonWriterTest, PointText)
{
    EXPECT_EQ(GisGeoJsonWriter::writePointString(GisShapePoint(1, 2)),
              QStringLiteral(R"({"coordinates":[1,2],"type":"Point"})"));
    EXPECT_EQ(GisShapePoint(-0.5, 1e20).toGeoJson(), QStringLiteral(R"({"coordinates":[-0.5,1e+20],"type":"Point"})"));
    const QJsonObject object = GisGeoJsonWriter::writePoint(GisShapePoint(3, 4));
    EXPECT_EQ(object.value(QStringLiteral("type")).toString(), QStringLiteral("Point"));
    for (const GisShapePoint& empty : {GisShapePoint(), GisShapePoint(NaN, 0)}) {
        EXPECT_EQ(failureOf([&] { GisGeoJsonWriter::writePoint(empty); }),
                  "runtime_error: Empty POINT cannot be written as GeoJSON geometry.");
        EXPECT_EQ(failureOf([&] { empty.toGeoJson(); }),
                  "runtime_error: Empty POINT cannot be written as GeoJSON geometry.");
    }
}

TEST(GisGeoJsonWriterTest, PolylineAndPolygonTexts)
{
    struct Case {
        PartCoordinates parts;
        const char* polyline;
        const char* polygon;
    };
    const Case cases[] = {
        {{}, R"({"coordinates":[],"type":"LineString"})", R"({"coordinates":[],"type":"Polygon"})"},
        {{{}}, R"({"coordinates":[],"type":"LineString"})", R"({"coordinates":[[]],"type":"Polygon"})"},
        {{{{0, 0}, {1, 0}, {1, 1}}}, R"({"coordinates":[[0,0],[1,0],[1,1]],"type":"LineString"})",
         R"({"coordinates":[[[0,0],[1,0],[1,1],[0,0]]],"type":"Polygon"})"},
        {{{{0, 0}, {1, 1}}, {{2, 2}, {3, 3}}}, R"({"coordinates":[[[0,0],[1,1]],[[2,2],[3,3]]],"type":"MultiLineString"})",
         R"({"coordinates":[[[0,0],[1,1],[0,0]],[[2,2],[3,3],[2,2]]],"type":"Polygon"})"},
        {{{{0.5, -2}, {4, 4}, {0.5, -2}}}, R"({"coordinates":[[0.5,-2],[4,4],[0.5,-2]],"type":"LineString"})",
         R"({"coordinates":[[[0.5,-2],[4,4],[0.5,-2]]],"type":"Polygon"})"},
    };
    for (const Case& c : cases) {
        GisShapePolyline line;
        line.parts() = partsFrom(c.parts);
        GisShapePolygon polygon;
        polygon.parts() = partsFrom(c.parts);
        EXPECT_EQ(GisGeoJsonWriter::writePolylineString(line), QLatin1String(c.polyline));
        EXPECT_EQ(line.toGeoJson(), QLatin1String(c.polyline));
        EXPECT_EQ(GisGeoJsonWriter::writePolygonString(polygon), QLatin1String(c.polygon));
        EXPECT_EQ(polygon.toGeoJson(), QLatin1String(c.polygon));
    }
}

TEST(GisGeoJsonWriterTest, MultiPolygonWritesBackAsMultiPolygon)
{
    const auto shape = GisGeoJsonReader::read(QStringLiteral(
        R"({"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[1,1],[0,0]]],[[[5,5],[6,5],[6,6],[5,5]]]]})"));
    EXPECT_EQ(shape->toGeoJson(),
              QStringLiteral(
                  R"({"coordinates":[[[[0,0],[1,0],[1,1],[0,0]]],[[[5,5],[6,5],[6,6],[5,5]]]],"type":"MultiPolygon"})"));
}
