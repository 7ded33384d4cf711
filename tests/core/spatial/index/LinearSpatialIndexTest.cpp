#include "core/spatial/index/LinearSpatialIndex.h"

#include "support/core/spatial/index/SpatialIndexTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Vantrel::Core::Spatial::Linear {
namespace {

using Shapes::GisExtent;
using Shapes::GisShape;
using Testing::ShapeSet;

TEST(LinearSpatialIndex, StartsEmptyAndNotBuilt)
{
    const LinearSpatialIndex index;
    EXPECT_FALSE(index.isBuilt());
    EXPECT_TRUE(index.search(GisExtent(-1e9, -1e9, 1e9, 1e9)).isEmpty());
}

TEST(LinearSpatialIndex, BuildSkipsNullAndEmptyShapesAndIsBuiltEvenWhenEmpty)
{
    ShapeSet set;
    set.add(1, GisExtent());
    set.add(2, GisExtent(0, 0, 1, 1));
    QList<GisShape*> shapes = set.pointers;
    shapes.prepend(nullptr);

    LinearSpatialIndex index;
    index.build(shapes);
    EXPECT_TRUE(index.isBuilt());
    const QList<GisShape*> hits = index.search(GisExtent(-10, -10, 10, 10));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits.front()->id(), 2);

    index.build({});
    EXPECT_TRUE(index.isBuilt());
    index.clear();
    EXPECT_FALSE(index.isBuilt());
}

TEST(LinearSpatialIndex, SearchAppendsInInsertionOrderAndCountsOnlyNewHits)
{
    ShapeSet set;
    set.add(1, GisExtent(0, 0, 1, 1));
    set.add(2, GisExtent(5, 5, 6, 6));
    set.add(3, GisExtent(1, 1, 2, 2)); // touches the query on a corner
    LinearSpatialIndex index;
    index.build(set.pointers);

    QList<GisShape*> out{set.pointers.at(1)};
    EXPECT_EQ(index.search(GisExtent(-1, -1, 0, 0), out), 1);
    EXPECT_EQ(index.search(GisExtent(2, 2, 3, 3), out), 1);
    EXPECT_EQ(Testing::idsOf(out), (QList<int>{2, 1, 3}));

    EXPECT_EQ(index.search(GisExtent(), out), 0);
    EXPECT_EQ(out.size(), 3);
    EXPECT_EQ(Testing::idsOf(index.search(GisExtent(-1, -1, 10, 10))), (QList<int>{1, 2, 3}));
}

TEST(LinearSpatialIndex, InsertKeepsDuplicatesAndEmptyEntriesWithoutChangingBuilt)
{
    ShapeSet set;
    GisShape* box = set.add(1, GisExtent(0, 0, 1, 1));
    GisShape* empty = set.add(2, GisExtent());
    LinearSpatialIndex index;
    index.insert(box);
    index.insert(box);
    index.insert(empty);
    EXPECT_FALSE(index.isBuilt());
    EXPECT_EQ(Testing::idsOf(index.search(GisExtent(-1e300, -1e300, 1e300, 1e300))), (QList<int>{1, 1}));
}

TEST(LinearSpatialIndex, InsertNullThrowsAndChangesNothing)
{
    ShapeSet set;
    set.add(1, GisExtent(0, 0, 1, 1));
    LinearSpatialIndex index;
    index.build(set.pointers);
    try {
        index.insert(nullptr);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "LinearSpatialIndex::insert shape cannot be null.");
    }
    EXPECT_EQ(index.search(GisExtent(0, 0, 1, 1)).size(), 1);
}

TEST(LinearSpatialIndex, CopiesAreIndependent)
{
    ShapeSet set;
    set.add(1, GisExtent(0, 0, 1, 1));
    LinearSpatialIndex index;
    index.build(set.pointers);
    LinearSpatialIndex copy = index;
    copy.clear();
    EXPECT_TRUE(index.isBuilt());
    EXPECT_EQ(index.search(GisExtent(0, 0, 1, 1)).size(), 1);
    EXPECT_TRUE(copy.search(GisExtent(0, 0, 1, 1)).isEmpty());

    LinearSpatialIndex moved = std::move(index);
    EXPECT_TRUE(moved.isBuilt());
    EXPECT_EQ(moved.search(GisExtent(0, 0, 1, 1)).size(), 1);
}

} // namespace
} // namespace Vantrel::Core::Spatial::Linear
