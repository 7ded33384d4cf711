#include "core/spatial/index/RTreeSpatialIndex.h"

#include "support/core/spatial/index/SpatialIndexTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Vantrel::Core::Spatial::RTree {

struct RTreeSpatialIndexTestAccess {
    static const RTreeNode* root(const RTreeSpatialIndex& index) { return index.m_root.get(); }
    static int maxItemsPerNode(const RTreeSpatialIndex& index) { return index.m_maxItemsPerNode; }
    static RTreeBuildStrategy strategy(const RTreeSpatialIndex& index) { return index.m_buildStrategy; }
    static unsigned normalizeCoordinate(double value, double min, double max)
    {
        return RTreeSpatialIndex::normalizeCoordinate(value, min, max);
    }
    static quint64 hilbertIndex(unsigned x, unsigned y, int order)
    {
        return RTreeSpatialIndex::hilbertIndex(x, y, order);
    }
    static quint64 hilbertIndex16(unsigned x, unsigned y) { return RTreeSpatialIndex::hilbertIndex16(x, y); }
    static RTreeNode& chooseBestChild(RTreeNode& node, const Shapes::GisExtent& box)
    {
        return RTreeSpatialIndex::chooseBestChild(node, box);
    }
};

namespace {

using Access = RTreeSpatialIndexTestAccess;
using Shapes::GisExtent;
using Shapes::GisShape;
using Testing::AdmissionLedger;
using Testing::ShapeSet;
using Testing::errorOf;

QList<int> leafIds(const RTreeNode& leaf)
{
    QList<int> ids;
    for (const SpatialIndexItem& item : leaf.items())
        ids.append(item.shape()->id());
    return ids;
}

RTreeNode leafWithExtent(const GisExtent& extent)
{
    RTreeNode node;
    node.setExtent(extent);
    return node;
}

// Levels (a lone leaf is 1) and node count, walked without recursion.
struct TreeSize {
    int depth = 0;
    qsizetype nodes = 0;
};

TreeSize sizeOf(const RTreeNode& root)
{
    TreeSize size;
    std::vector<std::pair<const RTreeNode*, int>> pending{{&root, 1}};
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        ++size.nodes;
        size.depth = std::max(size.depth, level);
        for (const RTreeNode& child : node->children())
            pending.emplace_back(&child, level + 1);
    }
    return size;
}

// Every shape of `shapes` whose box meets `window`, in list order.
QList<GisShape*> bruteForce(const QList<GisShape*>& shapes, const GisExtent& window)
{
    QList<GisShape*> hits;
    for (GisShape* shape : shapes) {
        if (shape->extent().intersects(window))
            hits.append(shape);
    }
    return hits;
}

TEST(RTreeSpatialIndex, ConstructorNeedsFourItemsPerNode)
{
    EXPECT_EQ(errorOf([] { RTreeSpatialIndex(3); }), "RTreeSpatialIndex maxItemsPerNode must be at least 4.");
    EXPECT_THROW(RTreeSpatialIndex(3), std::out_of_range);
    EXPECT_NO_THROW(RTreeSpatialIndex(4));
    const RTreeSpatialIndex index;
    EXPECT_EQ(Access::maxItemsPerNode(index), 64);
    EXPECT_EQ(Access::strategy(index), RTreeBuildStrategy::SortAxis);
    EXPECT_FALSE(index.isBuilt());
    EXPECT_EQ(Access::root(index), nullptr);
}

TEST(RTreeSpatialIndex, BuildOverNothingGivesAnEmptyLeafRoot)
{
    RTreeSpatialIndex index;
    index.build({});
    EXPECT_TRUE(index.isBuilt());
    ASSERT_NE(Access::root(index), nullptr);
    EXPECT_TRUE(Access::root(index)->isLeaf());
    EXPECT_TRUE(Access::root(index)->items().isEmpty());
    EXPECT_TRUE(Access::root(index)->extent().isEmpty());
    QList<GisShape*> out;
    EXPECT_EQ(index.search(GisExtent(-1, -1, 1, 1), out), 0);
    auto cursor = index.searchCursor(GisExtent(-1, -1, 1, 1));
    const auto page = cursor.readPage(10, 10);
    EXPECT_TRUE(page.exhausted);
    EXPECT_TRUE(page.valid);
    AdmissionLedger ledger;
    EXPECT_EQ(errorOf([&] { index.setBuildAdmission(ledger.function()); }),
              "Configure R-tree admission before build/load.");
}

TEST(RTreeSpatialIndex, MItemsMakeOneLeafAndOneMoreMakesTwoLeaves)
{
    ShapeSet set = Testing::randomBoxes(5, 1);
    RTreeSpatialIndex index(4);
    set.pointers.removeLast();
    index.build(set.pointers);
    EXPECT_TRUE(Access::root(index)->isLeaf());
    EXPECT_EQ(Access::root(index)->items().size(), 4);

    set.pointers.append(set.owned.back().get());
    index.build(set.pointers);
    const RTreeNode* root = Access::root(index);
    ASSERT_EQ(root->children().size(), 2);
    EXPECT_EQ(root->children().at(0).items().size(), 4);
    EXPECT_EQ(root->children().at(1).items().size(), 1);
    EXPECT_EQ(root->childXMin().size(), 2);
    GisExtent all;
    for (const GisShape* shape : set.pointers)
        all = all.expand(shape->extent());
    EXPECT_EQ(root->extent().xMin(), all.xMin());
    EXPECT_EQ(root->extent().yMax(), all.yMax());
}

TEST(RTreeSpatialIndex, SortAxisGroupsAlongTheLongerSide)
{
    const struct {
        double dx;
        double dy;
        bool byX;
    } cases[] = {{10, 1, true}, {1, 10, false}, {1, 1, true}};
    for (const auto& c : cases) {
        // Eight small boxes on a diagonal, given in a shuffled order; along the
        // other axis the order is reversed so the two sortings differ.
        ShapeSet set;
        const int order[] = {5, 2, 7, 0, 3, 6, 1, 4};
        for (int k : order) {
            const double along = k * (c.byX ? c.dx : c.dy);
            const double across = (7 - k) * 0.1;
            const double x = c.byX ? along : across;
            const double y = c.byX ? across : along;
            set.add(k, GisExtent(x, y, x + 0.5, y + 0.5));
        }
        if (c.dx == c.dy) {
            // A square union (0, 0, 7.5, 7.5).
            set = ShapeSet();
            for (int k : order)
                set.add(k, GisExtent(k, 7 - k, k + 0.5, 7.5 - k));
        }
        RTreeSpatialIndex index(4);
        index.build(set.pointers);
        const RTreeNode* root = Access::root(index);
        ASSERT_EQ(root->children().size(), 2);
        QList<int> first = leafIds(root->children().at(0));
        std::sort(first.begin(), first.end());
        EXPECT_EQ(first, (QList<int>{0, 1, 2, 3})) << c.dx << " " << c.dy;
    }
}

TEST(RTreeSpatialIndex, UnknownStrategyBuildsLikeSortAxis)
{
    ShapeSet set = Testing::randomBoxes(300, 5);
    RTreeSpatialIndex sortAxis(8);
    RTreeSpatialIndex unknown(8, static_cast<RTreeBuildStrategy>(7));
    sortAxis.build(set.pointers);
    unknown.build(set.pointers);
    const RTreeNode* a = Access::root(sortAxis);
    const RTreeNode* b = Access::root(unknown);
    ASSERT_EQ(a->children().size(), b->children().size());
    for (qsizetype i = 0; i < a->children().size(); ++i) {
        QList<int> x = leafIds(a->children().at(i));
        QList<int> y = leafIds(b->children().at(i));
        std::sort(x.begin(), x.end());
        std::sort(y.begin(), y.end());
        EXPECT_EQ(x, y);
    }
}

TEST(RTreeSpatialIndex, HilbertGroupsFollowTheCurve)
{
    // Four clusters in the quadrants; the order-1 curve visits them as
    // (0,0), (0,1), (1,1), (1,0).
    ShapeSet set;
    const double corners[4][2] = {{90, 0}, {90, 90}, {0, 90}, {0, 0}};
    int id = 0;
    for (const auto& corner : corners) {
        for (int k = 0; k < 4; ++k)
            set.add(id++, GisExtent(corner[0] + k, corner[1] + k, corner[0] + k + 1, corner[1] + k + 1));
    }
    RTreeSpatialIndex index(4, RTreeBuildStrategy::Hilbert);
    index.build(set.pointers);
    const RTreeNode* root = Access::root(index);
    ASSERT_EQ(root->children().size(), 4);
    const int expectedCluster[] = {3, 2, 1, 0};
    for (int g = 0; g < 4; ++g) {
        for (int itemId : leafIds(root->children().at(g)))
            EXPECT_EQ(itemId / 4, expectedCluster[g]) << "group " << g;
    }
}

TEST(RTreeSpatialIndex, NormalizeCoordinateRoundsHalvesAwayAndClamps)
{
    EXPECT_EQ(Access::normalizeCoordinate(5, 0, 10), 32768u);
    EXPECT_EQ(Access::normalizeCoordinate(-1, 0, 10), 0u);
    EXPECT_EQ(Access::normalizeCoordinate(11, 0, 10), 65535u);
    EXPECT_EQ(Access::normalizeCoordinate(3, 2, 2), 0u);
    EXPECT_EQ(Access::normalizeCoordinate(10, 0, 10), 65535u);
    EXPECT_EQ(Access::normalizeCoordinate(std::nan(""), 0, 10), 0u);
}

TEST(RTreeSpatialIndex, HilbertIndexIsTheClassicMapping)
{
    EXPECT_EQ(Access::hilbertIndex(5, 9, 0), 0u);
    EXPECT_EQ(Access::hilbertIndex(0, 0, 1), 0u);
    EXPECT_EQ(Access::hilbertIndex(0, 1, 1), 1u);
    EXPECT_EQ(Access::hilbertIndex(1, 1, 1), 2u);
    EXPECT_EQ(Access::hilbertIndex(1, 0, 1), 3u);
    // Order 2 walks the 4x4 grid cell by cell.
    const unsigned path[16][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {1, 2},
                                  {2, 2}, {2, 3}, {3, 3}, {3, 2}, {3, 1}, {2, 1}, {2, 0}, {3, 0}};
    for (unsigned d = 0; d < 16; ++d)
        EXPECT_EQ(Access::hilbertIndex(path[d][0], path[d][1], 2), d);
    EXPECT_EQ(Access::hilbertIndex(65535, 0, 16), (quint64(1) << 32) - 1);
}

TEST(RTreeSpatialIndex, TableDrivenHilbertIndexMatchesTheBitLoop)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<unsigned> coordinate(0, 65535);
    for (int i = 0; i < 200000; ++i) {
        const unsigned x = coordinate(random);
        const unsigned y = coordinate(random);
        ASSERT_EQ(Access::hilbertIndex16(x, y), Access::hilbertIndex(x, y, 16)) << x << " " << y;
    }
    for (unsigned x : {0u, 1u, 32767u, 32768u, 65534u, 65535u}) {
        for (unsigned y : {0u, 1u, 32767u, 32768u, 65534u, 65535u})
            EXPECT_EQ(Access::hilbertIndex16(x, y), Access::hilbertIndex(x, y, 16));
    }
}

TEST(RTreeSpatialIndex, ChooseBestChildPrefersLeastGrowthThenSmallerAreaThenFirst)
{
    RTreeNode node;
    node.setChildren({leafWithExtent(GisExtent(0, 0, 10, 10)), leafWithExtent(GisExtent(0, 0, 4, 4))}, {});
    EXPECT_EQ(&Access::chooseBestChild(node, GisExtent(1, 1, 2, 2)), &node.children()[1]);
    EXPECT_EQ(&Access::chooseBestChild(node, GisExtent(8, 8, 9, 9)), &node.children()[0]);

    RTreeNode twins;
    twins.setChildren({leafWithExtent(GisExtent(0, 0, 4, 4)), leafWithExtent(GisExtent(0, 0, 4, 4))}, {});
    EXPECT_EQ(&Access::chooseBestChild(twins, GisExtent(5, 5, 6, 6)), &twins.children()[0]);
}

TEST(RTreeSpatialIndex, InsertingMPlusOneItemsSplitsTheRootLeaf)
{
    ShapeSet set = Testing::randomBoxes(5, 9);
    RTreeSpatialIndex index(4);
    for (GisShape* shape : set.pointers)
        index.insert(shape);
    EXPECT_TRUE(index.isBuilt());
    const RTreeNode* root = Access::root(index);
    ASSERT_EQ(root->children().size(), 2);
    EXPECT_EQ(root->children().at(0).items().size() + root->children().at(1).items().size(), 5);
    EXPECT_TRUE(root->items().isEmpty());
    EXPECT_EQ(Testing::sorted(index.search(GisExtent(-1, -1, 2000, 2000))), Testing::sorted(set.pointers));
}

TEST(RTreeSpatialIndex, InsertStoresEmptyExtentsThatNothingFinds)
{
    ShapeSet set;
    RTreeSpatialIndex index(4);
    index.insert(set.add(1, GisExtent()));
    EXPECT_TRUE(index.isBuilt());
    for (int i = 0; i < 6; ++i)
        index.insert(set.add(10 + i, GisExtent(i, i, i + 1, i + 1)));
    const GisExtent everything(-1e300, -1e300, 1e300, 1e300);
    QList<int> found = Testing::idsOf(index.search(everything));
    EXPECT_EQ(found.size(), 6);
    EXPECT_FALSE(found.contains(1));
    EXPECT_FALSE(index.searchShapeIds(everything).contains(1));
}

TEST(RTreeSpatialIndex, InsertRulesAndMessages)
{
    AdmissionLedger ledger;
    RTreeSpatialIndex index;
    EXPECT_EQ(errorOf([&] { index.insert(nullptr); }), "RTreeSpatialIndex::insert shape cannot be null.");
    EXPECT_FALSE(index.isBuilt());
    index.setBuildAdmission(ledger.function());
    ShapeSet set = Testing::randomBoxes(1, 2);
    EXPECT_EQ(errorOf([&] { index.insert(set.pointers.at(0)); }),
              "Admitted R-tree requires immutable build/load, not insert.");
    EXPECT_TRUE(ledger.requests.empty());
}

TEST(RTreeSpatialIndex, AdmittedBuildAsksTheDocumentedBytesInOrder)
{
    ShapeSet set = Testing::randomBoxes(6, 4);
    QList<GisShape*> seven = set.pointers;
    seven.insert(2, nullptr);
    QList<GisShape*> three = set.pointers.mid(0, 3);
    const struct {
        QList<GisShape*> shapes;
        std::vector<quint64> requests;
    } cases[] = {
        {{}, {288}},
        {{nullptr, nullptr}, {80, 288}},
        {three, {120, 3 * 32 + 3 * 40 + 288}},
        // input 7 x 40; workspace 2 x 312 + (7 + 6) x 40; leaves of 4 and 2; root of 2 children.
        {seven, {280, 1144, 4 * 72 + 288, 2 * 72 + 288, 2 * 320 + 288}},
    };
    for (const auto& c : cases) {
        AdmissionLedger ledger;
        {
            RTreeSpatialIndex index(4);
            index.setBuildAdmission(ledger.function());
            index.build(c.shapes);
            EXPECT_EQ(ledger.requests, c.requests);
        }
        EXPECT_EQ(ledger.outstanding, 0u);
    }
}

TEST(RTreeSpatialIndex, RefusedBuildsThrowAndReleaseEverything)
{
    ShapeSet set = Testing::randomBoxes(200, 8);
    const struct {
        QList<GisShape*> shapes;
        std::function<bool(int, quint64)> refuse;
        const char* message;
    } cases[] = {
        {set.pointers, [](int request, quint64) { return request == 0; }, "R-tree workspace admission denied."},
        {set.pointers, [](int request, quint64) { return request == 1; }, "R-tree workspace admission denied."},
        {set.pointers, [](int request, quint64) { return request == 5; }, "R-tree node admission denied."},
        {set.pointers, [](int request, quint64) { return request == 4; }, "R-tree node admission denied."},
        {{}, [](int, quint64 bytes) { return bytes == 288; }, "R-tree node admission denied."},
    };
    for (const auto& c : cases) {
        AdmissionLedger ledger;
        ledger.refuse = c.refuse;
        RTreeSpatialIndex index(4);
        index.setBuildAdmission(ledger.function());
        EXPECT_EQ(errorOf([&] { index.build(c.shapes); }), c.message);
        EXPECT_EQ(ledger.outstanding, 0u);
        EXPECT_EQ(ledger.liveLeases, 0);
        EXPECT_FALSE(index.isBuilt());
        EXPECT_EQ(Access::root(index), nullptr);
        // Still unbuilt, so admission may be changed.
        EXPECT_NO_THROW(index.setBuildAdmission({}));
    }
}

TEST(RTreeSpatialIndex, ClearKeepsAdmissionAndReleasesTheTree)
{
    ShapeSet set = Testing::randomBoxes(1000, 12);
    AdmissionLedger ledger;
    RTreeSpatialIndex index;
    index.setBuildAdmission(ledger.function());
    index.build(set.pointers);
    EXPECT_GT(ledger.outstanding, 0u);
    index.clear();
    EXPECT_EQ(ledger.outstanding, 0u);
    EXPECT_FALSE(index.isBuilt());
    const auto asked = ledger.requests.size();
    index.build(set.pointers);
    EXPECT_GT(ledger.requests.size(), asked);
}

TEST(RTreeSpatialIndex, TouchingBoxesAreFound)
{
    ShapeSet set;
    set.add(1, GisExtent(0, 0, 1, 1));
    set.add(2, GisExtent(2, 0, 3, 1));
    RTreeSpatialIndex index(4);
    index.build(set.pointers);
    EXPECT_EQ(Testing::idsOf(index.search(GisExtent(1, 1, 2, 2))), (QList<int>{1, 2}));
    EXPECT_EQ(index.searchShapeIds(GisExtent(1, 1, 2, 2)), (QList<int>{1, 2}));
    EXPECT_TRUE(index.search(GisExtent()).isEmpty());
    EXPECT_TRUE(index.searchShapeIds(GisExtent()).isEmpty());
}

TEST(RTreeSpatialIndex, SearchShapeIdsReturnsEveryHitInSearchOrder)
{
    ShapeSet set = Testing::randomBoxes(5000, 21, 1.0);
    RTreeSpatialIndex index;
    index.build(set.pointers);
    const GisExtent everything(-1, -1, 1002, 1002);
    QList<int> ids{-5};
    EXPECT_EQ(index.searchShapeIds(everything, ids), 5000);
    EXPECT_EQ(ids.mid(1), Testing::idsOf(index.search(everything)));
}

TEST(RTreeSpatialIndex, MovingTransfersTreeTokenAndAdmission)
{
    ShapeSet set = Testing::randomBoxes(100, 6);
    AdmissionLedger ledger;
    RTreeSpatialIndex index(8);
    index.setBuildAdmission(ledger.function());
    index.build(set.pointers);
    auto cursor = index.searchCursor(GisExtent(0, 0, 1000, 1000));

    RTreeSpatialIndex moved(std::move(index));
    EXPECT_FALSE(index.isBuilt());
    EXPECT_EQ(Access::root(index), nullptr);
    EXPECT_TRUE(moved.isBuilt());
    EXPECT_TRUE(cursor.readPage(1, 1).valid);
    EXPECT_EQ(errorOf([&] { moved.insert(set.pointers.at(0)); }),
              "Admitted R-tree requires immutable build/load, not insert.");

    RTreeSpatialIndex assigned;
    assigned = std::move(moved);
    EXPECT_EQ(Access::maxItemsPerNode(assigned), 8);
    EXPECT_EQ(assigned.search(GisExtent(0, 0, 1000, 1000)).size(), 100);
    EXPECT_TRUE(cursor.readPage(1, 1).valid);
    EXPECT_FALSE(moved.isBuilt());
}


TEST(RTreeSpatialIndex, CopiesOfOneBoxStayInOneLeafInArrivalOrder)
{
    // A full leaf of one box cannot be split apart; each copy once made the
    // tree one level deeper. Empty boxes count as one box too.
    const GisExtent boxes[] = {GisExtent(5, 5, 6, 6), GisExtent(7, 7, 7, 7), GisExtent()};
    for (const GisExtent& box : boxes) {
        for (int perNode : {4, 64}) {
            ShapeSet set;
            RTreeSpatialIndex index(perNode);
            for (int i = 0; i < 20000; ++i)
                index.insert(set.add(i, box));
            const RTreeNode* root = Access::root(index);
            ASSERT_TRUE(root->isLeaf());
            EXPECT_EQ(root->items().size(), 20000);
            EXPECT_EQ(root->itemXMax().size(), 20000);
            const QList<int> found = Testing::idsOf(index.search(GisExtent(0, 0, 10, 10)));
            if (box.isEmpty()) {
                EXPECT_TRUE(found.isEmpty());
                continue;
            }
            ASSERT_EQ(found.size(), 20000);
            for (int i = 0; i < 20000; ++i)
                ASSERT_EQ(found.at(i), i);
            EXPECT_EQ(index.searchShapeIds(GisExtent(0, 0, 10, 10)), found);
            EXPECT_TRUE(index.search(GisExtent(8, 8, 9, 9)).isEmpty());
        }
    }
}

TEST(RTreeSpatialIndex, AFullLeafOfCopiesStillSplitsForAnotherBox)
{
    ShapeSet set;
    RTreeSpatialIndex index(4);
    for (int i = 0; i < 6; ++i)
        index.insert(set.add(i, GisExtent(1, 1, 2, 2)));
    ASSERT_TRUE(Access::root(index)->isLeaf());
    index.insert(set.add(6, GisExtent(1, 1, 2, 3)));
    const RTreeNode* root = Access::root(index);
    ASSERT_FALSE(root->isLeaf());
    EXPECT_EQ(root->children().size(), 2);
    EXPECT_EQ(leafIds(root->children().at(0)).size() + leafIds(root->children().at(1)).size(), 7);

    // A full leaf of mixed boxes takes a copy of one of them; the next other box splits it.
    ShapeSet mixed;
    RTreeSpatialIndex grown(4);
    for (int i = 0; i < 4; ++i)
        grown.insert(mixed.add(i, GisExtent(i, 0, i + 1, 1)));
    grown.insert(mixed.add(4, GisExtent(1, 0, 2, 1)));
    EXPECT_EQ(leafIds(*Access::root(grown)), (QList<int>{0, 1, 2, 3, 4}));
    grown.insert(mixed.add(5, GisExtent(4, 0, 5, 1)));
    ASSERT_EQ(Access::root(grown)->children().size(), 2);
    EXPECT_EQ(leafIds(Access::root(grown)->children().at(0)), (QList<int>{0, 1, 4, 2}));
    EXPECT_EQ(leafIds(Access::root(grown)->children().at(1)), (QList<int>{3, 5}));
}

TEST(RTreeSpatialIndex, FurtherCopiesOfIndexedBoxesAddNoLevels)
{
    // Random boxes interleaved with copies of a few boxes: one among the
    // random ones, a zero-size one, a wide one over many random ones and an
    // empty one. Once a box is indexed, more copies of it must not deepen the
    // tree (each once added a level) and every search still finds exactly
    // the boxes that meet its window.
    ShapeSet set = Testing::randomBoxes(3000, 31);
    const GisExtent copies[] = {GisExtent(400, 400, 410, 410), GisExtent(600, 600, 600, 600),
                                GisExtent(-50, 450, 1050, 550), GisExtent()};
    for (int i = 0; i < 2000; ++i)
        set.add(3000 + i, copies[i % 4]);
    QList<GisShape*> order = set.pointers;
    std::shuffle(order.begin(), order.end(), std::mt19937_64(77));
    for (int i = 0; i < 20000; ++i)
        order.append(set.add(5000 + i, copies[i % 4]));

    std::vector<GisExtent> windows = Testing::randomWindows(100, 5);
    for (const GisExtent& copy : copies)
        windows.push_back(copy);
    windows.emplace_back(-1e300, -1e300, 1e300, 1e300);
    for (int perNode : {4, 16, 64}) {
        RTreeSpatialIndex index(perNode);
        for (qsizetype i = 0; i < 5000; ++i)
            index.insert(order.at(i));
        const TreeSize before = sizeOf(*Access::root(index));
        for (qsizetype i = 5000; i < order.size(); ++i)
            index.insert(order.at(i));
        const TreeSize after = sizeOf(*Access::root(index));
        EXPECT_LE(after.depth, before.depth + 2) << perNode;
        EXPECT_LE(after.nodes, before.nodes + 8) << perNode;
        for (const GisExtent& window : windows) {
            const QList<GisShape*> found = index.search(window);
            EXPECT_EQ(Testing::sorted(found), Testing::sorted(bruteForce(order, window)));
            // As vectors: comparing two empty QLists trips UBSan inside Qt.
            const QList<int> ids = index.searchShapeIds(window);
            const QList<int> expected = Testing::idsOf(found);
            EXPECT_EQ(std::vector<int>(ids.cbegin(), ids.cend()), std::vector<int>(expected.cbegin(), expected.cend()));
        }
    }
}

} // namespace
} // namespace Vantrel::Core::Spatial::RTree
