#include "core/spatial/index/RTreeNode.h"

#include "support/core/spatial/index/SpatialIndexTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace Vantrel::Core::Spatial::RTree {
namespace {

using Shapes::GisExtent;
using Testing::AdmissionLedger;
using Testing::ShapeSet;

TEST(RTreeNode, DefaultIsAnEmptyLeaf)
{
    const RTreeNode node;
    EXPECT_TRUE(node.isLeaf());
    EXPECT_TRUE(node.extent().isEmpty());
    EXPECT_TRUE(node.items().isEmpty());
    EXPECT_TRUE(node.childXMin().isEmpty());
}

TEST(RTreeNode, SetItemsFillsTheItemArraysAndAsksForTheirBytes)
{
    ShapeSet set;
    QList<SpatialIndexItem> items;
    items.reserve(5);
    items.append(SpatialIndexItem(set.add(1, GisExtent()), GisExtent(1, 2, 3, 4)));
    items.append(SpatialIndexItem(set.add(2, GisExtent()), GisExtent(5, 6, 7, 8)));

    AdmissionLedger ledger;
    RTreeNode node;
    node.setExtent(GisExtent(0, 0, 9, 9));
    node.setItems(items, ledger.function());
    EXPECT_EQ(ledger.requests, (std::vector<quint64>{2 * 32 + 5 * 40 + 288}));
    EXPECT_EQ(node.itemXMin(), (QList<double>{1, 5}));
    EXPECT_EQ(node.itemYMin(), (QList<double>{2, 6}));
    EXPECT_EQ(node.itemXMax(), (QList<double>{3, 7}));
    EXPECT_EQ(node.itemYMax(), (QList<double>{4, 8}));
    EXPECT_EQ(node.extent().xMax(), 9); // untouched
    EXPECT_EQ(ledger.liveLeases, 1);

    // Replacing the payload lets the old lease go.
    node.setItems({}, ledger.function());
    EXPECT_EQ(ledger.requests.back(), 288u);
    EXPECT_EQ(ledger.liveLeases, 1);
    EXPECT_TRUE(node.itemXMin().isEmpty());
}

TEST(RTreeNode, AppendItemExtendsTheItemsAndArraysInPlace)
{
    ShapeSet set;
    RTreeNode node;
    node.setExtent(GisExtent(0, 0, 9, 9));
    node.setItems({SpatialIndexItem(set.add(1, GisExtent()), GisExtent(1, 2, 3, 4))}, {});
    // A copy shares the payload; appending to the node leaves the copy as it was.
    const RTreeNode copy = node;
    node.appendItem(SpatialIndexItem(set.add(2, GisExtent()), GisExtent(5, 6, 7, 8)));
    node.appendItem(SpatialIndexItem(set.add(3, GisExtent()), GisExtent()));
    ASSERT_EQ(node.items().size(), 3);
    EXPECT_EQ(node.items().at(1).shape()->id(), 2);
    EXPECT_EQ(node.itemXMin().mid(0, 2), (QList<double>{1, 5}));
    EXPECT_EQ(node.itemYMax().mid(0, 2), (QList<double>{4, 8}));
    EXPECT_EQ(node.itemXMax().size(), 3);
    EXPECT_TRUE(std::isnan(node.itemYMin().at(2)));
    EXPECT_EQ(node.extent().xMax(), 9); // untouched
    EXPECT_EQ(copy.items().size(), 1);
    EXPECT_EQ(copy.itemXMin().size(), 1);
}

TEST(RTreeNode, SetChildrenReplacesItemsAndFillsTheChildArrays)
{
    ShapeSet set;
    RTreeNode leaf;
    leaf.setItems({SpatialIndexItem(set.add(1, GisExtent()), GisExtent(1, 1, 2, 2))}, {});
    leaf.setExtent(GisExtent(1, 1, 2, 2));
    RTreeNode other;
    other.setExtent(GisExtent(-1, -2, 0, 0));
    QList<RTreeNode> children;
    children.reserve(3);
    children.append(leaf);
    children.append(other);

    AdmissionLedger ledger;
    RTreeNode node;
    node.setItems(leaf.items(), {});
    node.setChildren(children, ledger.function());
    EXPECT_EQ(ledger.requests, (std::vector<quint64>{3 * 288 + 2 * 32 + 288}));
    EXPECT_FALSE(node.isLeaf());
    EXPECT_TRUE(node.items().isEmpty());
    EXPECT_TRUE(node.itemXMin().isEmpty());
    EXPECT_EQ(node.childXMin(), (QList<double>{1, -1}));
    EXPECT_EQ(node.childYMin(), (QList<double>{1, -2}));
    EXPECT_EQ(node.childXMax(), (QList<double>{2, 0}));
    EXPECT_EQ(node.childYMax(), (QList<double>{2, 0}));

    // One child's box changed: refreshing it alone gives what setChildren would.
    node.children()[1].setExtent(GisExtent(-3, -4, 5, 6));
    node.refreshChildBox(1);
    EXPECT_EQ(node.childXMin(), (QList<double>{1, -3}));
    EXPECT_EQ(node.childYMin(), (QList<double>{1, -4}));
    EXPECT_EQ(node.childXMax(), (QList<double>{2, 5}));
    EXPECT_EQ(node.childYMax(), (QList<double>{2, 6}));
    EXPECT_EQ(children.at(1).extent().xMin(), -1); // the list handed in is not changed
}

// Items set in place stay in the caller's memory, which the node and its
// copies keep alive; a change copies them to the node's own lists first.
TEST(RTreeNode, ItemsSetInPlaceViewTheGivenMemoryAndKeepItAlive)
{
    struct Storage {
        SpatialIndexItem items[3];
        double boxes[12] = {};
    };
    for (const bool admitted : {false, true}) {
        SCOPED_TRACE(admitted);
        ShapeSet set;
        AdmissionLedger ledger;
        auto storage = std::make_shared<Storage>();
        const std::weak_ptr<Storage> watch = storage;
        SpatialIndexItem* items = storage->items;
        items[0] = SpatialIndexItem(set.add(1, GisExtent()), GisExtent(1, 2, 3, 4));
        items[1] = SpatialIndexItem(set.add(2, GisExtent()), GisExtent(5, 6, 7, 8));
        {
            RTreeNode node;
            node.setExtent(GisExtent(0, 0, 9, 9));
            node.setItemsInPlace(items, 2, 3, storage->boxes, storage,
                                 admitted ? ledger.function() : BuildAdmissionFunction());
            storage.reset();
            // The bytes setItems asks for a list of two items and capacity three.
            EXPECT_EQ(ledger.requests, admitted ? std::vector<quint64>{2 * 32 + 3 * 40 + 288} : std::vector<quint64>{});
            EXPECT_EQ(node.items().constData(), items);
            EXPECT_EQ(node.items().size(), 2);
            EXPECT_EQ(node.itemXMin(), (QList<double>{1, 5}));
            EXPECT_EQ(node.itemYMin(), (QList<double>{2, 6}));
            EXPECT_EQ(node.itemXMax(), (QList<double>{3, 7}));
            EXPECT_EQ(node.itemYMax(), (QList<double>{4, 8}));
            EXPECT_EQ(node.itemXMin().constData(), watch.lock()->boxes);
            EXPECT_EQ(node.extent().xMax(), 9); // untouched

            // Another node given these items takes a copy of its own.
            RTreeNode other;
            other.setItems(node.items(), {});
            EXPECT_NE(other.items().constData(), items);
            EXPECT_EQ(other.items().at(1).shape()->id(), 2);

            const RTreeNode copy = node;
            node.appendItem(SpatialIndexItem(set.add(3, GisExtent()), GisExtent(0, 0, 1, 1)));
            EXPECT_EQ(node.items().size(), 3);
            EXPECT_NE(node.items().constData(), items);
            EXPECT_EQ(node.itemXMax(), (QList<double>{3, 7, 1}));
            EXPECT_EQ(copy.items().constData(), items);
            EXPECT_EQ(copy.itemYMax(), (QList<double>{4, 8}));
            EXPECT_EQ(items[2].shape(), nullptr);

            node = RTreeNode();
            EXPECT_FALSE(watch.expired()); // the copy still holds it
            EXPECT_EQ(ledger.liveLeases, admitted ? 1 : 0);
        }
        EXPECT_TRUE(watch.expired());
        EXPECT_EQ(ledger.liveLeases, 0);
    }
}

TEST(RTreeNode, RefusedItemsInPlaceLeaveTheNodeAndTheMemoryAlone)
{
    ShapeSet set;
    auto storage = std::make_shared<SpatialIndexItem>(set.add(1, GisExtent()), GisExtent(1, 1, 2, 2));
    double boxes[4] = {};
    RTreeNode node;
    node.setItems({SpatialIndexItem(set.add(2, GisExtent()), GisExtent(3, 3, 4, 4))}, {});
    AdmissionLedger ledger;
    ledger.refuse = [](int, quint64) { return true; };
    EXPECT_EQ(Testing::errorOf([&] { node.setItemsInPlace(storage.get(), 1, 1, boxes, storage, ledger.function()); }),
              "R-tree node admission denied.");
    EXPECT_EQ(storage.use_count(), 1);
    EXPECT_EQ(node.items().size(), 1);
    EXPECT_EQ(node.itemXMin(), (QList<double>{3}));
    EXPECT_EQ(boxes[0], 0.0);
}

TEST(RTreeNode, RefusalLeavesTheNodeUnchanged)
{
    ShapeSet set;
    RTreeNode node;
    node.setItems({SpatialIndexItem(set.add(1, GisExtent()), GisExtent(1, 1, 2, 2))}, {});
    AdmissionLedger ledger;
    ledger.refuse = [](int, quint64) { return true; };
    try {
        node.setChildren({RTreeNode()}, ledger.function());
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "R-tree node admission denied.");
    }
    EXPECT_TRUE(node.isLeaf());
    EXPECT_EQ(node.items().size(), 1);
    EXPECT_EQ(node.itemXMax(), (QList<double>{2}));
}

TEST(RTreeNode, CopiesShareTheLeaseAndMovesTransferIt)
{
    AdmissionLedger ledger;
    {
        RTreeNode node;
        node.setItems({}, ledger.function());
        RTreeNode copy = node;
        EXPECT_EQ(ledger.liveLeases, 1);
        RTreeNode moved = std::move(node);
        node = RTreeNode();
        EXPECT_EQ(ledger.liveLeases, 1);
    }
    EXPECT_EQ(ledger.liveLeases, 0);
}

} // namespace
} // namespace Vantrel::Core::Spatial::RTree
