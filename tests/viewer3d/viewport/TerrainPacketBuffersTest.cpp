#include "viewer3d/viewport/TerrainPacketBuffers.h"

#include "viewer3d/viewport/TerrainDemandPlan.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Vantrel3D::TerrainDemandRuntime;
using Vantrel3D::TerrainPacketBuffer;
using Vantrel3D::TerrainPacketBuffers;
using Vantrel3D::TerrainPacketDemand;
using Vantrel3D::TerrainVertex;

TerrainPacketDemand packetTableDemand(std::int32_t index, double priority, std::uint32_t count = 6,
                                      std::uint32_t first = 0, std::uint64_t identity = 7)
{
    TerrainPacketDemand d;
    d.identity = identity;
    d.nodeIndex = index;
    d.rect = QRect(8 * index, 0, 8, 8);
    d.kind = 0;
    d.first = first;
    d.count = count;
    d.screenDistance = priority;
    return d;
}

// A resident record without a GPU buffer: retiring and trimming never touch
// Vulkan.
TerrainPacketBuffer packetTableRecord(std::int32_t index, double priority, std::uint64_t bytes)
{
    TerrainPacketBuffer record;
    record.demand = packetTableDemand(index, priority);
    record.vertexCount = record.demand.count;
    record.priority = priority;
    record.bytes = bytes;
    record.copiedBytes = record.payloadBytes();
    return record;
}

TEST(TerrainPacketBuffers, DemandsOverEightMebibytesAreNeverListed)
{
    // 116,508 vertices are 8,388,576 bytes; one more is over 8 MiB.
    TerrainPacketBuffers buffers;
    EXPECT_TRUE(buffers.acceptDemand(packetTableDemand(1, 1.0, 116508)));
    EXPECT_TRUE(buffers.acceptDemand(packetTableDemand(2, 0.5, 116509)));
    ASSERT_EQ(buffers.desired.size(), 1u);
    EXPECT_EQ(buffers.desired[0].nodeIndex, 1);
}

TEST(TerrainPacketBuffers, DesiredListIsOrderedByPriorityIndexAndFirstAndHolds256)
{
    TerrainPacketBuffers buffers;
    buffers.acceptDemand(packetTableDemand(5, 2.0));
    buffers.acceptDemand(packetTableDemand(4, 2.0, 6, 12));
    buffers.acceptDemand(packetTableDemand(4, 2.0, 6, 6));
    buffers.acceptDemand(packetTableDemand(9, 1.0));
    ASSERT_EQ(buffers.desired.size(), 4u);
    EXPECT_EQ(buffers.desired[0].nodeIndex, 9);
    EXPECT_EQ(buffers.desired[1].first, 6u);
    EXPECT_EQ(buffers.desired[2].first, 12u);
    EXPECT_EQ(buffers.desired[3].nodeIndex, 5);

    for (int i = 0; i < 300; ++i)
        buffers.acceptDemand(packetTableDemand(100 + i, 10.0 + i));
    EXPECT_EQ(buffers.desired.size(), 256u);
    // Full: one that would go last is dropped, one in front pushes out the last.
    const TerrainPacketDemand last = buffers.desired.back();
    buffers.acceptDemand(packetTableDemand(999, 1e9));
    EXPECT_EQ(buffers.desired.back().nodeIndex, last.nodeIndex);
    buffers.acceptDemand(packetTableDemand(998, 0.0));
    EXPECT_EQ(buffers.desired.size(), 256u);
    EXPECT_EQ(buffers.desired.front().nodeIndex, 998);
    EXPECT_NE(buffers.desired.back().nodeIndex, last.nodeIndex);
}

TEST(TerrainPacketBuffers, AcceptedDemandMarksItsResidentPacketSeenWithTheNewPriority)
{
    TerrainPacketBuffers buffers;
    buffers.resident.push_back(packetTableRecord(3, 50.0, 4096));
    buffers.resident.push_back(packetTableRecord(4, 50.0, 4096));
    buffers.acceptDemand(packetTableDemand(3, 2.5));
    EXPECT_TRUE(buffers.resident[0].seen);
    EXPECT_EQ(buffers.resident[0].priority, 2.5);
    EXPECT_FALSE(buffers.resident[1].seen);
    EXPECT_EQ(buffers.resident[1].priority, 50.0);
    // Another mesh revision is another packet.
    buffers.acceptDemand(packetTableDemand(4, 1.0, 6, 0, 8));
    EXPECT_FALSE(buffers.resident[1].seen);
}

TEST(TerrainPacketBuffers, LeastImportantIsTheLargestPriorityAndTheEarlierOnTies)
{
    TerrainPacketBuffers buffers;
    for (const double priority : {3.0, 9.0, 1.0, 9.0})
        buffers.resident.push_back(packetTableRecord(int(buffers.resident.size()), priority, 4096));
    EXPECT_EQ(buffers.leastImportantPacket(), 1u);
}

TEST(TerrainPacketBuffers, TrimRetiresTheLeastImportantFirstAndTheRuntimeForgetsThem)
{
    TerrainDemandRuntime runtime;
    runtime.meshRevision = 7;
    runtime.queue.revision = 7;
    TerrainPacketBuffers buffers;
    const double priorities[] = {4.0, 40.0, 2.0, 30.0, 1.0};
    for (int i = 0; i < 5; ++i) {
        buffers.resident.push_back(packetTableRecord(i, priorities[i], 1000));
        buffers.residentBytes += 1000;
        Vantrel3D::markPacketResident(runtime, buffers.resident.back().demand, priorities[i]);
    }
    ASSERT_EQ(runtime.resident.size(), 5u);

    struct Case {
        std::uint64_t maxBytes;
        std::uint64_t maxCount;
        std::vector<std::int32_t> left;
    };
    const Case cases[] = {
        {5000, 5, {0, 1, 2, 3, 4}},
        {4000, 5, {0, 2, 3, 4}},
        {5000, 2, {2, 4}},
    };
    for (const Case& c : cases) {
        TerrainPacketBuffers trimmed = buffers;
        TerrainDemandRuntime& r = runtime;
        trimmed.trimResidentPackets(c.maxBytes, c.maxCount, 2, r);
        std::vector<std::int32_t> left;
        for (const TerrainPacketBuffer& record : trimmed.resident)
            left.push_back(record.demand.nodeIndex);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(trimmed.trimEvictions, 5 - c.left.size());
        EXPECT_EQ(trimmed.retiring.size(), 5 - c.left.size());
        // Retired bytes stay counted until the slot frees them.
        EXPECT_EQ(trimmed.residentBytes, 5000u);
        for (const TerrainPacketBuffer& record : trimmed.retiring) {
            EXPECT_EQ(record.frameSlot, 2);
            EXPECT_FALSE(runtime.queue.isKnown(record.demand));
        }
    }
    EXPECT_EQ(runtime.resident.size(), 2u);
}

TEST(TerrainPacketBuffers, ResidentReportsAreIdempotentAndMoveTheReadyBytes)
{
    TerrainDemandRuntime runtime;
    runtime.meshRevision = 7;
    runtime.queue.revision = 7;
    const TerrainPacketDemand demand = packetTableDemand(2, 3.0);
    for (int copy = 0; copy < 2; ++copy) {
        TerrainDemandRuntime::Ready ready;
        ready.demand = demand;
        ready.vertices.resize(6);
        ready.collected = std::chrono::steady_clock::now();
        runtime.reserved += std::uint64_t(ready.vertices.capacity()) * sizeof(TerrainVertex);
        runtime.ready.push_back(std::move(ready));
    }
    TerrainDemandRuntime::Ready other;
    other.demand = packetTableDemand(3, 1.0);
    other.vertices.resize(6);
    runtime.reserved += std::uint64_t(other.vertices.capacity()) * sizeof(TerrainVertex);
    runtime.ready.push_back(std::move(other));

    // A packet of an older mesh is not reported.
    Vantrel3D::markPacketResident(runtime, packetTableDemand(2, 3.0, 6, 0, 6), 3.0);
    EXPECT_TRUE(runtime.resident.empty());
    EXPECT_EQ(runtime.ready.size(), 3u);

    for (int frame = 0; frame < 3; ++frame)
        Vantrel3D::markPacketResident(runtime, demand, 3.0);
    ASSERT_EQ(runtime.resident.size(), 1u);
    ASSERT_EQ(runtime.ready.size(), 1u);
    EXPECT_EQ(runtime.ready[0].demand.nodeIndex, 3);
    EXPECT_EQ(runtime.reserved, 6u * 72u);
    EXPECT_EQ(runtime.deliveredBytes, 2u * 6u * 72u);
    EXPECT_EQ(runtime.deliveredPackets, 2u);
    EXPECT_TRUE(runtime.queue.isKnown(demand));

    // Forgotten: demandable again.
    Vantrel3D::forgetPacket(runtime, demand);
    EXPECT_TRUE(runtime.resident.empty());
    EXPECT_FALSE(runtime.queue.isKnown(demand));
}

TEST(TerrainPacketBuffers, ForgetAllPacketsForgetsResidentAndRetiring)
{
    TerrainDemandRuntime runtime;
    runtime.meshRevision = 7;
    runtime.queue.revision = 7;
    TerrainPacketBuffers buffers;
    for (int i = 0; i < 4; ++i) {
        buffers.resident.push_back(packetTableRecord(i, double(i), 1000));
        Vantrel3D::markPacketResident(runtime, buffers.resident.back().demand, double(i));
    }
    buffers.retirePacket(1, 0, runtime);
    // A retiring packet reported again (it completed before it retired).
    Vantrel3D::markPacketResident(runtime, buffers.retiring[0].demand, 1.0);
    EXPECT_EQ(runtime.resident.size(), 4u);
    Vantrel3D::forgetAllPackets(buffers, runtime);
    EXPECT_TRUE(runtime.resident.empty());
    EXPECT_TRUE(runtime.queue.known.empty());
}

} // namespace
