#include "globe/renderer/VulkanRuntimeRenderer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using Renderer = Vantrel3D::GlobeRuntime::VulkanRuntimeRenderer;
using Block = Renderer::VectorMemoryBlock;
using Range = Renderer::BufferRange;

Block freshBlock(std::uint64_t size)
{
    Block block;
    block.size = size;
    block.freeRanges.push_back({0, size});
    return block;
}

TEST(RuntimeBufferPoolTest, PooledRequestsRoundToTheFlushUnit)
{
    const struct {
        std::uint64_t bytes;
        std::uint64_t alignment;
        std::uint64_t atom;
        std::uint64_t expectedAlignment;
        std::uint64_t expectedSize;
    } cases[] = {
        {16, 16, 64, 64, 64},
        {100, 16, 64, 64, 128},
        {128, 256, 64, 256, 256},
        {3145728, 16, 1, 16, 3145728},
        {10, 0, 0, 1, 10},
    };
    for (const auto& c : cases) {
        const Renderer::PooledRequest request = Renderer::pooledRangeRequest(c.bytes, c.alignment, c.atom);
        EXPECT_EQ(request.alignment, c.expectedAlignment) << c.bytes;
        EXPECT_EQ(request.size, c.expectedSize) << c.bytes;
    }

    // A 16-byte request on atom size 64 takes a 64-byte range at a multiple of 64.
    Block block = freshBlock(2097152);
    ASSERT_TRUE(block.allocateRange(8, 8).ok);
    const Renderer::PooledRequest request = Renderer::pooledRangeRequest(16, 16, 64);
    const Block::Allocation range = block.allocateRange(request.size, request.alignment);
    ASSERT_TRUE(range.ok);
    EXPECT_EQ(range.offset, 64u);
    EXPECT_EQ(range.size, 64u);
    EXPECT_EQ(block.usedBytes, 72u);
    // The padding stays free: 8..64 and after the range.
    EXPECT_EQ(block.freeRanges.size(), 2u);
}

TEST(RuntimeBufferPoolTest, FirstFitAndMergingReleases)
{
    Block block = freshBlock(1024);
    std::vector<Range> taken;
    for (int i = 0; i < 4; ++i) {
        const Block::Allocation a = block.allocateRange(256, 64);
        ASSERT_TRUE(a.ok);
        taken.push_back({a.offset, a.size});
    }
    EXPECT_FALSE(block.allocateRange(1, 1).ok) << "full";
    EXPECT_EQ(block.usedBytes, 1024u);

    // Out of order: neighbours merge as they come free.
    block.releaseRange(taken[1]);
    block.releaseRange(taken[3]);
    EXPECT_EQ(block.freeRanges.size(), 2u);
    block.releaseRange(taken[2]);
    ASSERT_EQ(block.freeRanges.size(), 1u);
    EXPECT_EQ(block.freeRanges.front(), (Range{256, 768}));
    // A reallocation fills the first fit.
    const Block::Allocation again = block.allocateRange(512, 256);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.offset, 256u);
    block.releaseRange({again.offset, again.size});
    block.releaseRange(taken[0]);
    ASSERT_EQ(block.freeRanges.size(), 1u);
    EXPECT_EQ(block.freeRanges.front(), (Range{0, 1024}));
    EXPECT_EQ(block.usedBytes, 0u);
    EXPECT_TRUE(block.allocatedRanges.empty());
}

TEST(RuntimeBufferPoolTest, BadRequestsAndDoubleReleasesThrow)
{
    Block block = freshBlock(1024);
    using Request = std::pair<std::uint64_t, std::uint64_t>;
    for (const Request& request : {Request{0, 16}, Request{16, 0}}) {
        try {
            block.allocateRange(request.first, request.second);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Invalid buffer range request");
        }
    }
    const Block::Allocation a = block.allocateRange(64, 64);
    block.releaseRange({a.offset, a.size});
    for (const Range& unknown : {Range{a.offset, a.size}, Range{1, 2}}) {
        try {
            block.releaseRange(unknown);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Unknown or already released buffer range");
        }
    }
    EXPECT_EQ(block.usedBytes, 0u);
}

TEST(RuntimeBufferPoolTest, AdmissionRules)
{
    const struct {
        std::uint64_t bytes;
        std::uint64_t count;
        std::uint64_t request;
        std::uint64_t budgetBytes;
        std::uint64_t budgetCount;
        bool admitted;
    } cases[] = {
        {0, 0, 100, 100, 1, true},
        {0, 0, 101, 100, 1, false},
        {50, 1, 50, 100, 2, true},
        {50, 1, 51, 100, 2, false},
        {50, 2, 1, 100, 2, false},   // count at the limit
        {150, 0, 0, 100, 5, false},  // already over the byte budget
        {100, 0, 0, 100, 5, true},   // nothing left but nothing asked
    };
    for (const auto& c : cases) {
        Renderer::GpuUsageCounter counter{c.bytes, c.count, c.bytes, c.count};
        const Renderer::GpuUsageCounter before = counter;
        EXPECT_EQ(Renderer::tryAdmit(counter, c.request, c.budgetBytes, c.budgetCount), c.admitted) << c.request;
        if (c.admitted) {
            EXPECT_EQ(counter.bytes, before.bytes + c.request);
            EXPECT_EQ(counter.count, before.count + 1);
            EXPECT_EQ(counter.peakBytes, counter.bytes);
            EXPECT_EQ(counter.peakCount, counter.count);
            Renderer::release(counter, c.request);
            EXPECT_EQ(counter.bytes, before.bytes);
            EXPECT_EQ(counter.count, before.count);
            EXPECT_EQ(counter.peakBytes, before.bytes + c.request) << "peaks never fall";
        } else {
            EXPECT_EQ(counter.bytes, before.bytes);
            EXPECT_EQ(counter.count, before.count);
        }
    }
}

} // namespace
