// The contract every index kind shares, checked on the same random data.
#include "core/spatial/index/ISpatialIndex.h"
#include "core/spatial/index/LinearSpatialIndex.h"
#include "core/spatial/index/QuadTreeSpatialIndex.h"
#include "core/spatial/index/RTreeSpatialIndex.h"

#include "support/core/spatial/index/SpatialIndexTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace Vantrel::Core::Spatial {
namespace {

using Linear::LinearSpatialIndex;
using QuadTree::QuadTreeSpatialIndex;
using RTree::RTreeBuildStrategy;
using RTree::RTreeIndexHeader;
using RTree::RTreeSpatialIndex;
using Shapes::GisExtent;
using Shapes::GisShape;
using Testing::AdmissionLedger;
using Testing::ShapeSet;

constexpr int kShapeCount = 10000;

class ISpatialIndexTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        shapes = new ShapeSet(Testing::randomBoxes(kShapeCount, 2024));
        // A few shapes that no index may return.
        shapes->add(-1, GisExtent());
        shapes->pointers.append(nullptr);
    }
    static void TearDownTestSuite()
    {
        delete shapes;
        shapes = nullptr;
    }

    struct Kind {
        const char* name;
        std::function<std::unique_ptr<ISpatialIndex>()> make;
    };

    std::vector<Kind> kinds()
    {
        const QList<GisShape*>& all = shapes->pointers;
        const auto built = [&all](auto index) {
            index->build(all);
            return std::unique_ptr<ISpatialIndex>(std::move(index));
        };
        const auto inserted = [&all](auto index) {
            for (GisShape* shape : all) {
                if (shape)
                    index->insert(shape);
            }
            return std::unique_ptr<ISpatialIndex>(std::move(index));
        };
        const QString file = dir.filePath(QStringLiteral("kinds.rtree"));
        return {
            {"quadtree", [=] { return built(std::make_unique<QuadTreeSpatialIndex>()); }},
            {"quadtree 4", [=] { return built(std::make_unique<QuadTreeSpatialIndex>(4, 20)); }},
            {"quadtree inserted", [=] { return inserted(std::make_unique<QuadTreeSpatialIndex>(8)); }},
            {"rtree", [=] { return built(std::make_unique<RTreeSpatialIndex>()); }},
            {"rtree hilbert", [=] { return built(std::make_unique<RTreeSpatialIndex>(64, RTreeBuildStrategy::Hilbert)); }},
            {"rtree 4", [=] { return built(std::make_unique<RTreeSpatialIndex>(4)); }},
            {"rtree inserted", [=] { return inserted(std::make_unique<RTreeSpatialIndex>(16)); }},
            {"rtree loaded",
             [=] {
                 auto saved = std::make_unique<RTreeSpatialIndex>(32, RTreeBuildStrategy::Hilbert);
                 saved->build(all);
                 RTreeIndexHeader header;
                 header.setShapeCount(qint32(all.size()));
                 saved->save(file, header, {});
                 auto loaded = std::make_unique<RTreeSpatialIndex>();
                 EXPECT_TRUE(loaded->load(file, header, all, {}));
                 return std::unique_ptr<ISpatialIndex>(std::move(loaded));
             }},
        };
    }

    static ShapeSet* shapes;
    QTemporaryDir dir;
};

ShapeSet* ISpatialIndexTest::shapes = nullptr;

// Ids from joined pages of a tree index's cursor, or nothing for other kinds.
std::optional<QList<int>> pagedIds(const ISpatialIndex& index, const GisExtent& window, quint64 maxIds,
                                   quint64 maxVisits)
{
    const auto drain = [&](auto cursor) {
        QList<int> ids;
        for (;;) {
            const auto page = cursor.readPage(maxIds, maxVisits);
            EXPECT_TRUE(page.valid);
            ids.append(page.shapeIds);
            if (page.exhausted)
                return ids;
        }
    };
    if (const auto* quad = dynamic_cast<const QuadTreeSpatialIndex*>(&index))
        return drain(quad->searchCursor(window));
    if (const auto* rtree = dynamic_cast<const RTreeSpatialIndex*>(&index))
        return drain(rtree->searchCursor(window));
    return std::nullopt;
}

TEST_F(ISpatialIndexTest, EveryKindFindsWhatTheLinearIndexFinds)
{
    LinearSpatialIndex linear;
    linear.build(shapes->pointers);
    const std::vector<GisExtent> windows = Testing::randomWindows(1000, 77);
    for (const Kind& kind : kinds()) {
        const std::unique_ptr<ISpatialIndex> index = kind.make();
        EXPECT_TRUE(index->isBuilt()) << kind.name;
        qsizetype total = 0;
        for (const GisExtent& window : windows) {
            const QList<GisShape*> expected = linear.search(window);
            QList<GisShape*> found{nullptr};
            EXPECT_EQ(index->search(window, found), expected.size()) << kind.name;
            found.removeFirst();
            ASSERT_EQ(Testing::sorted(found), Testing::sorted(expected)) << kind.name << " " << window.toString().toStdString();
            total += found.size();
        }
        EXPECT_GT(total, 10000) << kind.name;
    }
}

TEST_F(ISpatialIndexTest, JoinedCursorPagesEqualSearchOrder)
{
    const std::vector<GisExtent> windows = Testing::randomWindows(100, 78);
    for (const Kind& kind : kinds()) {
        const std::unique_ptr<ISpatialIndex> index = kind.make();
        for (const GisExtent& window : windows) {
            const QList<int> expected = Testing::idsOf(index->search(window));
            for (const auto& [maxIds, maxVisits] :
                 {std::pair<quint64, quint64>{1024, 65536}, {5, 17}, {1, 1}, {1024, 3}}) {
                const auto ids = pagedIds(*index, window, maxIds, maxVisits);
                ASSERT_TRUE(ids.has_value());
                ASSERT_EQ(*ids, expected) << kind.name << " " << maxIds << "/" << maxVisits;
            }
        }
    }
}

TEST_F(ISpatialIndexTest, ReturnedListsHaveRoomForSixtyFourHits)
{
    LinearSpatialIndex linear;
    for (const Kind& kind : kinds()) {
        const std::unique_ptr<ISpatialIndex> index = kind.make();
        const QList<GisShape*> hits = index->search(GisExtent(1, 1, 1, 1));
        EXPECT_GE(hits.capacity(), 64) << kind.name;
        EXPECT_TRUE(index->search(GisExtent()).isEmpty());
    }
}

// Cursor invalidation and lease release, for both tree kinds.
template <typename Index>
class TreeIndexTest : public ::testing::Test {
protected:
    void SetUp() override { set = Testing::randomBoxes(2000, 99); }
    ShapeSet set;
    QTemporaryDir dir;
};

using TreeIndexes = ::testing::Types<QuadTreeSpatialIndex, RTreeSpatialIndex>;
TYPED_TEST_SUITE(TreeIndexTest, TreeIndexes);

TYPED_TEST(TreeIndexTest, CursorsReportInvalidAfterEveryChange)
{
    const GisExtent window(0, 0, 1000, 1000);
    ShapeSet extra = Testing::randomBoxes(1, 5);
    const QString file = this->dir.filePath(QStringLiteral("cursor.rtree"));
    const std::vector<std::pair<const char*, std::function<void(TypeParam&)>>> changes = {
        {"clear", [](TypeParam& index) { index.clear(); }},
        {"build", [this](TypeParam& index) { index.build(this->set.pointers); }},
        {"insert", [&extra](TypeParam& index) { index.insert(extra.pointers.at(0)); }},
        {"load",
         [&](TypeParam& index) {
             if constexpr (std::is_same_v<TypeParam, RTreeSpatialIndex>) {
                 RTreeIndexHeader header;
                 header.setShapeCount(qint32(this->set.pointers.size()));
                 index.save(file, header, {});
                 ASSERT_TRUE(index.load(file, header, this->set.pointers, {}));
             } else {
                 index.clear(); // the quadtree has no file form
             }
         }},
    };
    for (const auto& [name, change] : changes) {
        TypeParam index;
        index.build(this->set.pointers);
        auto cursor = index.searchCursor(window);
        ASSERT_TRUE(cursor.readPage(3, 10).valid);
        ASSERT_GT(cursor.retainedNodes(), 0u);
        change(index);
        const auto page = cursor.readPage(3, 10);
        EXPECT_FALSE(page.valid) << name;
        EXPECT_TRUE(page.exhausted) << name;
        EXPECT_TRUE(page.shapeIds.isEmpty()) << name;
        EXPECT_EQ(cursor.retainedNodes(), 0u) << name;
    }

    typename TypeParam::SearchCursor orphan;
    {
        TypeParam index;
        index.build(this->set.pointers);
        orphan = index.searchCursor(window);
        EXPECT_TRUE(orphan.readPage(1, 1).valid);
    }
    EXPECT_FALSE(orphan.readPage(1, 1).valid);
    EXPECT_EQ(orphan.retainedNodes(), 0u);
}

TYPED_TEST(TreeIndexTest, EveryGrantedByteIsReleased)
{
    AdmissionLedger ledger;
    {
        TypeParam index;
        index.setBuildAdmission(ledger.function());
        index.build(this->set.pointers);
        EXPECT_GT(ledger.outstanding, 0u);
        index.clear();
        EXPECT_EQ(ledger.outstanding, 0u);
        EXPECT_EQ(ledger.liveLeases, 0);
        const int granted = int(ledger.requests.size());

        // Refuse each request of a second build in turn.
        for (int refused = granted; refused < 2 * granted; refused += 7) {
            ledger.refuse = [refused](int request, quint64) { return request == refused; };
            EXPECT_THROW(index.build(this->set.pointers), std::runtime_error);
            EXPECT_EQ(ledger.outstanding, 0u) << refused - granted;
            EXPECT_EQ(ledger.liveLeases, 0);
            EXPECT_FALSE(index.isBuilt());
            ledger.requests.resize(size_t(granted));
        }
        ledger.refuse = nullptr;
        index.build(this->set.pointers);
        EXPECT_GT(ledger.outstanding, 0u);
    }
    EXPECT_EQ(ledger.outstanding, 0u);
    EXPECT_EQ(ledger.liveLeases, 0);
}

} // namespace
} // namespace Vantrel::Core::Spatial
