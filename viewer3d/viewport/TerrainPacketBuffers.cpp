// The bounded GPU cache of demanded terrain packets: one host-visible vertex
// buffer per packet, admitted within the geometry budget, evicted by priority
// with a margin, filled within the frame's upload budget.
#include "viewer3d/viewport/TerrainPacketBuffers.h"

#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/ChunkedGeometryUpload.h"
#include "viewer3d/viewport/TerrainDemandPlan.h"

#include <QVulkanDeviceFunctions>
#include <QVulkanInstance>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kPacketVertexBytes = sizeof(TerrainVertex);

// Same piece of terrain of the same mesh, the rectangle aside.
bool samePacket(const TerrainPacketDemand& a, const TerrainPacketDemand& b)
{
    return a.identity == b.identity && a.nodeIndex == b.nodeIndex && a.kind == b.kind && a.first == b.first
        && a.count == b.count;
}

// Orders the desired list: priority, then index, then first vertex.
bool moreImportant(const TerrainPacketDemand& a, const TerrainPacketDemand& b)
{
    if (a.screenDistance != b.screenDistance)
        return a.screenDistance < b.screenDistance;
    if (a.nodeIndex != b.nodeIndex)
        return a.nodeIndex < b.nodeIndex;
    return a.first < b.first;
}

QVulkanDeviceFunctions* packetDeviceFunctions(QVulkanWindow& window)
{
    return window.vulkanInstance()->deviceFunctions(window.device());
}

} // namespace

bool TerrainPacketBuffers::acceptDemand(const TerrainPacketDemand& demand)
{
    for (TerrainPacketBuffer& record : resident) {
        if (samePacket(record.demand, demand)) {
            record.seen = true;
            record.priority = demand.screenDistance;
        }
    }
    if (std::uint64_t(demand.count) * kPacketVertexBytes > terrainPacketMaxBytes)
        return true;
    const auto at = std::upper_bound(desired.begin(), desired.end(), demand, moreImportant);
    if (desired.size() >= terrainPacketMaxCount && at == desired.end())
        return true;
    desired.insert(at, demand);
    if (desired.size() > terrainPacketMaxCount)
        desired.pop_back();
    return true;
}

std::size_t TerrainPacketBuffers::leastImportantPacket() const
{
    std::size_t least = 0;
    for (std::size_t i = 1; i < resident.size(); ++i) {
        if (resident[i].priority > resident[least].priority)
            least = i;
    }
    return least;
}

void TerrainPacketBuffers::retirePacket(std::size_t index, int frameSlot, TerrainDemandRuntime& runtime)
{
    TerrainPacketBuffer record = resident[index];
    record.frameSlot = frameSlot;
    resident.erase(resident.begin() + std::ptrdiff_t(index));
    forgetPacket(runtime, record.demand);
    retiring.push_back(record);
}

void TerrainPacketBuffers::trimResidentPackets(std::uint64_t maxBytes, std::uint64_t maxCount, int frameSlot,
                                               TerrainDemandRuntime& runtime)
{
    // Retiring buffers are already on their way out: only what stays
    // resident is trimmed.
    std::uint64_t bytes = 0;
    for (const TerrainPacketBuffer& record : resident)
        bytes += record.bytes;
    while (!resident.empty() && (resident.size() > maxCount || bytes > maxBytes)) {
        const std::size_t least = leastImportantPacket();
        bytes -= resident[least].bytes;
        retirePacket(least, frameSlot, runtime);
        ++trimEvictions;
    }
}

std::uint64_t TerrainPacketBuffers::releaseRetiring(QVulkanWindow& window, int slot)
{
    std::uint64_t freed = 0;
    for (auto record = retiring.begin(); record != retiring.end();) {
        if (record->complete() && record->frameSlot != slot) {
            ++record;
            continue;
        }
        if (record->mapped)
            ++unmapsOnRelease;
        destroyHostBuffer(window, record->buffer, record->memory, record->mapped != nullptr);
        freed += record->bytes;
        record = retiring.erase(record);
    }
    residentBytes -= std::min(freed, residentBytes);
    return freed;
}

std::uint64_t TerrainPacketBuffers::missingBytes() const
{
    std::uint64_t missing = 0;
    for (const TerrainPacketBuffer& record : resident)
        missing += record.payloadBytes() - std::min(record.copiedBytes, record.payloadBytes());
    return missing;
}

std::uint64_t TerrainPacketBuffers::incompletePackets() const
{
    return std::uint64_t(std::count_if(resident.begin(), resident.end(),
                                       [](const TerrainPacketBuffer& record) { return !record.complete(); }));
}

void copyPacketStep(TerrainPacketBuffers& buffers, TerrainPacketBuffer& record,
                    const std::vector<TerrainVertex>& payload, QVulkanWindow& window, FrameUploadBudget& budget)
{
    const std::uint64_t total = record.payloadBytes();
    // The payload was checked against the record before; a short one is
    // never read past its end.
    if (std::uint64_t(payload.size()) * kPacketVertexBytes < total || record.copiedBytes >= total)
        return;
    QVulkanDeviceFunctions* f = packetDeviceFunctions(window);
    if (!record.mapped) {
        void* mapped = nullptr;
        if (f->vkMapMemory(window.device(), record.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS || !mapped)
            return;
        record.mapped = mapped;
        ++buffers.buffersMapped;
    }
    const std::uint64_t length = budget.consume(total - record.copiedBytes);
    if (length > 0)
        std::memcpy(static_cast<unsigned char*>(record.mapped) + record.copiedBytes,
                    reinterpret_cast<const unsigned char*>(payload.data()) + record.copiedBytes, length);
    record.copiedBytes += length;
    if (record.complete()) {
        f->vkUnmapMemory(window.device(), record.memory);
        record.mapped = nullptr;
        ++buffers.packetsCompleted;
    }
}

std::uint64_t uploadNextPacket(TerrainPacketBuffers& buffers, QVulkanWindow& window, const TerrainMesh& mesh,
                               const std::vector<TerrainDemandRuntime::Ready>& received, std::uint64_t availableBytes,
                               std::uint64_t byteCap, std::uint64_t maxCount, int frameSlot,
                               TerrainDemandRuntime& runtime, FrameUploadBudget& budget)
{
    if (byteCap == 0 || maxCount == 0)
        return 0;
    for (const TerrainPacketDemand& demand : buffers.desired) {
        const auto payload = std::find_if(received.begin(), received.end(), [&](const TerrainDemandRuntime::Ready& r) {
            return samePacket(r.demand, demand);
        });
        if (payload == received.end())
            continue;
        if (demand.identity != mesh.revision || payload->vertices.size() != demand.count)
            continue;
        const std::uint64_t base = std::uint64_t(demand.first) + (demand.kind != 0 ? terrainVertexCount(mesh) : 0);
        if (base > UINT32_MAX)
            continue;
        const auto baseVertex = std::uint32_t(base);
        const auto sameRange = [&](const TerrainPacketBuffer& r) {
            return r.baseVertex == baseVertex && r.vertexCount == demand.count;
        };
        if (std::any_of(buffers.resident.begin(), buffers.resident.end(), [&](const TerrainPacketBuffer& r) {
                return sameRange(r) && r.complete() && r.buffer != VK_NULL_HANDLE;
            }))
            continue;
        const std::uint64_t bytes = std::uint64_t(demand.count) * kPacketVertexBytes;
        if (demand.count == 0 || bytes > terrainPacketMaxBytes || bytes > byteCap)
            continue;
        if (budget.usedBytes >= budget.limitBytes) {
            ++budget.deferrals;
            return 0;
        }
        const auto copying = std::find_if(buffers.resident.begin(), buffers.resident.end(),
                                          [&](const TerrainPacketBuffer& r) {
                                              return sameRange(r) && !r.complete() && r.demand.identity == demand.identity
                                                  && r.demand.kind == demand.kind
                                                  && r.demand.nodeIndex == demand.nodeIndex;
                                          });
        if (copying != buffers.resident.end()) {
            copyPacketStep(buffers, *copying, payload->vertices, window, budget);
            return 0;
        }

        VkMemoryRequirements needs{};
        const VkBuffer buffer = createVertexBuffer(window, bytes, needs);
        if (buffer == VK_NULL_HANDLE)
            return 0;
        const std::uint64_t s = needs.size;
        const bool admitted = s <= byteCap && s <= availableBytes
            && s <= byteCap - std::min(buffers.residentBytes, byteCap)
            && buffers.retiring.size() + buffers.resident.size() < maxCount;
        if (!admitted) {
            destroyHostBuffer(window, buffer, VK_NULL_HANDLE, false);
            std::uint64_t retiringBytes = 0;
            for (const TerrainPacketBuffer& r : buffers.retiring)
                retiringBytes += r.bytes;
            // Retiring buffers about to be freed make room without evicting.
            if (!buffers.retiring.empty() && retiringBytes >= s - std::min(availableBytes, s))
                continue;
            if (buffers.resident.empty())
                continue;
            const std::size_t least = buffers.leastImportantPacket();
            // A clear margin, so that packets of similar importance do not
            // replace each other back and forth.
            if (std::isfinite(demand.screenDistance)
                && buffers.resident[least].priority > 1.25 * demand.screenDistance + 8.0) {
                buffers.retirePacket(least, frameSlot, runtime);
                ++buffers.roomEvictions;
                return 0;
            }
            continue;
        }
        const VkDeviceMemory memory = bindHostCoherentMemory(window, buffer, needs);
        if (memory == VK_NULL_HANDLE) {
            destroyHostBuffer(window, buffer, VK_NULL_HANDLE, false);
            return 0;
        }
        TerrainPacketBuffer record;
        record.baseVertex = baseVertex;
        record.vertexCount = demand.count;
        record.buffer = buffer;
        record.memory = memory;
        record.bytes = s;
        record.demand = demand;
        record.priority = demand.screenDistance;
        record.seen = true;
        buffers.resident.push_back(record);
        buffers.residentBytes += s;
        copyPacketStep(buffers, buffers.resident.back(), payload->vertices, window, budget);
        return s;
    }
    return 0;
}

void markPacketResident(TerrainDemandRuntime& runtime, const TerrainPacketDemand& demand, double priority)
{
    TerrainPacketDemand reported = demand;
    reported.screenDistance = priority;
    runtime.packetUploaded(reported);
}

void forgetPacket(TerrainDemandRuntime& runtime, const TerrainPacketDemand& demand)
{
    runtime.packetEvicted(demand);
}

void forgetAllPackets(const TerrainPacketBuffers& buffers, TerrainDemandRuntime& runtime)
{
    for (const TerrainPacketBuffer& record : buffers.resident)
        forgetPacket(runtime, record.demand);
    for (const TerrainPacketBuffer& record : buffers.retiring)
        forgetPacket(runtime, record.demand);
}

} // namespace Vantrel3D
