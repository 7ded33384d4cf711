#include "core/spatial/index/RTreeLeafBlocks.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vantrel::Core::Spatial::RTree {
namespace {

constexpr qint64 kRoomPerEntry = 40 + 32; // an item and its box

// Leaves take room in order: each leaf's boxes follow its items, the next
// leaf follows its boxes while the block lasts, and a block large enough for
// large pages starts on a 2 MB boundary.
TEST(RTreeLeafBlocks, LeavesTakeConsecutiveRoomFromFewBlocks)
{
    struct Case {
        const char* name;
        std::vector<qsizetype> counts;
        qint64 bound; // entries announced at the first take
        int blocks;
        bool aligned;
    };
    const Case cases[] = {
        {"small tree, one block", {3, 0, 5, 64}, 72, 1, false},
        {"bound too small: a second block", {10, 10}, 10, 2, false},
        {"million entries, one aligned block", std::vector<qsizetype>(100, 64), 1000000, 1, true},
        {"above the largest block", {64, 64}, 3000000, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RTreeLeafBlocks blocks;
        qint64 left = c.bound;
        const std::byte* expected = nullptr;
        int newBlocks = 0;
        for (qsizetype count : c.counts) {
            const auto [items, boxes] = blocks.take(count, left);
            const auto* start = reinterpret_cast<const std::byte*>(items);
            if (start != expected) {
                ++newBlocks;
                EXPECT_EQ(quintptr(start) % (c.aligned ? quintptr(2) << 20 : alignof(double)), 0u);
            }
            EXPECT_EQ(reinterpret_cast<const std::byte*>(boxes), start + count * 40);
            // The room is writable to its end.
            for (qsizetype i = 0; i < count; ++i)
                new (items + i) SpatialIndexItem();
            for (qsizetype i = 0; i < 4 * count; ++i)
                boxes[i] = double(i);
            expected = start + count * kRoomPerEntry;
            left -= count;
        }
        EXPECT_EQ(newBlocks, c.blocks);
        EXPECT_EQ(blocks.owner().use_count(), 2); // the blocks and the owner handed out
    }
}

} // namespace
} // namespace Vantrel::Core::Spatial::RTree
