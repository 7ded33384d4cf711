// Buffers on either side of the size where blocks get a mapping of their own
// must behave as ordinary vectors: contents kept across growth and moves.
#include "formats/gdal/vector/dxf/DxfBulkAllocator.h"
#include "formats/gdal/vector/dxf/DxfGroupReader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

using Vantrel::Formats::Vector::Dxf::Detail::DxfBulkAllocator;
using Vantrel::Formats::Vector::Dxf::Detail::DxfBytes;
using Vantrel::Formats::Vector::Dxf::Detail::DxfGroup;

char patternAt(std::size_t i)
{
    return char('a' + (i * 7919) % 26);
}

TEST(DxfBulkAllocatorTest, BytesKeptWhileGrowingPastTheMappedSize)
{
    const std::size_t sizes[] = {0, 1, 4096, (std::size_t(1) << 21) - 1, std::size_t(1) << 21,
                                 (std::size_t(1) << 21) + 1, 5 * (std::size_t(1) << 20) + 3};
    for (const std::size_t size : sizes) {
        DxfBytes bytes;
        for (std::size_t i = 0; i < size; ++i)
            bytes.push_back(patternAt(i));
        DxfBytes moved = std::move(bytes);
        ASSERT_EQ(moved.size(), size);
        for (std::size_t i = 0; i < size; i += 4093) {
            ASSERT_EQ(moved[i], patternAt(i)) << size << " at " << i;
        }
        if (size > 0) {
            EXPECT_EQ(moved.back(), patternAt(size - 1)) << size;
        }
        moved.resize(size / 2);
        moved.shrink_to_fit();
        EXPECT_EQ(moved.size(), size / 2);
    }
}

TEST(DxfBulkAllocatorTest, GroupListsOnBothSidesOfTheMappedSize)
{
    for (const std::size_t count : {std::size_t(1000), std::size_t(300000)}) {
        std::vector<DxfGroup, DxfBulkAllocator<DxfGroup>> groups;
        groups.reserve(count / 3);
        for (std::size_t i = 0; i < count; ++i)
            groups.push_back(DxfGroup{int(i % 1000), std::uint32_t(i)});
        ASSERT_EQ(groups.size(), count);
        for (std::size_t i = 0; i < count; i += 997) {
            ASSERT_EQ(groups[i].code, int(i % 1000));
            ASSERT_EQ(groups[i].offset, std::uint32_t(i));
        }
    }
}

TEST(DxfBulkAllocatorTest, RefusesImpossibleSizes)
{
    DxfBulkAllocator<DxfGroup> allocator;
    EXPECT_THROW(static_cast<void>(allocator.allocate(~std::size_t(0) / 4)), std::bad_alloc);
}

} // namespace
