#include "core/spatial/index/RTreeFileIndex.h"

#include "support/core/spatial/index/SpatialIndexTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace Vantrel::Core::Spatial::RTree {
namespace {

using Shapes::GisExtent;
using Testing::ShapeSet;

RTreeIndexHeader checksummedHeader(qint32 count)
{
    RTreeIndexHeader header;
    header.setVersion(4);
    header.setFileSize(1000);
    header.setLastWriteTicks(5);
    header.setShapeCount(count);
    header.setChecksummed(true);
    return header;
}

class RTreeFileIndexTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("index.rtree")); }

    // A tree over `count` random boxes with the ids 0 to count - 1, saved.
    RTreeSpatialIndex& saveTree(int count)
    {
        set = Testing::randomBoxes(count, 11);
        tree.build(set.pointers);
        tree.save(path(), checksummedHeader(count), {});
        return tree;
    }

    QTemporaryDir dir;
    ShapeSet set;
    RTreeSpatialIndex tree;
};

// Searched in the file, the index answers what the tree loaded from it
// answers: the same ids, and cursor pages in the same order.
TEST_F(RTreeFileIndexTest, AnswersAsTheTreeItWasSavedFrom)
{
    saveTree(5000);
    RTreeFileIndex index;
    ASSERT_TRUE(index.load(path(), checksummedHeader(-1), [](RTreeSpatialIndex::MappedReader&) { return 5000; }));
    ASSERT_TRUE(index.isLoaded());
    for (const GisExtent& window : Testing::randomWindows(50, 12)) {
        QList<int> ids;
        index.searchIds(window, ids);
        QList<int> expected = tree.searchShapeIds(window);
        std::sort(ids.begin(), ids.end());
        std::sort(expected.begin(), expected.end());
        // As vectors: Qt's list comparison hands memcmp a null pointer for an empty list.
        EXPECT_EQ(std::vector<int>(ids.cbegin(), ids.cend()), std::vector<int>(expected.cbegin(), expected.cend()));

        RTreeFileIndex::SearchCursor fileCursor = index.searchCursor(window);
        RTreeSpatialIndex::SearchCursor treeCursor = tree.searchCursor(window);
        for (bool exhausted = false; !exhausted;) {
            const auto page = fileCursor.readPage(7, 40);
            const auto treePage = treeCursor.readPage(7, 40);
            ASSERT_EQ(std::vector<int>(page.shapeIds.cbegin(), page.shapeIds.cend()),
                      std::vector<int>(treePage.shapeIds.cbegin(), treePage.shapeIds.cend()));
            ASSERT_EQ(page.visitedEntries, treePage.visitedEntries);
            ASSERT_EQ(page.exhausted, treePage.exhausted);
            exhausted = page.exhausted;
        }
    }
}

// Refusals leave the index unloaded: a count the caller's block disagrees
// with, a caller that refuses, and entries naming ids past the count (said
// apart, as the bytes themselves are whole).
TEST_F(RTreeFileIndexTest, RefusesWhatItCannotAnswerFor)
{
    saveTree(300);
    const struct {
        const char* name;
        qint64 callerCount;
        bool otherIds;
    } cases[] = {{"count differs", 299, false}, {"caller refuses", -1, false}, {"other ids", 300, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherIds) {
            // Ids 1 to 300: the stored count holds, the last id does not.
            ShapeSet shifted;
            for (int i = 0; i < 300; ++i)
                shifted.add(i + 1, set.pointers.at(i)->extent());
            RTreeSpatialIndex other;
            other.build(shifted.pointers);
            other.save(path(), checksummedHeader(300), {});
        }
        RTreeFileIndex index;
        const qint64 count = c.callerCount;
        EXPECT_FALSE(index.load(path(), checksummedHeader(-1),
                                [count](RTreeSpatialIndex::MappedReader&) { return count; }));
        EXPECT_FALSE(index.isLoaded());
        EXPECT_EQ(index.namesOtherIds(), c.otherIds);
    }
}

} // namespace
} // namespace Vantrel::Core::Spatial::RTree
