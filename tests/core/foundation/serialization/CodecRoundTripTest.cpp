// Every shape kind through the three codecs and the shape slots, checked
// against golden texts and bytes and against what OGR reads from our output.
#include "core/foundation/serialization/GisGeoJsonReader.h"
#include "core/foundation/serialization/GisWkbReader.h"
#include "core/foundation/serialization/GisWktReader.h"

#include "CodecTestSupport.h"

#include <gtest/gtest.h>

#include <ogr_geometry.h>

#include <functional>
#include <memory>

using namespace Vantrel::Core::Shapes;
using namespace Vantrel::Core::Serialization::Testing;
using Vantrel::Core::Serialization::GeoJson::GisGeoJsonReader;
using Vantrel::Core::Serialization::Wkb::GisWkbReader;
using Vantrel::Core::Serialization::Wkt::GisWktReader;

namespace {

struct ShapeCase {
    const char* name;
    GisShapeType type;
    PartCoordinates parts;    // a point is one part of one point
    PartCoordinates expected; // what every reader gives back (rings closed)
    const char* wkt;
    const char* geoJson;
};

const ShapeCase Cases[] = {
    {"point", GisShapeType::Point, {{{1, 2}}}, {{{1, 2}}}, "POINT (1 2)", R"({"coordinates":[1,2],"type":"Point"})"},
    {"point with decimals", GisShapeType::Point, {{{-122.4194155, 37.7749295}}}, {{{-122.4194155, 37.7749295}}},
     "POINT (-122.4194154999999995 37.7749294999999989)",
     R"({"coordinates":[-122.4194155,37.7749295],"type":"Point"})"},
    {"linestring", GisShapeType::Polyline, {{{0, 0}, {10.5, -3.25}, {6378137, 1e6}}},
     {{{0, 0}, {10.5, -3.25}, {6378137, 1e6}}}, "LINESTRING (0 0, 10.5 -3.25, 6378137 1000000)",
     R"({"coordinates":[[0,0],[10.5,-3.25],[6378137,1000000]],"type":"LineString"})"},
    {"multilinestring", GisShapeType::Polyline, {{{0, 0}, {1, 1}}, {{2, 2}, {3, 3}, {4, 2}}},
     {{{0, 0}, {1, 1}}, {{2, 2}, {3, 3}, {4, 2}}}, "MULTILINESTRING ((0 0, 1 1), (2 2, 3 3, 4 2))",
     R"({"coordinates":[[[0,0],[1,1]],[[2,2],[3,3],[4,2]]],"type":"MultiLineString"})"},
    {"polygon with hole", GisShapeType::Polygon,
     {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{2, 2}, {4, 2}, {4, 4}, {2, 2}}},
     {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{2, 2}, {4, 2}, {4, 4}, {2, 2}}},
     "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 2))",
     R"({"coordinates":[[[0,0],[10,0],[10,10],[0,10],[0,0]],[[2,2],[4,2],[4,4],[2,2]]],"type":"Polygon"})"},
    // A hole stored before its exterior is still written after it, or OGR
    // reads the hole as the exterior (area -96 instead of 96).
    {"polygon with hole stored first", GisShapeType::Polygon,
     {{{2, 2}, {4, 2}, {4, 4}, {2, 2}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},
     {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{2, 2}, {4, 2}, {4, 4}, {2, 2}}},
     "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 2))",
     R"({"coordinates":[[[0,0],[10,0],[10,10],[0,10],[0,0]],[[2,2],[4,2],[4,4],[2,2]]],"type":"Polygon"})"},
    {"polygon with open ring", GisShapeType::Polygon, {{{100.25, -45.5}, {101.75, -45.5}, {101, -44}}},
     {{{100.25, -45.5}, {101.75, -45.5}, {101, -44}, {100.25, -45.5}}},
     "POLYGON ((100.25 -45.5, 101.75 -45.5, 101 -44, 100.25 -45.5))",
     R"({"coordinates":[[[100.25,-45.5],[101.75,-45.5],[101,-44],[100.25,-45.5]]],"type":"Polygon"})"},
    // Outer rings (inside an even number of rings) each start a polygon of
    // their own, so a second outer ring is never read as a hole.
    {"two disjoint outer rings", GisShapeType::Polygon,
     {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{3, 0}, {5, 0}, {5, 2}, {3, 2}}},
     {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {{3, 0}, {5, 0}, {5, 2}, {3, 2}, {3, 0}}},
     "MULTIPOLYGON (((0 0, 1 0, 1 1, 0 1, 0 0)), ((3 0, 5 0, 5 2, 3 2, 3 0)))",
     R"({"coordinates":[[[[0,0],[1,0],[1,1],[0,1],[0,0]]],[[[3,0],[5,0],[5,2],[3,2],[3,0]]]],"type":"MultiPolygon"})"},
    {"island inside a hole", GisShapeType::Polygon,
     {{{4, 4}, {6, 4}, {6, 6}, {4, 6}, {4, 4}},
      {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
      {{2, 2}, {2, 8}, {8, 8}, {8, 2}, {2, 2}}},
     {{{4, 4}, {6, 4}, {6, 6}, {4, 6}, {4, 4}},
      {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
      {{2, 2}, {2, 8}, {8, 8}, {8, 2}, {2, 2}}},
     "MULTIPOLYGON (((4 4, 6 4, 6 6, 4 6, 4 4)), ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 2 8, 8 8, 8 2, 2 2)))",
     R"({"coordinates":[[[[4,4],[6,4],[6,6],[4,6],[4,4]]],[[[0,0],[10,0],[10,10],[0,10],[0,0]],)"
     R"([[2,2],[2,8],[8,8],[8,2],[2,2]]]],"type":"MultiPolygon"})"},
};

std::unique_ptr<GisShape> makeShape(const ShapeCase& c)
{
    switch (c.type) {
    case GisShapeType::Point:
        return std::make_unique<GisShapePoint>(c.parts[0][0].first, c.parts[0][0].second);
    case GisShapeType::Polyline: {
        auto line = std::make_unique<GisShapePolyline>();
        line->parts() = partsFrom(c.parts);
        return line;
    }
    default: {
        auto polygon = std::make_unique<GisShapePolygon>();
        polygon->parts() = partsFrom(c.parts);
        return polygon;
    }
    }
}

Coordinates ogrCurve(const OGRSimpleCurve& curve)
{
    Coordinates points;
    for (int i = 0; i < curve.getNumPoints(); ++i)
        points.append({curve.getX(i), curve.getY(i)});
    return points;
}

PartCoordinates ogrParts(const OGRGeometry& geometry)
{
    PartCoordinates parts;
    switch (wkbFlatten(geometry.getGeometryType())) {
    case wkbPoint:
        parts.append({{geometry.toPoint()->getX(), geometry.toPoint()->getY()}});
        break;
    case wkbLineString:
        parts.append(ogrCurve(*geometry.toLineString()));
        break;
    case wkbMultiLineString:
        for (const OGRLineString* line : *geometry.toMultiLineString())
            parts.append(ogrCurve(*line));
        break;
    case wkbPolygon:
        for (const OGRLinearRing* ring : *geometry.toPolygon())
            parts.append(ogrCurve(*ring));
        break;
    case wkbMultiPolygon:
        for (const OGRPolygon* polygon : *geometry.toMultiPolygon()) {
            for (const OGRLinearRing* ring : *polygon)
                parts.append(ogrCurve(*ring));
        }
        break;
    default:
        ADD_FAILURE() << "unexpected OGR geometry " << geometry.getGeometryName();
    }
    return parts;
}

using OgrGeometryPtr = std::unique_ptr<OGRGeometry, void (*)(OGRGeometry*)>;

OgrGeometryPtr ogrFromWkb(const QByteArray& wkb)
{
    OGRGeometry* geometry = nullptr;
    const OGRErr error = OGRGeometryFactory::createFromWkb(wkb.constData(), nullptr, &geometry, wkb.size());
    EXPECT_EQ(error, OGRERR_NONE);
    return OgrGeometryPtr(geometry, OGRGeometryFactory::destroyGeometry);
}

OgrGeometryPtr ogrFromWkt(const QString& wkt)
{
    const QByteArray text = wkt.toUtf8();
    const char* cursor = text.constData();
    OGRGeometry* geometry = nullptr;
    const OGRErr error = OGRGeometryFactory::createFromWkt(&cursor, nullptr, &geometry);
    EXPECT_EQ(error, OGRERR_NONE);
    return OgrGeometryPtr(geometry, OGRGeometryFactory::destroyGeometry);
}
} // namespace

TEST(CodecRoundTripTest, WktGoldenTextsReadBackAndOgrAgrees)
{
    for (const ShapeCase& c : Cases) {
        SCOPED_TRACE(c.name);
        const auto shape = makeShape(c);
        const QString wkt = shape->toWkt();
        EXPECT_EQ(wkt.toStdString(), c.wkt);
        const auto read = GisWktReader::read(wkt);
        EXPECT_EQ(read->shapeType(), c.type);
        EXPECT_EQ(partsOf(*read), c.expected);
        const auto ogr = ogrFromWkt(wkt);
        ASSERT_TRUE(ogr);
        EXPECT_EQ(ogrParts(*ogr), c.expected);
    }
}

TEST(CodecRoundTripTest, WkbReadsBackAndOgrAgrees)
{
    for (const ShapeCase& c : Cases) {
        SCOPED_TRACE(c.name);
        const auto shape = makeShape(c);
        const QByteArray wkb = shape->toWkb();
        const auto read = GisWkbReader::read(wkb);
        EXPECT_EQ(read->shapeType(), c.type);
        EXPECT_EQ(partsOf(*read), c.expected);
        const auto ogr = ogrFromWkb(wkb);
        ASSERT_TRUE(ogr);
        EXPECT_EQ(ogrParts(*ogr), c.expected);
        // And OGR's own WKB of the same geometry reads to the same shape.
        QByteArray ogrWkb(ogr->WkbSize(), Qt::Uninitialized);
        ASSERT_EQ(ogr->exportToWkb(wkbXDR, reinterpret_cast<unsigned char*>(ogrWkb.data()), wkbVariantIso),
                  OGRERR_NONE);
        EXPECT_EQ(partsOf(*GisWkbReader::read(ogrWkb)), c.expected);
    }
}

TEST(CodecRoundTripTest, GeoJsonGoldenTextsReadBack)
{
    for (const ShapeCase& c : Cases) {
        SCOPED_TRACE(c.name);
        const auto shape = makeShape(c);
        const QString json = shape->toGeoJson();
        EXPECT_EQ(json.toStdString(), c.geoJson);
        const auto read = GisGeoJsonReader::read(json);
        EXPECT_EQ(read->shapeType(), c.type);
        EXPECT_EQ(partsOf(*read), c.expected);
    }
}

TEST(CodecRoundTripTest, SlotsReplaceGeometryAndKeepIdentity)
{
    for (const ShapeCase& c : Cases) {
        SCOPED_TRACE(c.name);
        const auto source = makeShape(c);
        const QString wkt = source->toWkt();
        const QByteArray wkb = source->toWkb();
        const QString json = source->toGeoJson();
        const std::function<void(GisShape&)> conversions[] = {
            [&](GisShape& s) { s.fromWkt(wkt); },
            [&](GisShape& s) { s.fromWkb(wkb); },
            [&](GisShape& s) { s.fromGeoJson(json); },
        };
        for (const auto& convert : conversions) {
            std::unique_ptr<GisShape> target;
            if (c.type == GisShapeType::Point)
                target = std::make_unique<GisShapePoint>(9, 9);
            else if (c.type == GisShapeType::Polyline)
                target = std::make_unique<GisShapePolyline>();
            else
                target = std::make_unique<GisShapePolygon>();
            target->setId(77);
            target->attributes().insert(QStringLiteral("name"), QStringLiteral("kept"));
            convert(*target);
            EXPECT_EQ(partsOf(*target), c.expected);
            EXPECT_EQ(target->shapeType(), c.type);
            EXPECT_EQ(target->id(), 77);
            EXPECT_EQ(target->attributes().value(QStringLiteral("name")).toString(), QStringLiteral("kept"));
        }
    }
}

TEST(CodecRoundTripTest, FailedReadsLeaveShapesUnchanged)
{
    GisShapePoint point(5, 6);
    GisShapePolyline line;
    line.parts() = partsFrom({{{0, 0}, {1, 1}}});
    GisShapePolygon polygon;
    polygon.parts() = partsFrom({{{0, 0}, {1, 0}, {1, 1}}});
    const PartCoordinates lineBefore = partsOf(line);
    const PartCoordinates polygonBefore = partsOf(polygon);

    const QByteArray polygonWkb = polygon.toWkb();
    const QByteArray lineWkb = line.toWkb();
    struct Case {
        std::function<void()> call;
        const char* failure;
    };
    const Case cases[] = {
        {[&] { point.fromWkt(QStringLiteral("POINT EMPTY")); },
         "runtime_error: POINT EMPTY is not supported because GisShapePoint requires a point."},
        {[&] { point.fromWkb(QByteArray()); }, "runtime_error: Invalid WKB: unexpected end of data."},
        {[&] { point.fromWkb(lineWkb); }, "runtime_error: WKB geometry is not POINT."},
        {[&] { point.fromGeoJson(QStringLiteral("not json")); }, "runtime_error: Invalid GeoJSON: missing geometry type."},
        {[&] { point.fromGeoJson(QStringLiteral(R"({"type":"Point","coordinates":[1]})")); },
         "runtime_error: Invalid GeoJSON coordinate."},
        {[&] { line.fromWkt(QStringLiteral("LINESTRING (0 0, x)")); }, "runtime_error: Invalid WKT coordinate: x"},
        {[&] { line.fromWkb(QByteArray()); }, "invalid_argument: WKB data cannot be empty."},
        {[&] { line.fromWkb(polygonWkb); }, "runtime_error: WKB geometry is not a polyline."},
        {[&] { line.fromWkb(lineWkb.left(lineWkb.size() - 1)); }, "runtime_error: Invalid WKB: unexpected end of data."},
        {[&] { line.fromGeoJson(QStringLiteral(R"({"type":"Polygon","coordinates":[]})")); },
         "runtime_error: GeoJSON geometry is not a polyline."},
        {[&] { line.fromGeoJson(QStringLiteral("[]")); }, "runtime_error: Invalid GeoJSON: root is not an object."},
        {[&] { polygon.fromWkt(QStringLiteral("MULTIPOLYGON (((0 0, 1 0, x, 0 0)))")); },
         "runtime_error: Invalid WKT coordinate: x"},
        {[&] { polygon.fromWkt(QStringLiteral("POLYGON (((0 0, 1 0, 1 1, 0 0)))")); },
         "runtime_error: Invalid WKT coordinate: (0 0"},
        {[&] { polygon.fromWkb(QByteArray()); }, "invalid_argument: WKB data cannot be empty."},
        {[&] { polygon.fromWkb(lineWkb); }, "runtime_error: WKB geometry is not a polygon."},
        {[&] { polygon.fromGeoJson(QStringLiteral(R"({"type":"LineString","coordinates":[]})")); },
         "runtime_error: GeoJSON geometry is not a polygon."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf(c.call), c.failure);
    EXPECT_EQ(point.x(), 5);
    EXPECT_EQ(point.y(), 6);
    EXPECT_EQ(partsOf(line), lineBefore);
    EXPECT_EQ(partsOf(polygon), polygonBefore);
}

TEST(CodecRoundTripTest, SlotSpecifics)
{
    GisShapePolyline line;
    line.fromWkt(QStringLiteral("  multilinestring ((0 0, 1 1), (2 2, 3 3))"));
    EXPECT_EQ(partsOf(line), (PartCoordinates{{{0, 0}, {1, 1}}, {{2, 2}, {3, 3}}}));
    line.fromWkt(QStringLiteral("SOMETHING (4 4, 5 5)")); // any point list reads as one part
    EXPECT_EQ(partsOf(line), (PartCoordinates{{{4, 4}, {5, 5}}}));
    line.fromWkt(QStringLiteral("LINESTRING EMPTY"));
    EXPECT_TRUE(line.parts().isEmpty());

    GisShapePolygon polygon;
    // A big-endian MultiPolygon member inside a little-endian collection.
    polygon.fromWkb(QByteArray::fromHex("0106000000010000000000000003000000010000000300000000000000000000000000000000"
                                        "3ff00000000000003ff000000000000000000000000000000000000000000000"));
    EXPECT_EQ(partsOf(polygon), (PartCoordinates{{{0, 0}, {1, 1}, {0, 0}}}));

    GisShapePoint point;
    point.fromGeoJson(QStringLiteral(R"({"type":"point","coordinates":[7,8,9]})"));
    EXPECT_EQ(point.x(), 7);
    EXPECT_EQ(point.shapeType(), GisShapeType::Point);
}
