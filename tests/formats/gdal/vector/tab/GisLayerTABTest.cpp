#include "formats/gdal/vector/tab/GisLayerTAB.h"

#include <gtest/gtest.h>

namespace Vantrel::Formats::Tests {
namespace {

using Vector::Tab::GisLayerTAB;

TEST(GisLayerTAB, CompanionsAreSiblingsOfTheTab)
{
    const GisLayerTAB layer(QStringLiteral("/data/roads.main.tab"));
    EXPECT_EQ(layer.datPath(), QStringLiteral("/data/roads.main.dat"));
    EXPECT_EQ(layer.dbfPath(), QStringLiteral("/data/roads.main.dbf"));
    EXPECT_EQ(layer.idPath(), QStringLiteral("/data/roads.main.id"));
    EXPECT_EQ(layer.mapPath(), QStringLiteral("/data/roads.main.map"));
    EXPECT_EQ(layer.name(), QStringLiteral("roads.main"));
}

} // namespace
} // namespace Vantrel::Formats::Tests
