#include "viewer/data/GdalShapefileFeatureSource.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

namespace Vantrel::Viewer::FeatureSources {
namespace {

using QueryCursor = GdalShapefileFeatureSource::QueryCursor;

void expectGone(QueryCursor& cursor)
{
    const QueryCursor::Page page = cursor.readPage(1024, 65536, {});
    EXPECT_TRUE(page.recordIds.isEmpty());
    EXPECT_EQ(page.scanned, 0u);
    EXPECT_TRUE(page.exhausted);
    EXPECT_FALSE(page.valid);
    EXPECT_FALSE(page.cancelled);
    EXPECT_EQ(page.regionIndex, -1);
    EXPECT_FALSE(page.regionComplete);
}

TEST(GdalShapefileFeatureSourceQueryCursorTest, DefaultAndMovedFromCursorsHaveNoSource)
{
    QueryCursor cursor;
    expectGone(cursor);

    QueryCursor moved(std::move(cursor));
    expectGone(cursor);
    expectGone(moved);

    QueryCursor assigned;
    assigned = std::move(moved);
    expectGone(moved);
    expectGone(assigned);
}

TEST(GdalShapefileFeatureSourceQueryCursorTest, PageBudgetsAreChecked)
{
    const struct {
        unsigned long long ids;
        unsigned long long scanned;
        bool valid;
    } cases[] = {
        {0, 1, false}, {1025, 1, false}, {1, 0, false}, {1, 65537, false},
        {1, 1, true},  {1024, 65536, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ids << " ids, " << c.scanned << " scanned");
        QueryCursor cursor;
        if (c.valid) {
            EXPECT_NO_THROW(cursor.readPage(c.ids, c.scanned, {}));
            continue;
        }
        try {
            cursor.readPage(c.ids, c.scanned, [] { return false; });
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Invalid feature query cursor budget.");
        }
    }
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
