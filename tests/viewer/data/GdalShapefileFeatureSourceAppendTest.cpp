#include "viewer/data/GdalShapefileFeatureSource.h"

#include "support/viewer/data/GdalShapefileFeatureSourceTestAccess.h"

#include <ogr_geometry.h>

#include <gtest/gtest.h>

#include <memory>

namespace Vantrel::Viewer::FeatureSources {
namespace {

using Core::Shapes::GisShapeType;
using Access = GdalShapefileFeatureSourceTestAccess;

std::unique_ptr<OGRGeometry> fromWkt(const char* wkt)
{
    OGRGeometry* geometry = nullptr;
    OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry);
    return std::unique_ptr<OGRGeometry>(geometry);
}

TEST(GdalShapefileFeatureSourceAppendTest, FlattensGeometriesIntoPartsAndPoints)
{
    const struct {
        const char* wkt;
        bool appended;
        GisShapeType type; // None: left as it was
        QList<int> partStarts;
        int points;
    } cases[] = {
        {"POINT (1 2)", true, GisShapeType::None, {0}, 1},
        {"MULTIPOINT ((1 2), (3 4), EMPTY)", true, GisShapeType::None, {0, 1}, 2},
        {"LINESTRING Z (0 0 5, 1 1 5, 2 0 5)", true, GisShapeType::Polyline, {0}, 3},
        {"MULTILINESTRING ((0 0, 1 1), EMPTY, (2 2, 3 3, 4 4))", true, GisShapeType::Polyline, {0, 2}, 5},
        {"POLYGON ((0 0, 4 0, 4 4, 0 0), (1 1, 2 1, 2 2, 1 1))", true, GisShapeType::Polygon, {0, 4}, 8},
        {"MULTIPOLYGON (EMPTY, ((0 0, 1 0, 1 1, 0 0)))", true, GisShapeType::Polygon, {0}, 4},
        {"GEOMETRYCOLLECTION (POINT (1 1), LINESTRING (0 0, 2 2))", true, GisShapeType::Polyline, {0, 1}, 3},
        {"POLYGON EMPTY", false, GisShapeType::None, {}, 0},
        {"CIRCULARSTRING (0 0, 1 1, 2 0)", false, GisShapeType::None, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wkt);
        const auto geometry = fromWkt(c.wkt);
        ASSERT_NE(geometry, nullptr);
        GisFeatureGeometry out;
        EXPECT_EQ(Access::appendGeometry(geometry.get(), out), c.appended);
        EXPECT_EQ(out.shapeType, c.type);
        EXPECT_EQ(out.partStarts, c.partStarts);
        EXPECT_EQ(out.points.size(), c.points);
    }

    GisFeatureGeometry untouched;
    EXPECT_FALSE(Access::appendGeometry(nullptr, untouched));
}

TEST(GdalShapefileFeatureSourceAppendTest, PolygonWithEmptyExteriorKeepsItsInteriorRing)
{
    auto polygon = std::make_unique<OGRPolygon>();
    polygon->addRingDirectly(new OGRLinearRing());
    auto* interior = new OGRLinearRing();
    interior->addPoint(1, 1);
    interior->addPoint(2, 1);
    interior->addPoint(2, 2);
    interior->addPoint(1, 1);
    polygon->addRingDirectly(interior);

    GisFeatureGeometry out;
    EXPECT_TRUE(Access::appendGeometry(polygon.get(), out));
    EXPECT_EQ(out.partStarts, QList<int>{0});
    ASSERT_EQ(out.points.size(), 4);
    EXPECT_DOUBLE_EQ(out.points[1].x(), 2.0);
    EXPECT_EQ(out.shapeType, GisShapeType::Polygon);
}

// Square ring of five points at (offset, offset).
OGRLinearRing* appendTestSquareRing(double offset)
{
    auto* ring = new OGRLinearRing();
    ring->addPoint(offset, offset);
    ring->addPoint(offset + 1, offset);
    ring->addPoint(offset + 1, offset + 1);
    ring->addPoint(offset, offset + 1);
    ring->addPoint(offset, offset);
    return ring;
}

TEST(GdalShapefileFeatureSourceAppendTest, FeatureOfTwentyThousandRingsIsSizedOnce)
{
    // Half the rings are holes, half are the shells of further polygons, as
    // in a country with many islands and lakes.
    constexpr int ringCount = 20000;
    OGRMultiPolygon feature;
    for (int i = 0; i < ringCount / 2; ++i) {
        auto* polygon = new OGRPolygon();
        polygon->addRingDirectly(appendTestSquareRing(i * 10.0));
        polygon->addRingDirectly(appendTestSquareRing(i * 10.0 + 0.25));
        feature.addGeometryDirectly(polygon);
    }

    GisFeatureGeometry out;
    ASSERT_TRUE(Access::appendGeometry(&feature, out));
    ASSERT_EQ(out.partStarts.size(), ringCount);
    ASSERT_EQ(out.points.size(), ringCount * 5);
    EXPECT_EQ(out.partStarts.last(), (ringCount - 1) * 5);
    EXPECT_DOUBLE_EQ(out.points.last().x(), (ringCount / 2 - 1) * 10.0 + 0.25);
    EXPECT_EQ(out.shapeType, GisShapeType::Polygon);
    // One allocation of the exact size per list: any growth on the way
    // would have left spare room (or, reserved exactly per ring, copied
    // every point gathered so far once per ring).
    EXPECT_EQ(out.points.capacity(), out.points.size());
    EXPECT_EQ(out.partStarts.capacity(), out.partStarts.size());
}

TEST(GdalShapefileFeatureSourceAppendTest, AppendingManyFeaturesToOneGeometryCopiesLinearly)
{
    // Counts the points moved by every reallocation of the point list while
    // 20,000 one-ring features are appended to the same geometry.
    constexpr int featureCount = 20000;
    GisFeatureGeometry out;
    qint64 reallocations = 0;
    qint64 pointsCopied = 0;
    for (int i = 0; i < featureCount; ++i) {
        OGRPolygon polygon;
        polygon.addRingDirectly(appendTestSquareRing(i));
        const auto* before = out.points.constData();
        const qint64 sizeBefore = out.points.size();
        ASSERT_TRUE(Access::appendGeometry(&polygon, out));
        if (out.points.constData() != before) {
            ++reallocations;
            pointsCopied += sizeBefore;
        }
    }
    ASSERT_EQ(out.points.size(), featureCount * 5);
    EXPECT_LE(reallocations, 40);
    EXPECT_LE(pointsCopied, 2 * out.points.size());
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
