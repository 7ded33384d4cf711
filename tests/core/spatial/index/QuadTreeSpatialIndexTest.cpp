#include "core/spatial/index/QuadTreeSpatialIndex.h"

#include "core/foundation/shapes/GisShapePoint.h"

#include "support/core/spatial/index/SpatialIndexTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace Vantrel::Core::Spatial::QuadTree {

struct QuadTreeSpatialIndexTestAccess {
    using Node = QuadTreeSpatialIndex::Node;
    static const Node* root(const QuadTreeSpatialIndex& index) { return index.m_root.get(); }
    static int maxItemsPerNode(const QuadTreeSpatialIndex& index) { return index.m_maxItemsPerNode; }
    static int maxDepth(const QuadTreeSpatialIndex& index) { return index.m_maxDepth; }
    static int childIndexContaining(const Shapes::GisExtent& node, const Shapes::GisExtent& item)
    {
        return QuadTreeSpatialIndex::childIndexContaining(node, item);
    }
    static Shapes::GisExtent padExtent(const Shapes::GisExtent& extent)
    {
        return QuadTreeSpatialIndex::padExtent(extent);
    }
    static bool canSplit(const Shapes::GisExtent& extent) { return QuadTreeSpatialIndex::canSplit(extent); }
};

namespace {

using Access = QuadTreeSpatialIndexTestAccess;
using Shapes::GisExtent;
using Shapes::GisShape;
using Testing::AdmissionLedger;
using Testing::ShapeSet;
using Testing::errorOf;

int childCount(const Access::Node& node)
{
    int count = 0;
    for (const auto& child : node.children)
        count += child ? 1 : 0;
    return count;
}

QList<int> cursorIds(const QuadTreeSpatialIndex& index, const GisExtent& extent, quint64 maxIds, quint64 maxVisits)
{
    QuadTreeSpatialIndex::SearchCursor cursor = index.searchCursor(extent);
    QList<int> ids;
    for (;;) {
        const auto page = cursor.readPage(maxIds, maxVisits);
        EXPECT_TRUE(page.valid);
        EXPECT_LE(quint64(page.shapeIds.size()), maxIds);
        EXPECT_LE(page.visitedEntries, maxVisits);
        ids.append(page.shapeIds);
        if (page.exhausted)
            return ids;
    }
}

// Four boxes, one in each quadrant of (0, 0, 100, 100), plus an optional fifth.
ShapeSet quadrantBoxes()
{
    ShapeSet set;
    set.add(0, GisExtent(0, 0, 10, 10));
    set.add(1, GisExtent(90, 0, 100, 10));
    set.add(2, GisExtent(0, 90, 10, 100));
    set.add(3, GisExtent(90, 90, 100, 100));
    return set;
}

TEST(QuadTreeSpatialIndex, ConstructorChecksItsArgumentsInOrder)
{
    EXPECT_EQ(errorOf([] { QuadTreeSpatialIndex(0, 0); }), "QuadTreeSpatialIndex maxItemsPerNode must be at least 1.");
    EXPECT_EQ(errorOf([] { QuadTreeSpatialIndex(1, 0); }), "QuadTreeSpatialIndex maxDepth must be at least 1.");
    EXPECT_THROW(QuadTreeSpatialIndex(0, 5), std::out_of_range);
    EXPECT_NO_THROW(QuadTreeSpatialIndex(1, 1));
    const QuadTreeSpatialIndex index;
    EXPECT_EQ(Access::maxItemsPerNode(index), 64);
    EXPECT_EQ(Access::maxDepth(index), 16);
    EXPECT_FALSE(index.isBuilt());
}

TEST(QuadTreeSpatialIndex, SmallBuildIsOneLeafAndOneMoreItemSplitsTheRoot)
{
    ShapeSet set = quadrantBoxes();
    QuadTreeSpatialIndex index(4);
    index.build(set.pointers);
    ASSERT_NE(Access::root(index), nullptr);
    EXPECT_EQ(Access::root(index)->items.size(), 4);
    EXPECT_EQ(childCount(*Access::root(index)), 0);

    set.add(4, GisExtent(1, 1, 2, 2));
    index.build(set.pointers);
    const Access::Node* root = Access::root(index);
    EXPECT_TRUE(root->items.isEmpty());
    EXPECT_EQ(childCount(*root), 4);
    EXPECT_EQ(root->children[0]->items.size(), 2);
    EXPECT_EQ(root->children[3]->items.size(), 1);
}

TEST(QuadTreeSpatialIndex, ItemsAcrossTheCentreLinesStayInTheNode)
{
    ShapeSet set = quadrantBoxes();
    set.add(4, GisExtent(40, 40, 60, 60));
    QuadTreeSpatialIndex index(4);
    index.build(set.pointers);
    const Access::Node* root = Access::root(index);
    ASSERT_EQ(root->items.size(), 1);
    EXPECT_EQ(root->items.front().shape()->id(), 4);
    EXPECT_EQ(childCount(*root), 4);
}

TEST(QuadTreeSpatialIndex, QuadrantChoiceIsClosedAndPrefersTheLowerNumber)
{
    const GisExtent node(0, 0, 100, 100);
    EXPECT_EQ(Access::childIndexContaining(node, GisExtent(40, 10, 50, 20)), 0);
    EXPECT_EQ(Access::childIndexContaining(node, GisExtent(50, 10, 60, 20)), 1);
    EXPECT_EQ(Access::childIndexContaining(node, GisExtent(40, 10, 60, 20)), -1);
    EXPECT_EQ(Access::childIndexContaining(node, GisExtent(10, 60, 20, 70)), 2);
    EXPECT_EQ(Access::childIndexContaining(node, GisExtent(60, 60, 70, 70)), 3);
    EXPECT_EQ(Access::childIndexContaining(node, GisExtent(50, 50, 50, 50)), 0);
    EXPECT_EQ(Access::childIndexContaining(node, GisExtent()), -1);
}

TEST(QuadTreeSpatialIndex, PaddingAndSplitLimits)
{
    const GisExtent padded = Access::padExtent(GisExtent(0, 0, 10, 20));
    EXPECT_DOUBLE_EQ(padded.xMin(), -20e-9);
    EXPECT_DOUBLE_EQ(padded.yMax(), 20 + 20e-9);
    const GisExtent tiny = Access::padExtent(GisExtent(5, 5, 5, 5));
    EXPECT_DOUBLE_EQ(tiny.xMax(), 5 + 1e-9);
    EXPECT_TRUE(Access::padExtent(GisExtent()).isEmpty());
    EXPECT_TRUE(Access::canSplit(GisExtent(0, 0, 2e-12, 2e-12)));
    EXPECT_FALSE(Access::canSplit(GisExtent(0, 0, 1e-12, 1)));
    EXPECT_FALSE(Access::canSplit(GisExtent()));
}

TEST(QuadTreeSpatialIndex, ManyPointsAtOneLocationStayInTheRoot)
{
    std::vector<std::unique_ptr<Shapes::GisShapePoint>> points;
    QList<GisShape*> shapes;
    for (int i = 0; i < 70; ++i) {
        points.push_back(std::make_unique<Shapes::GisShapePoint>(3, 4));
        shapes.append(points.back().get());
    }
    QuadTreeSpatialIndex index;
    index.build(shapes);
    EXPECT_EQ(Access::root(index)->items.size(), 70);
    EXPECT_EQ(childCount(*Access::root(index)), 0);
    EXPECT_EQ(index.search(GisExtent(3, 4, 3, 4)).size(), 70);
}

TEST(QuadTreeSpatialIndex, BuildOverNothingIsBuiltWithoutATree)
{
    QuadTreeSpatialIndex index;
    index.build({nullptr, nullptr});
    EXPECT_TRUE(index.isBuilt());
    EXPECT_EQ(Access::root(index), nullptr);
    QList<GisShape*> out;
    EXPECT_EQ(index.search(GisExtent(-1, -1, 1, 1), out), 0);
    auto cursor = index.searchCursor(GisExtent(-1, -1, 1, 1));
    const auto page = cursor.readPage(10, 10);
    EXPECT_TRUE(page.exhausted);
    EXPECT_TRUE(page.valid);
    AdmissionLedger ledger;
    EXPECT_NO_THROW(index.setBuildAdmission(ledger.function()));
}

TEST(QuadTreeSpatialIndex, AdmissionRequestsFollowTheTree)
{
    ShapeSet set = quadrantBoxes();
    set.add(4, GisExtent(40, 40, 60, 60));
    QList<GisShape*> shapes = set.pointers;
    shapes.append(nullptr);
    AdmissionLedger ledger;
    {
        QuadTreeSpatialIndex index(2);
        index.setBuildAdmission(ledger.function());
        index.build(shapes);
        // input 6 x 40; root keeps 1 item: 40 + 104; partition 4 x 40; four leaves of one item.
        EXPECT_EQ(ledger.requests, (std::vector<quint64>{240, 144, 160, 144, 144, 144, 144}));
        EXPECT_EQ(ledger.liveLeases, 5); // one per node, the workspaces are gone
        EXPECT_EQ(ledger.outstanding, 144u * 5);
        index.clear();
        EXPECT_EQ(ledger.outstanding, 0u);

        // A leaf asks for the room its list was made with: the root list has room for every pointer.
        ledger.requests.clear();
        QuadTreeSpatialIndex leaf;
        leaf.setBuildAdmission(ledger.function());
        leaf.build(shapes);
        EXPECT_EQ(ledger.requests, (std::vector<quint64>{240, 6 * 40 + 104}));
    }
    EXPECT_EQ(ledger.outstanding, 0u);
    EXPECT_EQ(ledger.liveLeases, 0);
}

TEST(QuadTreeSpatialIndex, RefusalsThrowTheirMessagesAndReleaseEverything)
{
    ShapeSet set = Testing::randomBoxes(300, 11);
    const struct {
        int refusedRequest;
        const char* message;
    } cases[] = {
        {0, "Quadtree input workspace admission denied."},
        {1, "Quadtree node admission denied."},
        {2, "Quadtree partition workspace admission denied."},
        {5, "Quadtree node admission denied."},
    };
    for (const auto& c : cases) {
        AdmissionLedger ledger;
        ledger.refuse = [&c](int request, quint64) { return request == c.refusedRequest; };
        QuadTreeSpatialIndex index(4);
        index.setBuildAdmission(ledger.function());
        try {
            index.build(set.pointers);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
            EXPECT_EQ(ledger.outstanding, 0u) << c.refusedRequest;
            EXPECT_EQ(ledger.liveLeases, 0);
        }
        EXPECT_FALSE(index.isBuilt());
        EXPECT_EQ(Access::root(index), nullptr);
    }
}

TEST(QuadTreeSpatialIndex, AdmissionRulesForConfigurationAndInsert)
{
    ShapeSet set = quadrantBoxes();
    AdmissionLedger ledger;
    QuadTreeSpatialIndex index;
    index.build(set.pointers);
    EXPECT_EQ(errorOf([&] { index.setBuildAdmission(ledger.function()); }),
              "Configure Quadtree admission before build.");
    EXPECT_NO_THROW(index.insert(set.pointers.at(0))); // still not admitted
    index.clear();
    index.setBuildAdmission(ledger.function());
    EXPECT_EQ(errorOf([&] { index.insert(set.pointers.at(0)); }),
              "Admitted Quadtree requires immutable build, not insert.");
    EXPECT_EQ(errorOf([&] { index.insert(nullptr); }), "Admitted Quadtree requires immutable build, not insert.");
    index.setBuildAdmission({});
    EXPECT_EQ(errorOf([&] { index.insert(nullptr); }), "QuadTreeSpatialIndex::insert shape cannot be null.");
    EXPECT_FALSE(index.isBuilt());
}

TEST(QuadTreeSpatialIndex, InsertPlacesDeepAndRebuildsForOutsideItems)
{
    ShapeSet set = quadrantBoxes();
    QuadTreeSpatialIndex index;
    for (GisShape* shape : set.pointers)
        index.insert(shape);
    EXPECT_TRUE(index.isBuilt());
    EXPECT_EQ(index.search(GisExtent(0, 0, 100, 100)).size(), 4);

    auto cursor = index.searchCursor(GisExtent(0, 0, 1000, 1000));
    index.insert(set.add(9, GisExtent(500, 500, 510, 510)));
    EXPECT_FALSE(cursor.readPage(10, 10).valid);
    EXPECT_EQ(cursor.retainedNodes(), 0u);
    EXPECT_EQ(Testing::sorted(index.search(GisExtent(-1, -1, 1000, 1000))), Testing::sorted(set.pointers));
}

TEST(QuadTreeSpatialIndex, InsertOfAnEmptyExtentChangesNothing)
{
    ShapeSet set = quadrantBoxes();
    QuadTreeSpatialIndex index;
    index.insert(set.add(8, GisExtent()));
    EXPECT_FALSE(index.isBuilt());
    index.build(set.pointers);
    auto cursor = index.searchCursor(GisExtent(0, 0, 100, 100));
    index.insert(set.pointers.back());
    const auto page = cursor.readPage(100, 100);
    EXPECT_TRUE(page.valid);
    EXPECT_EQ(page.shapeIds.size(), 4);
}

TEST(QuadTreeSpatialIndex, CursorVisitsItemsThenFourQuadrantSlots)
{
    ShapeSet set = quadrantBoxes();
    QuadTreeSpatialIndex index;
    index.build(set.pointers);
    auto cursor = index.searchCursor(GisExtent(0, 0, 100, 100));
    const auto page = cursor.readPage(1024, 65536);
    EXPECT_EQ(page.visitedEntries, 8u);
    EXPECT_TRUE(page.exhausted);
    EXPECT_EQ(page.shapeIds, (QList<int>{0, 1, 2, 3}));
}

TEST(QuadTreeSpatialIndex, SingleIdPagesFollowSearchOrder)
{
    ShapeSet set = Testing::randomBoxes(500, 3);
    QuadTreeSpatialIndex index(4);
    index.build(set.pointers);
    const GisExtent window(100, 100, 400, 400);
    const QList<int> expected = Testing::idsOf(index.search(window));
    ASSERT_GT(expected.size(), 20);
    auto cursor = index.searchCursor(window);
    QList<int> ids;
    for (;;) {
        const auto page = cursor.readPage(1, 65536);
        if (page.exhausted && page.shapeIds.isEmpty())
            break;
        ASSERT_EQ(page.shapeIds.size(), 1);
        ids.append(page.shapeIds);
    }
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(cursorIds(index, window, 3, 2), expected);
}


// Nodes of the tree, walked without recursion.
qsizetype nodeCount(const Access::Node& root)
{
    qsizetype count = 0;
    std::vector<const Access::Node*> pending{&root};
    while (!pending.empty()) {
        const Access::Node* node = pending.back();
        pending.pop_back();
        ++count;
        for (const auto& child : node->children) {
            if (child)
                pending.push_back(child.get());
        }
    }
    return count;
}

TEST(QuadTreeSpatialIndex, CopiesOfOnePointGoDownAsOneList)
{
    // Zero-size boxes fit a quadrant at every level until the cell is too
    // small; the list now goes down whole instead of being copied per level.
    constexpr int count = 50000;
    ShapeSet set;
    for (int i = 0; i < count; ++i)
        set.add(i, GisExtent(3, 4, 3, 4));
    AdmissionLedger ledger;
    QuadTreeSpatialIndex index;
    index.setBuildAdmission(ledger.function());
    index.build(set.pointers);

    // The tree is a chain of empty cells down to the one holding every copy.
    const Access::Node* node = Access::root(index);
    int depth = 0;
    while (childCount(*node) != 0) {
        ASSERT_TRUE(node->items.isEmpty());
        ASSERT_EQ(childCount(*node), 1);
        for (const auto& child : node->children) {
            if (child)
                node = child.get();
        }
        ++depth;
    }
    EXPECT_LE(depth, 16);
    ASSERT_EQ(node->items.size(), count);
    EXPECT_EQ(node->items.first().shape()->id(), 0);
    EXPECT_EQ(node->items.last().shape()->id(), count - 1);
    // Granted at once: the input and the leaf's list, not one list per level.
    EXPECT_LE(ledger.peak, 2 * quint64(count) * 40 + quint64(depth + 1) * 104);

    const QList<int> found = Testing::idsOf(index.search(GisExtent(2, 3, 4, 5)));
    ASSERT_EQ(found.size(), count);
    EXPECT_EQ(found.first(), 0);
    EXPECT_EQ(found.last(), count - 1);
    EXPECT_EQ(cursorIds(index, GisExtent(3, 4, 3, 4), 1024, 65536), found);
}

TEST(QuadTreeSpatialIndex, CopiesAmongOtherBoxesMatchBruteForce)
{
    ShapeSet set = Testing::randomBoxes(3000, 41);
    for (int i = 0; i < 6000; ++i)
        set.add(3000 + i, i % 2 ? GisExtent(500, 500, 500, 500) : GisExtent(100, 100, 101, 101));
    std::vector<GisExtent> windows = Testing::randomWindows(150, 6);
    windows.emplace_back(500, 500, 500, 500);
    windows.emplace_back(100.5, 100.5, 100.5, 100.5);
    windows.emplace_back(-1, -1, 1001, 1001);
    for (int perNode : {1, 8, 64}) {
        QuadTreeSpatialIndex randomOnly(perNode);
        randomOnly.build(set.pointers.mid(0, 3000));
        QuadTreeSpatialIndex index(perNode);
        index.build(set.pointers);
        // The copies add at most the cells along their two paths (four per level).
        EXPECT_LE(nodeCount(*Access::root(index)), nodeCount(*Access::root(randomOnly)) + 2 * 4 * 17) << perNode;
        for (const GisExtent& window : windows) {
            const QList<GisShape*> found = index.search(window);
            QList<GisShape*> expected;
            for (GisShape* shape : set.pointers) {
                if (shape->extent().intersects(window))
                    expected.append(shape);
            }
            EXPECT_EQ(Testing::sorted(found), Testing::sorted(expected));
            EXPECT_EQ(cursorIds(index, window, 1024, 65536), Testing::idsOf(found));
        }
    }
}

} // namespace
} // namespace Vantrel::Core::Spatial::QuadTree
