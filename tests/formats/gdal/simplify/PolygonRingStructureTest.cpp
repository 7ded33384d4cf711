#include "formats/gdal/simplify/PolygonRingStructure.h"

#include <ogr_api.h>

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

using Vantrel::Formats::Common::Gdal::collectPolygonRings;
using Vantrel::Formats::Common::Gdal::haveSameGeometryStructure;

namespace {

struct HandleDestroyer {
    void operator()(OGRGeometryH geometry) const { OGR_G_DestroyGeometry(geometry); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<OGRGeometryH>, HandleDestroyer>;

Handle fromWkt(const char* wkt)
{
    OGRGeometryH geometry = nullptr;
    char* text = const_cast<char*>(wkt);
    EXPECT_EQ(OGR_G_CreateFromWkt(&text, nullptr, &geometry), OGRERR_NONE) << wkt;
    return Handle(geometry);
}

const char* const Square = "POLYGON ((0 0,10 0,10 10,0 10,0 0))";
const char* const SquareWithHole = "POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,4 2,4 4,2 2))";

struct StructureCase {
    const char* first;
    const char* second;
    bool same;
};

TEST(PolygonRingStructureTest, ComparesTypesAndMemberCountsAtEveryLevel)
{
    const StructureCase cases[] {
        {Square, Square, true},
        {Square, "POLYGON ((0 0,5 1,10 0,10 10,0 10,0 0))", true}, // point counts do not matter
        {SquareWithHole, Square, false},
        {Square, SquareWithHole, false},
        {Square, "MULTIPOLYGON (((0 0,10 0,10 10,0 10,0 0)))", false},
        {"MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))", "MULTIPOLYGON (((0 0,1 0,1 1,0 0)))", false},
        // Same counts overall, but the hole moved to the other polygon.
        {"MULTIPOLYGON (((0 0,9 0,9 9,0 0),(5 1,6 1,6 2,5 1)),((20 0,29 0,29 9,20 0)))",
         "MULTIPOLYGON (((0 0,9 0,9 9,0 0)),((20 0,29 0,29 9,20 0),(25 1,26 1,26 2,25 1)))", false},
        {"MULTIPOLYGON (((0 0,9 0,9 9,0 0),(5 1,6 1,6 2,5 1)),((20 0,29 0,29 9,20 0)))",
         "MULTIPOLYGON (((0 0,9 0,9 9,0 0),(5 1,6 1,6 2,5 1)),((20 0,29 0,29 9,20 0)))", true},
        {Square, "POLYGON Z ((0 0 1,10 0 1,10 10 1,0 10 1,0 0 1))", false},
    };
    for (const StructureCase& example : cases) {
        SCOPED_TRACE(std::string(example.first) + " / " + example.second);
        const Handle first = fromWkt(example.first);
        const Handle second = fromWkt(example.second);
        EXPECT_EQ(haveSameGeometryStructure(first.get(), second.get()), example.same);
        EXPECT_EQ(haveSameGeometryStructure(second.get(), first.get()), example.same);
    }
}

TEST(PolygonRingStructureTest, CollectsRingsPolygonByPolygonShellFirst)
{
    const Handle geometry =
        fromWkt("MULTIPOLYGON (((0 0,9 0,9 9,0 0),(5 1,6 1,6 2,5 1)),((20 0,29 0,29 9,20 9,20 0)))");
    const auto rings = collectPolygonRings(geometry.get());
    ASSERT_EQ(rings.size(), 3);
    const QList<int> sizes {4, 4, 5};
    const QList<double> firstX {0, 5, 20};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rings[i].size(), sizes[i]);
        EXPECT_EQ(rings[i].first().x(), firstX[i]);
        EXPECT_EQ(rings[i].first().x(), rings[i].last().x());
        EXPECT_EQ(rings[i].first().y(), rings[i].last().y());
    }
    EXPECT_TRUE(collectPolygonRings(nullptr).isEmpty());
}

} // namespace
