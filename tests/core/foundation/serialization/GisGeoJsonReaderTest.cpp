#include "core/foundation/serialization/GisGeoJsonReader.h"

#include "CodecTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <functional>

using namespace Vantrel::Core::Shapes;
using namespace Vantrel::Core::Serialization::Testing;
using Vantrel::Core::Serialization::GeoJson::GisGeoJsonReader;

namespace {

QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}
} // namespace

TEST(GisGeoJsonReaderTest, ReadsEveryType)
{
    struct Case {
        const char* json;
        GisShapeType type;
        PartCoordinates parts;
    };
    const Case cases[] = {
        {R"({"type":"Point","coordinates":[1,2]})", GisShapeType::Point, {{{1, 2}}}},
        {R"({"type":"point","coordinates":[1,2,3]})", GisShapeType::Point, {{{1, 2}}}},
        {R"({"coordinates":[-1.5e3,0.25],"type":"POINT","bbox":[0,0,1,1]})", GisShapeType::Point, {{{-1500, 0.25}}}},
        {R"({"type":"LineString","coordinates":[[0,0],[1,1,9],[2,0]]})", GisShapeType::Polyline,
         {{{0, 0}, {1, 1}, {2, 0}}}},
        {R"({"type":"LineString","coordinates":[]})", GisShapeType::Polyline, {{}}},
        {R"({"type":"MultiLineString","coordinates":[[[0,0],[1,1]],[],[[2,2],[3,3]]]})", GisShapeType::Polyline,
         {{{0, 0}, {1, 1}}, {}, {{2, 2}, {3, 3}}}},
        {R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,0]],[[0.2,0.2],[0.4,0.2],[0.2,0.4]]]})",
         GisShapeType::Polygon, {{{0, 0}, {1, 0}, {1, 1}, {0, 0}}, {{0.2, 0.2}, {0.4, 0.2}, {0.2, 0.4}}}},
        {R"({"type":"Polygon","coordinates":[]})", GisShapeType::Polygon, {}},
        {R"({"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[1,1],[0,0]]],[[[5,5],[6,5],[6,6],[5,5]]]]})",
         GisShapeType::Polygon, {{{0, 0}, {1, 0}, {1, 1}, {0, 0}}, {{5, 5}, {6, 5}, {6, 6}, {5, 5}}}},
        {R"({"type":"multipolygon","coordinates":[[],[[[1,1],[2,2],[1,2]]]]})", GisShapeType::Polygon,
         {{{1, 1}, {2, 2}, {1, 2}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto fromText = GisGeoJsonReader::read(QString::fromUtf8(c.json));
        EXPECT_EQ(fromText->shapeType(), c.type);
        EXPECT_EQ(fromText->id(), 0);
        EXPECT_EQ(partsOf(*fromText), c.parts);
        const auto fromObject = GisGeoJsonReader::read(object(c.json));
        EXPECT_EQ(partsOf(*fromObject), c.parts);
    }
}

TEST(GisGeoJsonReaderTest, FailuresCarryTheMessage)
{
    struct Case {
        const char* json;
        const char* failure;
    };
    const Case cases[] = {
        {"[1,2]", "runtime_error: Invalid GeoJSON: root is not an object."},
        {"{}", "runtime_error: Invalid GeoJSON: missing geometry type."},
        {R"({"type":5,"coordinates":[1,2]})", "runtime_error: Invalid GeoJSON: missing geometry type."},
        {R"({"type":"Feature","geometry":{"type":"Point","coordinates":[1,2]}})",
         "runtime_error: Unsupported GeoJSON geometry type: Feature"},
        {R"({"type":"FeatureCollection","features":[]})",
         "runtime_error: Unsupported GeoJSON geometry type: FeatureCollection"},
        {R"({"type":"multiPoint","coordinates":[[1,2]]})", "runtime_error: Unsupported GeoJSON geometry type: multiPoint"},
        {R"({"type":"GeometryCollection","geometries":[]})",
         "runtime_error: Unsupported GeoJSON geometry type: GeometryCollection"},
        {R"({"type":"Point"})", "runtime_error: Invalid GeoJSON: missing coordinates."},
        {R"({"type":"Point","coordinates":"1,2"})", "runtime_error: Invalid GeoJSON: missing coordinates."},
        {R"({"type":"Point","coordinates":[1]})", "runtime_error: Invalid GeoJSON coordinate."},
        {R"({"type":"Point","coordinates":["1","2"]})", "runtime_error: Invalid GeoJSON coordinate value."},
        {R"({"type":"Point","coordinates":[1,null]})", "runtime_error: Invalid GeoJSON coordinate value."},
        {R"({"type":"LineString","coordinates":[[0,0],5]})", "runtime_error: Invalid GeoJSON coordinate array."},
        {R"({"type":"LineString","coordinates":[[0,0],[true,1]]})", "runtime_error: Invalid GeoJSON coordinate value."},
        {R"({"type":"MultiLineString","coordinates":[[[0,0],[1,1]],{}]})",
         "runtime_error: Invalid GeoJSON MultiLineString coordinates."},
        {R"({"type":"Polygon","coordinates":[[[0,0],[1,1],[1,0]],7]})",
         "runtime_error: Invalid GeoJSON Polygon coordinates."},
        {R"({"type":"MultiPolygon","coordinates":["x"]})", "runtime_error: Invalid GeoJSON MultiPolygon coordinates."},
        {R"({"type":"MultiPolygon","coordinates":[[[[0,0],[1,1],[1,0]]],[1]]})",
         "runtime_error: Invalid GeoJSON MultiPolygon ring coordinates."},
        {R"({"type":"MultiPolygon","coordinates":[[[[0,0],[1,1],[1]]]]})", "runtime_error: Invalid GeoJSON coordinate."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { GisGeoJsonReader::read(QString::fromUtf8(c.json)); }), c.failure) << c.json;

    // Parser errors carry Qt's own text.
    for (const char* broken : {R"({"type":"Point","coordinates":[1,2])", "", "{\"type\":", "nul"}) {
        const std::string failure = failureOf([&] { GisGeoJsonReader::read(QString::fromUtf8(broken)); });
        EXPECT_EQ(failure.rfind("runtime_error: Invalid GeoJSON: ", 0), 0u) << failure;
        EXPECT_NE(failure, "runtime_error: Invalid GeoJSON: root is not an object.");
    }
}

TEST(GisGeoJsonReaderTest, TypedReadersCheckTheirType)
{
    const QJsonObject point = object(R"({"type":"Point","coordinates":[1,2]})");
    const QJsonObject line = object(R"({"type":"LineString","coordinates":[[1,2]]})");
    struct Case {
        std::function<void()> call;
        const char* failure;
    };
    const Case cases[] = {
        {[&] { GisGeoJsonReader::readPoint(line); }, "runtime_error: GeoJSON geometry is not Point."},
        {[&] { GisGeoJsonReader::readLineString(point); }, "runtime_error: GeoJSON geometry is not LineString."},
        {[&] { GisGeoJsonReader::readMultiLineString(line); }, "runtime_error: GeoJSON geometry is not MultiLineString."},
        {[&] { GisGeoJsonReader::readPolygon(line); }, "runtime_error: GeoJSON geometry is not Polygon."},
        {[&] { GisGeoJsonReader::readMultiPolygon(point); }, "runtime_error: GeoJSON geometry is not MultiPolygon."},
        {[&] { GisGeoJsonReader::readPolygon(QJsonObject()); }, "runtime_error: Invalid GeoJSON: missing geometry type."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf(c.call), c.failure);
    EXPECT_EQ(GisGeoJsonReader::readPoint(object(R"({"type":"POINT","coordinates":[3,4]})")).y(), 4);
}
