#include "viewer/draw/LabelCollisionIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <utility>
#include <vector>
#include "tests/support/TestNumbers.h"

namespace Vantrel::Viewer::Labeling {

// Reads the tree shape, which the public interface does not show.
struct LabelCollisionIndexTestAccess {
    using Node = LabelCollisionIndex::Node;

    static const Node* root(const LabelCollisionIndex& index) { return index.m_root.get(); }

    static int depth(const Node& node)
    {
        int deepest = 0;
        for (const auto& child : node.children)
            deepest = std::max(deepest, 1 + depth(*child));
        return deepest;
    }

    static QList<int> ids(const Node& node)
    {
        QList<int> ids;
        for (const auto& entry : node.entries)
            ids.append(entry.id);
        return ids;
    }
};

} // namespace Vantrel::Viewer::Labeling

using Vantrel::Viewer::Labeling::LabelCollisionIndex;
using LabelCollisionIndexAccess = Vantrel::Viewer::Labeling::LabelCollisionIndexTestAccess;

using Vantrel::Testing::Inf;
using Vantrel::Testing::NaN;

namespace {

QList<int> bruteForce(const std::vector<QRectF>& rects, const QRectF& query)
{
    QList<int> ids;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        if (rects[i].intersects(query))
            ids.append(static_cast<int>(i));
    }
    return ids;
}

QList<int> sorted(QList<int> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

TEST(LabelCollisionIndex, EmptyIndex)
{
    LabelCollisionIndex index;
    EXPECT_TRUE(index.isEmpty());
    EXPECT_EQ(index.size(), 0);
    EXPECT_TRUE(index.search(QRectF(0, 0, 10, 10)).isEmpty());
    EXPECT_FALSE(index.intersects(QRectF(0, 0, 10, 10)));
    index.clear();
    EXPECT_TRUE(index.isEmpty());
    EXPECT_EQ(LabelCollisionIndexAccess::root(index), nullptr);
}

TEST(LabelCollisionIndex, UnusableRectanglesAreIgnored)
{
    LabelCollisionIndex index;
    index.insert(QRectF(0, 0, 10, 10), 1);
    const QRectF unusable[] = {
        QRectF(), QRectF(0, 0, 0, 10), QRectF(0, 0, 10, 0), QRectF(10, 0, -10, 10),
        QRectF(0, 10, 10, -10), QRectF(Inf, 0, 10, 10), QRectF(0, 0, NaN, 10),
        QRectF(0, -Inf, 10, Inf), QRectF(1e308, 0, 20, 10),
    };
    for (const QRectF& rect : unusable) {
        index.insert(rect, 2);
        EXPECT_EQ(index.size(), 1);
        EXPECT_TRUE(index.search(rect).isEmpty()) << rect.x() << " " << rect.width();
        EXPECT_FALSE(index.intersects(rect));
    }
    ASSERT_NE(LabelCollisionIndexAccess::root(index), nullptr);
    EXPECT_EQ(LabelCollisionIndexAccess::ids(*LabelCollisionIndexAccess::root(index)), QList<int>({1}));
    EXPECT_EQ(LabelCollisionIndexAccess::root(index)->bounds, QRectF(0, 0, 10, 10));
}

TEST(LabelCollisionIndex, OverlapNeedsPositiveArea)
{
    LabelCollisionIndex index;
    index.insert(QRectF(0, 0, 10, 10), 7);
    const struct {
        const char* name;
        QRectF query;
        bool hit;
    } cases[] = {
        {"shares right edge", QRectF(10, 0, 10, 10), false},
        {"shares bottom edge", QRectF(0, 10, 10, 10), false},
        {"shares left edge", QRectF(-5, 2, 5, 5), false},
        {"touches a corner", QRectF(10, 10, 5, 5), false},
        {"overlaps slightly", QRectF(9.999, 0, 10, 10), true},
        {"inside", QRectF(2, 2, 1, 1), true},
        {"contains", QRectF(-1, -1, 20, 20), true},
        {"far away", QRectF(100, 100, 1, 1), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(index.intersects(c.query), c.hit) << c.name;
        EXPECT_EQ(index.search(c.query), c.hit ? QList<int>({7}) : QList<int>()) << c.name;
    }
}

TEST(LabelCollisionIndex, SameIdTwiceIsFoundTwice)
{
    LabelCollisionIndex index;
    index.insert(QRectF(0, 0, 10, 10), 3);
    index.insert(QRectF(5, 5, 10, 10), 3);
    EXPECT_EQ(index.size(), 2);
    EXPECT_EQ(index.search(QRectF(6, 6, 1, 1)), QList<int>({3, 3}));
}

TEST(LabelCollisionIndex, SeventeenthInsertSplitsAlongTheLongerAxis)
{
    // Boxes inserted in reverse order of their position on each layout so that
    // the split has to sort them.
    const struct {
        const char* name;
        QRectF (*box)(int);
        QList<int> firstChild;
    } layouts[] = {
        {"wide row", [](int i) { return QRectF((16 - i) * 10.0, 0, 10, 10); },
            {16, 15, 14, 13, 12, 11, 10, 9}},
        {"tall column", [](int i) { return QRectF(0, (16 - i) * 10.0, 10, 10); },
            {16, 15, 14, 13, 12, 11, 10, 9}},
        // Square bounds: x wins the tie, though y would sort the other way.
        {"anti-diagonal", [](int i) { return QRectF((16 - i) * 10.0, i * 10.0, 10, 10); },
            {16, 15, 14, 13, 12, 11, 10, 9}},
        // Equal centres keep their insertion order.
        {"one spot", [](int) { return QRectF(5, 5, 10, 10); }, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& layout : layouts) {
        LabelCollisionIndex index;
        for (int i = 0; i < 16; ++i)
            index.insert(layout.box(i), i);
        const auto* root = LabelCollisionIndexAccess::root(index);
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(root->children.empty()) << layout.name;
        EXPECT_EQ(root->entries.size(), 16) << layout.name;

        index.insert(layout.box(16), 16);
        ASSERT_EQ(root->children.size(), 2u) << layout.name;
        EXPECT_TRUE(root->entries.isEmpty()) << layout.name;
        const auto& first = *root->children[0];
        const auto& second = *root->children[1];
        EXPECT_EQ(first.entries.size(), 8) << layout.name;
        EXPECT_EQ(second.entries.size(), 9) << layout.name;
        EXPECT_EQ(LabelCollisionIndexAccess::ids(first), layout.firstChild) << layout.name;
        EXPECT_EQ(root->bounds, first.bounds.united(second.bounds)) << layout.name;
        EXPECT_EQ(index.size(), 17);
    }
}

TEST(LabelCollisionIndex, OneSpotDeepensToTheDepthLimit)
{
    LabelCollisionIndex index;
    std::vector<QRectF> rects;
    for (int i = 0; i < 10000; ++i) {
        rects.emplace_back(100, 100, 10, 10);
        index.insert(rects.back(), i);
    }
    EXPECT_EQ(index.size(), 10000);
    EXPECT_EQ(LabelCollisionIndexAccess::depth(*LabelCollisionIndexAccess::root(index)), 16);
    for (const QRectF& query : {QRectF(104, 104, 1, 1), QRectF(0, 0, 101, 101), QRectF(110, 100, 5, 5)})
        EXPECT_EQ(sorted(index.search(query)), bruteForce(rects, query));
}

TEST(LabelCollisionIndex, RandomBoxesMatchBruteForce)
{
    std::mt19937 random(48);
    std::uniform_real_distribution<double> position(0.0, 4000.0);
    std::uniform_real_distribution<double> size(0.5, 60.0);
    std::vector<QRectF> rects;
    LabelCollisionIndex index;
    for (int i = 0; i < 20000; ++i) {
        rects.emplace_back(position(random), position(random), size(random), size(random));
        index.insert(rects.back(), i);
    }
    EXPECT_EQ(index.size(), 20000);
    EXPECT_LE(LabelCollisionIndexAccess::depth(*LabelCollisionIndexAccess::root(index)), 16);
    std::uniform_real_distribution<double> querySize(0.1, 300.0);
    for (int q = 0; q < 400; ++q) {
        const QRectF query(position(random), position(random), querySize(random), querySize(random));
        const QList<int> expected = bruteForce(rects, query);
        EXPECT_EQ(sorted(index.search(query)), expected);
        EXPECT_EQ(index.intersects(query), !expected.isEmpty());
    }
    // A query given with negative sizes is not valid and finds nothing.
    EXPECT_TRUE(index.search(QRectF(4000, 4000, -4000, -4000)).isEmpty());
}

TEST(LabelCollisionIndex, BoxesWhoseUnionOverflowsStaySearchable)
{
    // Each box is usable, but unions and areas overflow to infinity, so the
    // enlargements turn NaN; the tree must stay correct (and UBSan quiet).
    std::vector<QRectF> rects;
    LabelCollisionIndex index;
    for (int i = 0; i < 200; ++i) {
        const double side = (i % 2 == 0) ? -1.7e308 : 1.6e308;
        rects.emplace_back(i % 3 == 0 ? QRectF(side, i * 10.0, 1e300, 1e300)
                                      : QRectF(i * 3.0, i * 3.0, 5, 5));
        index.insert(rects.back(), i);
    }
    EXPECT_EQ(index.size(), 200);
    for (const QRectF& query : {QRectF(0, 0, 100, 100), QRectF(-1.7e308, 0, 1e300, 1e300),
             QRectF(-1e308, -1e308, 1.5e308, 1.5e308)}) {
        EXPECT_EQ(sorted(index.search(query)), bruteForce(rects, query));
    }
}

TEST(LabelCollisionIndex, ClearAndMove)
{
    LabelCollisionIndex index;
    for (int i = 0; i < 40; ++i)
        index.insert(QRectF(i * 10.0, 0, 10, 10), i);
    LabelCollisionIndex moved(std::move(index));
    EXPECT_EQ(moved.size(), 40);
    EXPECT_EQ(moved.search(QRectF(55, 5, 1, 1)), QList<int>({5}));
    EXPECT_TRUE(index.isEmpty()); // NOLINT(bugprone-use-after-move): moved-from state is defined

    LabelCollisionIndex assigned;
    assigned.insert(QRectF(0, 0, 1, 1), 99);
    assigned = std::move(moved);
    EXPECT_EQ(assigned.size(), 40);
    EXPECT_TRUE(assigned.search(QRectF(0.2, 0.2, 0.5, 0.5)) == QList<int>({0}));

    assigned.clear();
    EXPECT_EQ(assigned.size(), 0);
    EXPECT_TRUE(assigned.isEmpty());
    EXPECT_TRUE(assigned.search(QRectF(0, 0, 1000, 1000)).isEmpty());
    assigned.insert(QRectF(0, 0, 1, 1), 1);
    EXPECT_EQ(assigned.search(QRectF(0, 0, 1, 1)), QList<int>({1}));
}
