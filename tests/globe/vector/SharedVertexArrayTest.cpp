#include "globe/vector/VectorMeshInstances.h"

#include "globe/vector/BudgetAdmission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel3D::GlobeRenderVertex;
using Vantrel3D::GlobeVectorVertexTag;
using Vantrel3D::ResourceAdmissionBudget;
using Vantrel3D::SegmentRecord;
using Vantrel3D::SharedVertexArray;
using Vantrel3D::VectorGeometryAdmissionError;
using Vantrel3D::GlobeRuntime::budgetAdmission;
using SvaVertex = GlobeRenderVertex<GlobeVectorVertexTag>;
using SvaArray = SharedVertexArray<SvaVertex>;
using SvaBlock = SvaArray::Block;

SvaVertex svaVertex(int i)
{
    SvaVertex vertex;
    vertex.position = {static_cast<float>(i), static_cast<float>(i) * 0.5f, -static_cast<float>(i)};
    vertex.color = {static_cast<std::uint8_t>(i % 251), static_cast<std::uint8_t>((i / 7) % 256), 9};
    vertex.kind = 3;
    vertex.offset = {0.25f, static_cast<float>(i % 13), 0.0f};
    return vertex;
}

bool svaSameBytes(const SvaVertex& a, const SvaVertex& b)
{
    return std::memcmp(&a, &b, sizeof(SvaVertex)) == 0;
}

SvaArray svaArray(int count, SvaArray::Admission admission = {})
{
    SvaArray array(std::move(admission));
    for (int i = 0; i < count; ++i) {
        array.appendVertex(svaVertex(i));
    }
    return array;
}

// Expected vertex i of an array built by svaArray, recoloured or not.
void svaExpectVertices(const SvaArray& array, int count, int offset = 0)
{
    ASSERT_EQ(array.vertexCount, static_cast<std::uint64_t>(count));
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(svaSameBytes(array.vertexAt(static_cast<std::uint64_t>(i)), svaVertex(i + offset))) << i;
    }
}

template <class Function>
std::string svaMessageOf(Function&& function)
{
    try {
        function();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

SvaArray::Admission svaRefuseAll()
{
    return [](std::uint64_t) { return std::shared_ptr<void>(); };
}

// One segment-expanded block of `segments` segments, start i and end i + 0.5.
std::shared_ptr<SvaBlock> svaSegmentBlock(int segments)
{
    auto block = std::make_shared<SvaBlock>();
    block->segmentExpanded = true;
    for (int s = 0; s < segments; ++s) {
        SegmentRecord segment;
        segment.start = svaVertex(s);
        segment.end = svaVertex(s);
        segment.end.position[0] += 0.5f;
        block->records.push_back(segment.start);
        block->records.push_back(segment.end);
    }
    return block;
}

SvaArray svaSegmentArray(int segments)
{
    SvaArray array;
    array.chunks.append(SvaArray::Chunk{0, svaSegmentBlock(segments), 0, 0});
    array.vertexCount = static_cast<std::uint64_t>(segments) * 6;
    return array;
}

TEST(SharedVertexArrayTest, AppendVertexFillsBlocksOf3072)
{
    const SvaArray array = svaArray(3073);
    ASSERT_EQ(array.chunks.size(), 2);
    EXPECT_EQ(SvaArray::chunkLength(array.chunks[0]), 3072u);
    EXPECT_EQ(SvaArray::chunkLength(array.chunks[1]), 1u);
    EXPECT_EQ(array.chunks[1].firstVertex, 3072u);
    EXPECT_EQ(array.chunks[0].block->records.capacity(), 3072u);
    // The block after a full one has its room at once.
    EXPECT_EQ(array.chunks[1].block->records.capacity(), 3072u);
    EXPECT_EQ(array.chunkIndexForVertex(3071), 0);
    EXPECT_EQ(array.chunkIndexForVertex(3072), 1);
    svaExpectVertices(array, 3073);
}

// Vertices appended in runs (of the sizes the writers use, and runs that
// cross a block's end) land in the same blocks, with the
// same room, as the same vertices appended one by one.
TEST(SharedVertexArrayTest, AppendVerticesLaysOutBlocksAsSingleAppends)
{
    for (const std::size_t run : {std::size_t(3), std::size_t(6), std::size_t(7), std::size_t(5000)}) {
        SCOPED_TRACE(run);
        const int count = 7000;
        std::vector<SvaVertex> vertices;
        for (int i = 0; i < count; ++i) {
            vertices.push_back(svaVertex(i));
        }
        SvaArray batched;
        for (std::size_t first = 0; first < vertices.size(); first += run) {
            batched.appendVertices(vertices.data() + first, std::min(run, vertices.size() - first));
        }
        const SvaArray single = svaArray(count);
        svaExpectVertices(batched, count);
        ASSERT_EQ(batched.chunks.size(), single.chunks.size());
        for (qsizetype i = 0; i < single.chunks.size(); ++i) {
            EXPECT_EQ(SvaArray::chunkLength(batched.chunks[i]), SvaArray::chunkLength(single.chunks[i]));
            EXPECT_EQ(batched.chunks[i].block->records.capacity(), single.chunks[i].block->records.capacity());
        }
    }
    // A shared last block is not written into.
    SvaArray first = svaArray(3);
    const SvaArray copy = first;
    const SvaVertex more[2] = {svaVertex(3), svaVertex(4)};
    first.appendVertices(more, 2);
    svaExpectVertices(first, 5);
    svaExpectVertices(copy, 3);
}

TEST(SharedVertexArrayTest, GrowthLeasesExactCapacity)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 20, nullptr);
    {
        SvaArray array = svaArray(5, budgetAdmission(budget));
        // Capacity doubled 1, 2, 4, 8; only the last lease stays.
        EXPECT_EQ(array.chunks[0].block->records.capacity(), 8u);
        EXPECT_EQ(budget->state->used.load(), 8u * 28 + 1024);
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(SharedVertexArrayTest, SegmentExpandedBlockReadsSixCorners)
{
    const SvaArray array = svaSegmentArray(2);
    ASSERT_EQ(array.vertexCount, 12u);
    const int codes[6] = {5, -5, 6, 6, -5, -6};
    for (std::uint64_t i = 0; i < 12; ++i) {
        const SvaVertex vertex = array.vertexAt(i);
        const int segment = static_cast<int>(i / 6);
        const int code = codes[i % 6];
        const bool atEnd = code == 6 || code == -6;
        EXPECT_EQ(vertex.kind, code) << i;
        EXPECT_EQ(vertex.position[0], static_cast<float>(segment) + (atEnd ? 0.5f : 0.0f)) << i;
        EXPECT_EQ(vertex.color[0], svaVertex(segment).color[0]) << i;
    }
}

TEST(SharedVertexArrayTest, CopyKeepsItsVerticesWhenTheOriginalGrows)
{
    // A copy shares the chunk list; the block must not be written through it.
    SvaArray original = svaArray(10);
    const SvaArray copy = original;
    const SvaVertex* before = copy.chunks[0].block->records.data();
    for (int i = 10; i < 100; ++i) {
        original.appendVertex(svaVertex(i));
    }
    svaExpectVertices(copy, 10);
    EXPECT_EQ(copy.chunks[0].block->records.size(), 10u);
    EXPECT_EQ(copy.chunks[0].block->records.data(), before);
    svaExpectVertices(original, 100);

    // And the other way round.
    SvaArray second = copy;
    second.appendVertex(svaVertex(10));
    svaExpectVertices(copy, 10);
    svaExpectVertices(second, 11);
}

TEST(SharedVertexArrayTest, AppendSharesBlocksAndRecolourClonesOnlyTheTouchedBlock)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 22, nullptr);
    SvaArray b = svaArray(3072 * 3, budgetAdmission(budget));
    SvaArray a;
    a.append(b);
    ASSERT_EQ(a.vertexCount, b.vertexCount);
    ASSERT_EQ(a.chunks.size(), 3);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(a.chunks[c].block, b.chunks[c].block);
        EXPECT_TRUE(b.chunks[c].block->shared.load());
    }
    EXPECT_TRUE(a.callbackSnapshot()) << "the admission is adopted";

    const std::uint64_t usedBefore = budget->state->used.load();
    a.recolor(3072 + 5, 1, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(a.chunks[0].block, b.chunks[0].block);
    EXPECT_NE(a.chunks[1].block, b.chunks[1].block);
    EXPECT_EQ(a.chunks[2].block, b.chunks[2].block);
    EXPECT_EQ(budget->state->used.load(), usedBefore + 3072u * 28 + 1024) << "the clone is charged";
    const SvaVertex recoloured = a.vertexAt(3072 + 5);
    EXPECT_EQ(recoloured.color[0], 255);
    EXPECT_EQ(recoloured.color[1], 0);
    EXPECT_EQ(recoloured.color[2], 0);
    EXPECT_TRUE(svaSameBytes(a.vertexAt(3072 + 4), svaVertex(3072 + 4)));
    svaExpectVertices(b, 3072 * 3);

    // The clone is a's own now: a second write goes in place.
    const SvaBlock* own = a.chunks[1].block.get();
    a.recolor(3072 + 6, 2, 0.0f, 1.0f, 0.0f);
    EXPECT_EQ(a.chunks[1].block.get(), own);
}

TEST(SharedVertexArrayTest, RecolourSkipsVerticesAlreadyInTheColour)
{
    const SvaArray source = svaArray(20);
    SvaArray copy = source;
    const SvaVertex first = source.vertexAt(0);
    copy.recolor(0, 1, first.color[0] / 255.0f, first.color[1] / 255.0f, first.color[2] / 255.0f);
    EXPECT_EQ(copy.chunks[0].block, source.chunks[0].block) << "nothing to change, nothing cloned";
    EXPECT_FALSE(source.chunks[0].block->shared.load());
}

TEST(SharedVertexArrayTest, RecolourMemoSharesOneRecolouredBlock)
{
    const SvaArray source = svaArray(100);
    SvaArray a = source;
    SvaArray b = source;
    a.recolor(0, 100, 0.2f, 0.4f, 0.6f);
    b.recolor(0, 100, 0.2f, 0.4f, 0.6f);
    EXPECT_NE(a.chunks[0].block, source.chunks[0].block);
    EXPECT_EQ(a.chunks[0].block, b.chunks[0].block) << "memo hit";
    EXPECT_TRUE(a.chunks[0].block->shared.load());
    EXPECT_TRUE(source.chunks[0].block->shared.load());
    EXPECT_EQ(source.chunks[0].block->recolorCursor, 1u);
    svaExpectVertices(source, 100);
    const SvaVertex vertex = b.vertexAt(42);
    EXPECT_EQ(vertex.color[0], 51);
    EXPECT_EQ(vertex.color[1], 102);
    EXPECT_EQ(vertex.color[2], 153);
    EXPECT_EQ(vertex.position[0], 42.0f);

    // A recoloured block is shared: writing part of it clones again.
    a.recolor(1, 1, 0.0f, 0.0f, 0.0f);
    EXPECT_NE(a.chunks[0].block, b.chunks[0].block);
    EXPECT_EQ(b.vertexAt(1).color[0], 51);
}

TEST(SharedVertexArrayTest, FifthColourOverwritesTheCursorSlot)
{
    const SvaArray source = svaArray(12);
    const std::shared_ptr<SvaBlock> block = source.chunks[0].block;
    std::vector<SvaArray> alive;
    const float reds[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (float red : reds) {
        alive.push_back(source);
        alive.back().recolor(0, 12, red, 0.0f, 0.0f);
    }
    EXPECT_EQ(block->recolorCursor, 4u);
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(block->recolorMemo[slot].r, reds[slot]);
        EXPECT_FALSE(block->recolorMemo[slot].result.expired());
    }
    SvaArray fifth = source;
    fifth.recolor(0, 12, 0.5f, 0.0f, 0.0f);
    EXPECT_EQ(block->recolorMemo[0].r, 0.5f) << "slot 4 mod 4";
    EXPECT_EQ(block->recolorMemo[0].result.lock(), fifth.chunks[0].block);
    EXPECT_EQ(block->recolorCursor, 5u);

    // Once a result has gone its slot is free again before the cursor counts.
    alive[2] = SvaArray();
    SvaArray sixth = source;
    sixth.recolor(0, 12, 0.6f, 0.0f, 0.0f);
    EXPECT_EQ(block->recolorMemo[2].r, 0.6f);
    EXPECT_EQ(block->recolorCursor, 6u);
}

// Whole segments (the whole block, or a range of them, shared or not) take
// the colour in their records and stay segments; a range that cuts a segment
// expands the block. The vertices drawn are the same either way.
TEST(SharedVertexArrayTest, RecolourKeepsWholeSegmentsAsSegments)
{
    const struct {
        std::uint64_t first;
        std::uint64_t count;
        bool shared;
        bool segments;
    } cases[] = {{6, 6, false, true}, {6, 6, true, true}, {0, 18, false, true}, {0, 18, true, true},
                 {7, 3, false, false}, {6, 7, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "+" << c.count << (c.shared ? " shared" : ""));
        SvaArray array = svaSegmentArray(3);
        const SvaArray before = c.shared ? array : svaSegmentArray(3);
        array.recolor(c.first, c.count, 1.0f, 1.0f, 1.0f);
        ASSERT_EQ(array.vertexCount, 18u);
        EXPECT_EQ(array.chunks[0].block->segmentExpanded, c.segments);
        EXPECT_EQ(array.chunks[0].block->records.size(), c.segments ? 6u : 18u);
        if (c.shared) {
            EXPECT_NE(array.chunks[0].block, before.chunks[0].block) << "the other holder keeps its colours";
        }
        for (std::uint64_t i = 0; i < 18; ++i) {
            SvaVertex expected = before.vertexAt(i);
            if (i >= c.first && i < c.first + c.count) {
                expected.color = {255, 255, 255};
            }
            EXPECT_TRUE(svaSameBytes(array.vertexAt(i), expected)) << i;
        }
    }
}

TEST(SharedVertexArrayTest, AppendRangeSharesCopiesAndExpands)
{
    const SvaArray source = svaArray(3072 + 100);
    SvaArray target;
    target.appendRange(source, 0, 3072);
    ASSERT_EQ(target.chunks.size(), 1);
    EXPECT_EQ(target.chunks[0].block, source.chunks[0].block) << "whole block shared";

    target.appendRange(source, 3072 + 10, 20);
    ASSERT_EQ(target.vertexCount, 3092u);
    EXPECT_NE(target.chunks.constLast().block, source.chunks[1].block) << "partial range copied";
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(svaSameBytes(target.vertexAt(3072u + i), svaVertex(3072 + 10 + i))) << i;
    }

    // Whole segments stay segments; a cut segment is expanded vertex by vertex.
    const SvaArray segments = svaSegmentArray(4);
    SvaArray lines;
    lines.appendRange(segments, 6, 12);
    ASSERT_EQ(lines.chunks.size(), 1);
    EXPECT_TRUE(lines.chunks[0].block->segmentExpanded);
    EXPECT_EQ(lines.chunks[0].block->records.size(), 4u);
    lines.appendRange(segments, 18, 6);
    EXPECT_EQ(lines.chunks.size(), 1) << "appended to the same segment block";
    lines.appendRange(segments, 1, 4);
    ASSERT_EQ(lines.vertexCount, 22u);
    EXPECT_FALSE(lines.chunks.constLast().block->segmentExpanded);
    for (std::uint64_t i = 0; i < 12; ++i) {
        EXPECT_TRUE(svaSameBytes(lines.vertexAt(i), segments.vertexAt(6 + i))) << i;
    }
    for (std::uint64_t i = 0; i < 6; ++i) {
        EXPECT_TRUE(svaSameBytes(lines.vertexAt(12 + i), segments.vertexAt(18 + i))) << i;
    }
    for (std::uint64_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(svaSameBytes(lines.vertexAt(18 + i), segments.vertexAt(1 + i))) << i;
    }

    // The empty range at the end is accepted and changes nothing.
    const SvaArray unchanged = lines;
    lines.appendRange(segments, segments.vertexCount, 0);
    EXPECT_EQ(lines.vertexCount, unchanged.vertexCount);
    EXPECT_EQ(lines.chunks.size(), unchanged.chunks.size());
}

TEST(SharedVertexArrayTest, LongSegmentRangesSplitAt3072Vertices)
{
    const SvaArray segments = svaSegmentArray(700); // 4200 vertices
    SvaArray lines;
    lines.appendRange(segments, 0, 6 * 600);
    ASSERT_EQ(lines.chunks.size(), 2);
    EXPECT_EQ(SvaArray::chunkLength(lines.chunks[0]), 3072u);
    EXPECT_EQ(SvaArray::chunkLength(lines.chunks[1]), 6u * 600 - 3072);
    for (std::uint64_t i = 0; i < lines.vertexCount; i += 97) {
        EXPECT_TRUE(svaSameBytes(lines.vertexAt(i), segments.vertexAt(i))) << i;
    }
}

TEST(SharedVertexArrayTest, InsertCopiesTheRangeInPlace)
{
    SvaArray array = svaArray(10);
    const SvaArray other = svaArray(30);
    array.insert(4, other, 20, 23);
    ASSERT_EQ(array.vertexCount, 13u);
    const int expected[13] = {0, 1, 2, 3, 20, 21, 22, 4, 5, 6, 7, 8, 9};
    for (int i = 0; i < 13; ++i) {
        EXPECT_TRUE(svaSameBytes(array.vertexAt(static_cast<std::uint64_t>(i)), svaVertex(expected[i]))) << i;
    }
    array.insert(13, other, 0, 2);
    EXPECT_EQ(array.vertexCount, 15u);
    EXPECT_TRUE(svaSameBytes(array.vertexAt(14), svaVertex(1)));
}

TEST(SharedVertexArrayTest, RefusedInsertLeavesTheArrayUnchanged)
{
    // Room for the first block's growth only.
    int grants = 0;
    SvaArray array([&grants](std::uint64_t) -> std::shared_ptr<void> {
        return grants-- > 0 ? std::make_shared<int>(0) : nullptr;
    });
    grants = 4; // capacities 1, 2, 4, 8
    for (int i = 0; i < 8; ++i) {
        array.appendVertex(svaVertex(i));
    }
    const SvaArray other = svaArray(40);
    for (std::uint64_t position : {std::uint64_t{3}, std::uint64_t{8}}) {
        grants = 1; // the first block of a rebuilt array, or nothing at the end
        EXPECT_THROW(array.insert(position, other, 0, 40), VectorGeometryAdmissionError) << position;
        svaExpectVertices(array, 8);
        ASSERT_EQ(array.chunks.size(), 1);
        EXPECT_EQ(array.chunks[0].block->records.size(), 8u);
    }
}

TEST(SharedVertexArrayTest, RefusedGrowthAndCloneChangeNothing)
{
    int grants = 1;
    SvaArray array([&grants](std::uint64_t) -> std::shared_ptr<void> {
        return grants-- > 0 ? std::make_shared<int>(0) : nullptr;
    });
    array.appendVertex(svaVertex(0));
    const std::shared_ptr<SvaBlock> block = array.chunks[0].block;
    EXPECT_EQ(svaMessageOf([&] { array.appendVertex(svaVertex(1)); }),
        "Shared vector memory budget exhausted while allocating geometry.");
    EXPECT_EQ(array.vertexCount, 1u);
    EXPECT_EQ(array.chunks[0].block, block);
    EXPECT_EQ(block->records.size(), 1u);
    EXPECT_EQ(block->records.capacity(), 1u);

    SvaArray empty(svaRefuseAll());
    EXPECT_THROW(empty.appendVertex(svaVertex(0)), VectorGeometryAdmissionError);
    EXPECT_EQ(empty.vertexCount, 0u);
    EXPECT_TRUE(empty.chunks.isEmpty());

    const SvaArray copy = array;
    grants = 0;
    EXPECT_EQ(svaMessageOf([&] { array.recolor(0, 1, 1.0f, 1.0f, 1.0f); }),
        "Shared vector memory budget exhausted while copying geometry.");
    EXPECT_EQ(array.chunks[0].block, block);
    svaExpectVertices(array, 1);
    EXPECT_EQ(svaMessageOf([&] { array.mutableChunk(0); }),
        "Shared vector memory budget exhausted while copying geometry.");
    EXPECT_EQ(array.chunks[0].block, block);
}

TEST(SharedVertexArrayTest, RangeErrorsCarryTheirMessages)
{
    SvaArray array = svaArray(10);
    const SvaArray other = svaArray(5);
    const struct {
        const char* name;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"self append", [&] { array.append(array); }, "Self append"},
        {"self range", [&] { array.appendRange(array, 0, 1); }, "Self range append"},
        {"range start", [&] { array.appendRange(other, 6, 0); }, "Shared range"},
        {"range count", [&] { array.appendRange(other, 2, 4); }, "Shared range"},
        {"colour range", [&] { array.recolor(5, 6, 0.0f, 0.0f, 0.0f); }, "Color range"},
        {"colour start", [&] { array.recolor(11, 0, 0.0f, 0.0f, 0.0f); }, "Color range"},
        {"vertex", [&] { array.vertexAt(10); }, "Vertex offset"},
        {"chunk", [&] { array.chunkIndexForVertex(10); }, "Vertex offset"},
        {"insert source", [&] { array.insert(0, other, 3, 6); }, "Shared range"},
        {"insert position", [&] { array.insert(11, other, 0, 1); }, "Vertex offset"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(svaMessageOf(c.call), c.message) << c.name;
        svaExpectVertices(array, 10);
    }
    EXPECT_THROW(array.append(array), std::logic_error);
    EXPECT_THROW(array.vertexAt(10), std::out_of_range);
    array.recolor(10, 0, 0.0f, 0.0f, 0.0f);
    svaExpectVertices(array, 10);
}

TEST(SharedVertexArrayTest, AdmissionFunctionsTravelWithTheBlocks)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 20, nullptr);
    SvaArray charged = svaArray(3, budgetAdmission(budget));
    SvaArray plain;
    EXPECT_FALSE(plain.callbackSnapshot());
    plain.append(charged);
    EXPECT_TRUE(plain.admission) << "adopted on append";

    SvaArray holder;
    holder.chunks = charged.chunks;
    holder.vertexCount = charged.vertexCount;
    const auto snapshot = holder.callbackSnapshot();
    ASSERT_TRUE(snapshot) << "read from the first block";
    const std::uint64_t used = budget->state->used.load();
    auto lease = snapshot(100);
    EXPECT_EQ(budget->state->used.load(), used + 100);
    lease.reset();

    SvaArray adopter;
    adopter.adoptCallback(holder);
    EXPECT_TRUE(adopter.admission);
    adopter.adoptCallback(adopter);
    EXPECT_TRUE(adopter.admission);
}

TEST(SharedVertexArrayTest, AttachLeaseKeepsTheLeaseWithEveryBlockOnce)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 20, nullptr);
    SvaArray array = svaArray(4000);
    array.append(svaArray(10)); // three blocks
    std::shared_ptr<void> lease = budget->tryAcquire(500);
    array.attachLease(nullptr, budgetAdmission(budget));
    EXPECT_FALSE(array.admission) << "a null lease does nothing";

    array.attachLease(lease, budgetAdmission(budget));
    array.attachLease(lease, {});
    ASSERT_EQ(array.chunks.size(), 3);
    for (const auto& chunk : array.chunks) {
        EXPECT_EQ(chunk.block->extraLeases.size(), 1u);
        EXPECT_TRUE(chunk.block->admission);
    }
    EXPECT_TRUE(array.admission);
    lease.reset();
    EXPECT_EQ(budget->state->used.load(), 500u) << "held by the blocks";
    array.clear();
    EXPECT_EQ(array.vertexCount, 0u);
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(SharedVertexArrayTest, MutableChunkAndLastChunk)
{
    SvaArray array = svaArray(10);
    const SvaArray copy = array;
    SvaBlock& writable = array.mutableChunk(0);
    EXPECT_NE(&writable, copy.chunks[0].block.get());
    writable.records[3].kind = 4;
    EXPECT_EQ(array.vertexAt(3).kind, 4);
    EXPECT_EQ(copy.vertexAt(3).kind, 3);
    EXPECT_EQ(&array.mutableChunk(0), &writable) << "sole owner, no second clone";

    SvaArray::Chunk& last = array.lastChunk();
    EXPECT_EQ(last.block.get(), &writable);
    SvaArray empty;
    EXPECT_THROW(empty.lastChunk(), std::out_of_range);
    EXPECT_THROW(empty.mutableChunk(0), std::out_of_range);
}

TEST(SharedVertexArrayTest, BudgetReturnsToZeroAfterEverythingIsDropped)
{
    auto root = std::make_shared<ResourceAdmissionBudget>(64u << 20, nullptr);
    auto budget = std::make_shared<ResourceAdmissionBudget>(32u << 20, root);
    {
        SvaArray a = svaArray(7000, budgetAdmission(budget));
        SvaArray b = a;
        b.appendVertex(svaVertex(1));
        b.recolor(0, 3072, 0.5f, 0.5f, 0.5f);
        b.recolor(5000, 10, 0.1f, 0.5f, 0.5f);
        SvaArray c;
        c.append(a);
        c.append(b);
        c.appendRange(b, 100, 5000);
        c.insert(50, a, 0, 200);
        SvaArray d = c;
        d.recolor(0, d.vertexCount, 1.0f, 0.0f, 0.0f);
        EXPECT_GT(budget->state->used.load(), 0u);
        EXPECT_EQ(root->state->used.load(), budget->state->used.load());
        EXPECT_EQ(budget->state->denied.load(), 0u);
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
    EXPECT_EQ(root->state->used.load(), 0u);
    EXPECT_GT(budget->state->peak.load(), 0u);
}


TEST(SharedVertexArrayTest, SegmentAtFindsOnlyWholeAlignedSegments)
{
    // A segment chunk of two segments (12 vertices), then a plain chunk of 12,
    // then a view that starts mid-segment (block offset 3) of a third block.
    SvaArray array = svaSegmentArray(2);
    SvaArray plain = svaArray(12);
    array.append(plain);
    array.appendView(svaSegmentArray(3), 3, 15); // vertices 24..38, block offsets 3..17
    ASSERT_EQ(array.vertexCount, 39u);

    struct Case {
        std::uint64_t offset;
        int segment; // -1: not found
    };
    const Case cases[] = {
        {0, 0}, {6, 1}, {3, -1}, {1, -1}, {12, -1}, {18, -1}, // segment chunk, plain chunk
        {24, -1}, {27, 1}, {33, 2}, {34, -1}, {38, -1},        // the view: aligned in its block
    };
    for (const Case& c : cases) {
        const auto found = array.segmentAt(c.offset);
        ASSERT_EQ(found.has_value(), c.segment >= 0) << c.offset;
        if (found) {
            SvaVertex end = svaVertex(c.segment);
            end.position[0] += 0.5f;
            EXPECT_TRUE(svaSameBytes(found->start, svaVertex(c.segment))) << c.offset;
            EXPECT_TRUE(svaSameBytes(found->end, end)) << c.offset;
            for (std::uint64_t k = 0; k < 6; ++k) {
                const SvaVertex corner = found->corner(k);
                EXPECT_TRUE(svaSameBytes(corner, array.vertexAt(c.offset + k))) << c.offset << " " << k;
            }
        }
    }
    for (std::uint64_t offset = 0; offset < array.vertexCount; ++offset) {
        EXPECT_NO_THROW(array.segmentAt(offset)) << offset;
    }
    EXPECT_FALSE(array.segmentAt(array.vertexCount).has_value());
    EXPECT_FALSE(SvaArray().segmentAt(0).has_value());
}

} // namespace

TEST(SharedVertexArrayTest, ContiguousDataOfOnePlainChunkIsTheBlockItself)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 20, nullptr);
    {
        const SvaArray array = svaArray(100, budgetAdmission(budget));
        const std::uint64_t before = budget->state->used.load();
        EXPECT_EQ(array.contiguousData(), array.chunks[0].block->records.data());
        EXPECT_EQ(budget->state->used.load(), before);

        // A view into the middle of one block points into it as well.
        SvaArray view;
        view.appendView(array, 10, 20);
        EXPECT_EQ(view.contiguousData(), array.chunks[0].block->records.data() + 10);
        EXPECT_EQ(SvaArray().contiguousData(), nullptr);
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(SharedVertexArrayTest, ContiguousDataCopiesManyChunksOnceUnderALease)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(4 << 20, nullptr);
    {
        SvaArray array = svaArray(7000, budgetAdmission(budget));
        const std::uint64_t blocks = budget->state->used.load();
        const SvaVertex* data = array.contiguousData();
        for (int i = 0; i < 7000; ++i) {
            ASSERT_TRUE(svaSameBytes(data[i], svaVertex(i))) << i;
        }
        EXPECT_EQ(budget->state->used.load(), blocks + 7000u * sizeof(SvaVertex) + SvaArray::blockOverheadBytes);
        // Kept while the count holds.
        EXPECT_EQ(array.contiguousData(), data);
        EXPECT_EQ(budget->state->used.load(), blocks + 7000u * sizeof(SvaVertex) + SvaArray::blockOverheadBytes);

        // An append makes it rebuild with the new vertex.
        array.appendVertex(svaVertex(7000));
        const SvaVertex* grown = array.contiguousData();
        for (int i = 0; i < 7001; ++i) {
            ASSERT_TRUE(svaSameBytes(grown[i], svaVertex(i))) << i;
        }
        // A recolour drops the copy although the count holds.
        array.recolor(0, 1, 1.0f, 0.0f, 0.0f);
        EXPECT_EQ(array.contiguousData()[0].color[0], 255);

        // A copy of the array does not share the cache.
        const SvaArray copy = array;
        EXPECT_NE(copy.contiguousData(), array.contiguousData());
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(SharedVertexArrayTest, ContiguousDataExpandsSegmentBlocks)
{
    const SvaArray segments = svaSegmentArray(5);
    const SvaVertex* data = segments.contiguousData();
    ASSERT_NE(data, nullptr);
    for (std::uint64_t i = 0; i < 30; ++i) {
        ASSERT_TRUE(svaSameBytes(data[i], segments.vertexAt(i))) << i;
    }
    // No admission anywhere: the copy is made without a lease.
    EXPECT_FALSE(segments.callbackSnapshot());

    // The first block's admission pays when the array has none.
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 20, nullptr);
    const SvaArray source = svaArray(3100, budgetAdmission(budget));
    SvaArray view;
    view.append(source);
    view.admission = {};
    const std::uint64_t before = budget->state->used.load();
    view.contiguousData();
    EXPECT_EQ(budget->state->used.load(), before + 3100u * sizeof(SvaVertex) + SvaArray::blockOverheadBytes);
}

TEST(SharedVertexArrayTest, RefusedContiguousCopyThrowsAndChangesNothing)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 20, nullptr);
    SvaArray array = svaArray(4000, budgetAdmission(budget));
    const std::uint64_t before = budget->state->used.load();
    array.admission = svaRefuseAll();
    EXPECT_EQ(svaMessageOf([&] { array.contiguousData(); }),
        "Shared vector memory budget exhausted while allocating geometry.");
    EXPECT_THROW(array.contiguousData(), VectorGeometryAdmissionError);
    EXPECT_EQ(budget->state->used.load(), before);
    svaExpectVertices(array, 4000);
    EXPECT_EQ(array.chunks.size(), 2);
}
