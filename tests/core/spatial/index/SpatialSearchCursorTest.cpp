#include "core/spatial/index/QuadTreeSpatialIndex.h"
#include "core/spatial/index/RTreeSpatialIndex.h"

#include "support/core/spatial/index/SpatialIndexTestSupport.h"

#include <gtest/gtest.h>

namespace Vantrel::Core::Spatial {
namespace {

using Shapes::GisExtent;
using Testing::ShapeSet;

// The cursor contract is shared by both tree kinds.
template <typename Index>
class SpatialSearchCursorTest : public ::testing::Test {
protected:
    using Cursor = typename Index::SearchCursor;

    void SetUp() override
    {
        set = Testing::randomBoxes(400, 31);
        index.build(set.pointers);
        expected = Testing::idsOf(index.search(window));
        ASSERT_GT(expected.size(), 10);
    }

    static QList<int> drain(Cursor& cursor)
    {
        QList<int> ids;
        for (;;) {
            const auto page = cursor.readPage(7, 5);
            ids.append(page.shapeIds);
            if (page.exhausted)
                return ids;
        }
    }

    const GisExtent window{100, 100, 500, 500};
    ShapeSet set;
    Index index{4};
    QList<int> expected;
};

template <typename Index>
const char* budgetError();
template <>
const char* budgetError<QuadTree::QuadTreeSpatialIndex>()
{
    return "Invalid Quadtree cursor page budget.";
}
template <>
const char* budgetError<RTree::RTreeSpatialIndex>()
{
    return "Invalid R-tree cursor page budget.";
}

using CursorIndexes = ::testing::Types<QuadTree::QuadTreeSpatialIndex, RTree::RTreeSpatialIndex>;
TYPED_TEST_SUITE(SpatialSearchCursorTest, CursorIndexes);

TYPED_TEST(SpatialSearchCursorTest, DefaultCursorIsInvalidAndExhausted)
{
    typename TestFixture::Cursor cursor;
    EXPECT_EQ(cursor.retainedNodes(), 0u);
    const auto page = cursor.readPage(10, 10);
    EXPECT_FALSE(page.valid);
    EXPECT_TRUE(page.exhausted);
    EXPECT_TRUE(page.shapeIds.isEmpty());
    EXPECT_EQ(page.visitedEntries, 0u);
}

TYPED_TEST(SpatialSearchCursorTest, PagesRespectBothBudgetsAndEndEmptyAfterExhaustion)
{
    auto cursor = this->index.searchCursor(this->window);
    QList<int> ids;
    bool sawShortPage = false;
    for (;;) {
        const auto page = cursor.readPage(4, 9);
        EXPECT_TRUE(page.valid);
        EXPECT_LE(page.shapeIds.size(), 4);
        EXPECT_LE(page.visitedEntries, 9u);
        sawShortPage = sawShortPage || (!page.exhausted && page.shapeIds.size() < 4);
        ids.append(page.shapeIds);
        if (page.exhausted)
            break;
    }
    EXPECT_TRUE(sawShortPage); // the visit budget ran out before the id budget
    EXPECT_EQ(ids, this->expected);
    EXPECT_EQ(cursor.retainedNodes(), 0u);
    const auto after = cursor.readPage(4, 9);
    EXPECT_TRUE(after.exhausted);
    EXPECT_TRUE(after.valid);
    EXPECT_TRUE(after.shapeIds.isEmpty());
}

TYPED_TEST(SpatialSearchCursorTest, CopiesContinueIndependentlyAndMovesEmptyTheSource)
{
    auto cursor = this->index.searchCursor(this->window);
    const auto first = cursor.readPage(3, 65536);
    auto copy = cursor;
    EXPECT_EQ(copy.retainedNodes(), cursor.retainedNodes());
    QList<int> rest = this->drain(copy);
    EXPECT_EQ(first.shapeIds + rest, this->expected);
    EXPECT_EQ(first.shapeIds + this->drain(cursor), this->expected);

    auto fresh = this->index.searchCursor(this->window);
    auto moved = std::move(fresh);
    EXPECT_EQ(fresh.retainedNodes(), 0u);
    EXPECT_FALSE(fresh.readPage(1, 1).valid);
    EXPECT_EQ(this->drain(moved), this->expected);

    typename TestFixture::Cursor assigned;
    auto other = this->index.searchCursor(this->window);
    assigned = std::move(other);
    EXPECT_FALSE(other.readPage(1, 1).valid);
    EXPECT_EQ(this->drain(assigned), this->expected);
}

TYPED_TEST(SpatialSearchCursorTest, EmptyOrMissedQueriesStartExhausted)
{
    for (const GisExtent& query : {GisExtent(), GisExtent(5000, 5000, 6000, 6000)}) {
        auto cursor = this->index.searchCursor(query);
        EXPECT_EQ(cursor.retainedNodes(), 0u);
        const auto page = cursor.readPage(10, 10);
        EXPECT_TRUE(page.exhausted);
        EXPECT_TRUE(page.valid);
        EXPECT_EQ(page.visitedEntries, 0u);
    }
}

TYPED_TEST(SpatialSearchCursorTest, PageBudgetsOutOfRangeThrowWithoutTouchingTheCursor)
{
    auto cursor = this->index.searchCursor(this->window);
    for (const auto& [ids, visits] : {std::pair<quint64, quint64>{0, 10}, {1025, 10}, {1, 65537}, {1, 0}}) {
        EXPECT_EQ(Testing::errorOf([&, ids = ids, visits = visits] { cursor.readPage(ids, visits); }),
                  budgetError<TypeParam>());
        EXPECT_THROW(cursor.readPage(ids, visits), std::invalid_argument);
    }
    EXPECT_EQ(cursor.retainedNodes(), 1u);
    EXPECT_NO_THROW(cursor.readPage(1, 1));
    EXPECT_NO_THROW(cursor.readPage(1024, 65536));
}

} // namespace
} // namespace Vantrel::Core::Spatial
