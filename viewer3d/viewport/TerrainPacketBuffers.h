#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/TerrainPacketDemand.h"
#include "viewer3d/viewport/FrameUploadBudget.h"
#include "viewer3d/viewport/TerrainDemandRuntime.h"

#include <QVulkanWindow>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

struct TerrainMesh;
struct TerrainVertex;

// Most bytes one packet buffer holds, resident packets kept and packet steps
// run per frame.
inline constexpr std::uint64_t terrainPacketMaxBytes = 8388608;
inline constexpr std::uint32_t terrainPacketMaxCount = 256;
inline constexpr std::uint32_t terrainPacketMaxSteps = 4;

// One demanded terrain packet in its own host-visible vertex buffer.
struct TerrainPacketBuffer {
    // First vertex in the renderer's vertex space: kinds other than 0 follow
    // the mesh's terrain vertices.
    std::uint32_t baseVertex = 0;
    std::uint32_t vertexCount = 0;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // Memory requirement of the buffer.
    std::uint64_t bytes = 0;
    // Identity, index, rectangle, kind, first and count of the demand.
    TerrainPacketDemand demand;
    // The latest priority the view gave it; smaller is more important.
    double priority = 0.0;
    // The view asked for it this frame.
    bool seen = false;
    // Slot after which a retired buffer may be freed; -1 while resident.
    int frameSlot = -1;
    std::uint64_t copiedBytes = 0;
    // Mapping while copying.
    void* mapped = nullptr;
    // The renderer's use number of the last frame that drew it.
    std::uint64_t lastUse = 0;

    std::uint64_t payloadBytes() const { return std::uint64_t(vertexCount) * sizeof(TerrainVertex); }
    bool complete() const { return copiedBytes == payloadBytes(); }
};

// The renderer's bounded GPU cache of terrain packets. GUI thread only,
// inside the frame loop.
struct VANTREL_VIEWER3D_EXPORT TerrainPacketBuffers {
    std::vector<TerrainPacketBuffer> resident;
    // Left the resident list; freed when their slot comes back, or at the
    // next housekeeping when never filled.
    std::vector<TerrainPacketBuffer> retiring;
    // What the view wants this frame, most important first; at most 256.
    std::vector<TerrainPacketDemand> desired;
    // Memory of resident and retiring buffers.
    std::uint64_t residentBytes = 0;
    std::uint64_t unseenDrops = 0;
    std::uint64_t trimEvictions = 0;
    std::uint64_t roomEvictions = 0;
    std::uint64_t buffersMapped = 0;
    std::uint64_t packetsCompleted = 0;
    // Buffers freed while still mapped.
    std::uint64_t unmapsOnRelease = 0;

    // The selection's callback for every packet the view wants: refreshes a
    // resident packet's priority and lists the demand in order. Always true.
    bool acceptDemand(const TerrainPacketDemand& demand);
    // The resident record with the largest priority (the earlier on ties);
    // the list must not be empty.
    std::size_t leastImportantPacket() const;
    // Moves a resident record to the retiring list with the slot and tells
    // the runtime to forget it; its bytes stay counted until it is freed.
    void retirePacket(std::size_t index, int frameSlot, TerrainDemandRuntime& runtime);
    // Retires the least important packets until the resident list fits both
    // limits.
    void trimResidentPackets(std::uint64_t maxBytes, std::uint64_t maxCount, int frameSlot,
                             TerrainDemandRuntime& runtime);
    // Frees the retiring packets that never filled or whose slot is `slot`;
    // returns their bytes, which have left residentBytes.
    std::uint64_t releaseRetiring(QVulkanWindow& window, int slot);
    // Bytes still to copy into incomplete resident packets, and their count.
    std::uint64_t missingBytes() const;
    std::uint64_t incompletePackets() const;
};

// One upload step: finds the most wanted demand whose payload has arrived and
// allocates, continues or makes room for it. Returns the bytes allocated.
// Vulkan failures skip the packet for this frame.
VANTREL_VIEWER3D_EXPORT std::uint64_t uploadNextPacket(TerrainPacketBuffers& buffers, QVulkanWindow& window,
                                                       const TerrainMesh& mesh,
                                                       const std::vector<TerrainDemandRuntime::Ready>& received,
                                                       std::uint64_t availableBytes, std::uint64_t byteCap,
                                                       std::uint64_t maxCount, int frameSlot,
                                                       TerrainDemandRuntime& runtime, FrameUploadBudget& budget);

// One copy step into a packet buffer: maps it when needed and copies what the
// frame budget allows from the copied offset on.
VANTREL_VIEWER3D_EXPORT void copyPacketStep(TerrainPacketBuffers& buffers, TerrainPacketBuffer& record,
                                            const std::vector<TerrainVertex>& payload, QVulkanWindow& window,
                                            FrameUploadBudget& budget);

// Reports to the demand runtime: a packet is complete on the GPU (ignored for
// another mesh revision), a packet left it, and every packet left it.
VANTREL_VIEWER3D_EXPORT void markPacketResident(TerrainDemandRuntime& runtime, const TerrainPacketDemand& demand,
                                                double priority);
VANTREL_VIEWER3D_EXPORT void forgetPacket(TerrainDemandRuntime& runtime, const TerrainPacketDemand& demand);
VANTREL_VIEWER3D_EXPORT void forgetAllPackets(const TerrainPacketBuffers& buffers, TerrainDemandRuntime& runtime);

// What the packet channel publishes to the viewport.
struct TerrainPacketStatistics {
    double lastChannelMilliseconds = 0.0;
    std::uint64_t completedPackets = 0;
    std::uint64_t residentBytes = 0;
    std::uint64_t residentPackets = 0;
    std::uint64_t retiringPackets = 0;
    std::uint64_t incompletePackets = 0;
    std::uint64_t missingBytes = 0;
    std::uint64_t unseenDrops = 0;
    std::uint64_t trimEvictions = 0;
    std::uint64_t roomEvictions = 0;
    // Run after each packet channel when set.
    std::function<void(const TerrainPacketStatistics&)> timingCallback;
};

} // namespace Vantrel3D
