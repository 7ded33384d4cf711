// The terrain packet channel of the renderer: every frame the view's terrain
// selection says which packets it wants, unseen ones retire, the cache is
// trimmed to the geometry budget and new payloads of the demand runtime are
// uploaded a few bounded steps at a time.
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/ChunkedGeometryUpload.h"
#include "viewer3d/viewport/TerrainDemandPlan.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QElapsedTimer>

#include <algorithm>
#include <exception>
#include <utility>

namespace Vantrel3D {

namespace {

std::uint64_t packetBytesLeft(std::uint64_t total, std::uint64_t used)
{
    return total > used ? total - used : 0;
}

} // namespace

void TerrainRenderer::releasePacketSlot(int slot)
{
    if (packets.retiring.empty())
        return;
    const std::uint64_t freed = packets.releaseRetiring(*viewport, slot);
    std::uint64_t& geometryBytes = viewport->memory.geometryBytes;
    geometryBytes -= std::min(freed, geometryBytes);
}

void TerrainRenderer::releaseRetiringTerrainPackets(int slot)
{
    releasePacketSlot(slot);
}

// The packet channel publishes its figures to the viewport as it runs.
void TerrainRenderer::publishPacketDiagnostics() {}

void TerrainRenderer::releaseAllPackets()
{
    forgetAllPackets(packets, viewport->terrainDemand);
    std::vector<TerrainPacketBuffer> released = std::move(packets.resident);
    released.insert(released.end(), packets.retiring.begin(), packets.retiring.end());
    packets.resident.clear();
    packets.retiring.clear();
    packets.desired.clear();
    packets.residentBytes = 0;
    VulkanViewport& window = *viewport;
    // Frames still in flight may draw these: they go with the slot, like the
    // rest of the scene geometry.
    for (const TerrainPacketBuffer& record : released) {
        if (record.buffer == VK_NULL_HANDLE && record.memory == VK_NULL_HANDLE)
            continue;
        retireGeometry(record.bytes, [&window, record] {
            destroyHostBuffer(window, record.buffer, record.memory, record.mapped != nullptr);
        });
    }
}

void TerrainRenderer::uploadPacketChannel()
{
    VulkanViewport& window = *viewport;
    // Outside a frame, what retires waits for the slot of the last recorded
    // frame, which may still be in flight.
    const int slot = window.diagnostics.frameInProgress ? window.currentFrame() : releaseQueue.currentSlot();
    // Slot housekeeping of the retiring packets; running it again within a
    // frame finds nothing.
    releasePacketSlot(slot);
    if ((sceneUpload.meshBuffer == VK_NULL_HANDLE && !sceneUpload.geometryReady)
        || sceneUpload.uploadedRevision != window.scene.revision || !window.streaming.terrainPackets)
        return;
    QElapsedTimer clock;
    clock.start();
    const TerrainMesh& mesh = window.scene.mesh;
    TerrainDemandRuntime& runtime = window.terrainDemand;
    ViewportMemory& memory = window.memory;

    // 1. What the view wants now; the rest leaves at once.
    if (mesh.revision != 0 && !mesh.lodNodes.empty()) {
        const TerrainDemandView view = window.terrainDemandView();
        bool selected = false;
        try {
            if (!view.viewportSize.isEmpty()) {
                packets.desired.clear();
                for (TerrainPacketBuffer& record : packets.resident)
                    record.seen = false;
                const TerrainDemandPredicate listed = [this](const TerrainPacketDemand& d) {
                    return packets.acceptDemand(d);
                };
                planTerrainDemand(mesh, view.viewProjection, view.viewportSize, view.heightScale, view.lodThreshold,
                                  view.roadsShown, view.buildingsShown, 0, 0, {}, listed, view.fallbackRanges, {}, {});
                selected = true;
            }
        } catch (const std::exception&) {
            // A camera the planner refuses keeps what is resident.
            selected = false;
        }
        if (selected) {
            for (std::size_t i = packets.resident.size(); i-- > 0;) {
                if (!packets.resident[i].seen) {
                    packets.retirePacket(i, slot, runtime);
                    ++packets.unseenDrops;
                }
            }
        } else {
            for (TerrainPacketBuffer& record : packets.resident)
                record.seen = true;
        }
    }

    // 2. Budget and trim.
    const std::uint64_t available = window.availableGeometryBytes(memory.imageryBytes);
    const std::uint64_t otherGeometry = packetBytesLeft(memory.geometryBytes, packets.residentBytes);
    const std::uint64_t packetBudget =
        std::min(memory.terrainPacketByteLimit, packetBytesLeft(available, otherGeometry));
    const std::uint64_t maxCount = std::min<std::uint64_t>(memory.terrainPacketLimit, terrainPacketMaxCount);
    packets.trimResidentPackets(packetBudget, maxCount, slot, runtime);

    // 3. Bounded upload steps.
    const std::uint32_t steps = std::clamp<std::uint32_t>(memory.terrainPacketUploadSteps, 1, terrainPacketMaxSteps);
    FrameUploadBudget budget = frameBudget();
    std::uint64_t allocatedTotal = 0;
    for (std::uint32_t step = 0; step < steps; ++step) {
        const std::uint64_t before = budget.usedBytes;
        const std::uint64_t free = packetBytesLeft(window.availableGeometryBytes(memory.imageryBytes),
                                                   memory.geometryBytes);
        const std::uint64_t allocated = uploadNextPacket(packets, window, mesh, runtime.ready, free, packetBudget,
                                                         maxCount, slot, runtime, budget);
        memory.geometryBytes += allocated;
        allocatedTotal += allocated;
        if (budget.usedBytes == before || budget.usedBytes >= budget.limitBytes)
            break;
    }
    storeFrameBudget(budget);

    // 5. Complete packets are the runtime's to know about. Reported before
    // the statistics so that they see the ready list that is left.
    for (const TerrainPacketBuffer& record : packets.resident) {
        if (record.complete())
            markPacketResident(runtime, record.demand, record.priority);
    }

    // 4. Statistics.
    memory.geometryPeakBytes = std::max(memory.geometryPeakBytes, memory.geometryBytes);
    TerrainPacketStatistics& stats = window.terrainPackets;
    stats.lastChannelMilliseconds = double(clock.nsecsElapsed()) / 1e6;
    stats.completedPackets = packets.packetsCompleted;
    stats.residentBytes = packets.residentBytes;
    stats.residentPackets = packets.resident.size();
    stats.retiringPackets = packets.retiring.size();
    stats.incompletePackets = packets.incompletePackets();
    stats.missingBytes = packets.missingBytes();
    stats.unseenDrops = packets.unseenDrops;
    stats.trimEvictions = packets.trimEvictions;
    stats.roomEvictions = packets.roomEvictions;
    if (stats.timingCallback)
        stats.timingCallback(stats);

    // 6. More to do next frame.
    if (allocatedTotal > 0 || stats.incompletePackets > 0 || !packets.retiring.empty())
        window.requestUpdate();
}

} // namespace Vantrel3D
