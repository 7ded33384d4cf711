#include "core/spatial/index/SpatialIndexItem.h"

#include "support/core/spatial/index/SpatialIndexTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Vantrel::Core::Spatial {
namespace {

using Testing::BoxShape;

TEST(SpatialIndexItem, DefaultHasNoShapeAndAnEmptyExtent)
{
    const SpatialIndexItem item;
    EXPECT_EQ(item.shape(), nullptr);
    EXPECT_TRUE(item.extent().isEmpty());
}

TEST(SpatialIndexItem, StoresShapeAndExtentUnchanged)
{
    BoxShape shape(7, Shapes::GisExtent(0, 0, 1, 1));
    const SpatialIndexItem item(&shape, Shapes::GisExtent(5, 6, 7, 8));
    EXPECT_EQ(item.shape(), &shape);
    EXPECT_EQ(item.extent().xMin(), 5);
    EXPECT_EQ(item.extent().yMax(), 8);
    const SpatialIndexItem copy = item;
    EXPECT_EQ(copy.shape(), &shape);
    EXPECT_EQ(copy.extent().xMax(), 7);
}

TEST(SpatialIndexItem, NullShapeThrows)
{
    try {
        SpatialIndexItem(nullptr, Shapes::GisExtent(0, 0, 1, 1));
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "SpatialIndexItem shape cannot be null.");
    }
}

} // namespace
} // namespace Vantrel::Core::Spatial
