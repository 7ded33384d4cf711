#include "viewer/data/GdalShapefileFeatureSource.h"

#include "tests/viewer/data/GdalShapefileFeatureSourceTestAccess.h"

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

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
