// Terrain packets per second through uploadNextPacket on the window's device:
// packets of 64 x 64 cells (24,576 vertices, 1.77 MB), each a new
// host-visible buffer allocated, mapped and filled in one step with the
// frame budget unlimited, beside a plain memcpy of the same payloads into
// host-coherent buffers that were made and mapped beforehand. Run under
// xvfb-run -a env QT_QPA_PLATFORM=xcb.

#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/ChunkedGeometryUpload.h"
#include "viewer3d/viewport/TerrainPacketBuffers.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include "ViewportBenchWindow.h"

#include <benchmark/benchmark.h>

#include <QVulkanDeviceFunctions>

#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t packetBenchVertices = 64 * 64 * 6;
constexpr int packetBenchBatch = 16;

Vantrel3D::VulkanViewport* packetBenchWindow = nullptr;

// A batch of received payloads, each its own demand of the mesh revision.
std::vector<Vantrel3D::TerrainDemandRuntime::Ready> packetBenchPayloads(std::uint64_t revision)
{
    std::vector<Vantrel3D::TerrainDemandRuntime::Ready> payloads(packetBenchBatch);
    for (int p = 0; p < packetBenchBatch; ++p) {
        Vantrel3D::TerrainPacketDemand& d = payloads[std::size_t(p)].demand;
        d.identity = revision;
        d.nodeIndex = p;
        d.rect = QRect(64 * p, 0, 64, 64);
        d.first = std::uint32_t(p) * packetBenchVertices;
        d.count = packetBenchVertices;
        d.screenDistance = double(p);
        auto& vertices = payloads[std::size_t(p)].vertices;
        vertices.resize(packetBenchVertices);
        for (std::uint32_t i = 0; i < packetBenchVertices; ++i) {
            vertices[i].position[0] = float(i % 64);
            vertices[i].position[2] = float(i / 64 + std::uint32_t(p));
        }
    }
    return payloads;
}

void BM_UploadNextPacket(benchmark::State& state)
{
    if (!packetBenchWindow) {
        state.SkipWithError("no Vulkan window");
        return;
    }
    Vantrel3D::VulkanViewport& window = *packetBenchWindow;
    Vantrel3D::TerrainMesh mesh;
    mesh.revision = 3;
    Vantrel3D::TerrainDemandRuntime runtime;
    runtime.meshRevision = mesh.revision;
    const auto payloads = packetBenchPayloads(mesh.revision);
    Vantrel3D::TerrainPacketBuffers buffers;
    for (const auto& payload : payloads)
        buffers.acceptDemand(payload.demand);
    const std::uint64_t cap = std::uint64_t(packetBenchBatch) * 4 * 1024 * 1024;
    std::int64_t packets = 0;
    for (auto _ : state) {
        Vantrel3D::FrameUploadBudget budget{UINT64_MAX, 0, 0};
        int uploaded = 0;
        while (Vantrel3D::uploadNextPacket(buffers, window, mesh, payloads, UINT64_MAX, cap, 256, 0, runtime, budget)
               > 0)
            ++uploaded;
        state.PauseTiming();
        const bool complete = uploaded == packetBenchBatch && buffers.incompletePackets() == 0;
        // Nothing draws them: they go at once.
        while (!buffers.resident.empty())
            buffers.retirePacket(0, 0, runtime);
        buffers.releaseRetiring(window, 0);
        state.ResumeTiming();
        if (!complete) {
            state.SkipWithError("packet upload failed");
            break;
        }
        packets += uploaded;
    }
    state.SetItemsProcessed(packets);
    state.SetBytesProcessed(packets * std::int64_t(packetBenchVertices) * 72);
}
BENCHMARK(BM_UploadNextPacket)->Unit(benchmark::kMillisecond)->UseRealTime();

// Mapped host-coherent buffers of one packet each.
struct PacketBenchMapped {
    std::vector<VkBuffer> buffers;
    std::vector<VkDeviceMemory> memories;
    std::vector<void*> mapped;
};

bool packetBenchMake(QVulkanWindow& window, std::uint64_t bytes, PacketBenchMapped& out)
{
    QVulkanDeviceFunctions* f = window.vulkanInstance()->deviceFunctions(window.device());
    out.buffers.assign(packetBenchBatch, VK_NULL_HANDLE);
    out.memories.assign(packetBenchBatch, VK_NULL_HANDLE);
    out.mapped.assign(packetBenchBatch, nullptr);
    for (std::size_t p = 0; p < std::size_t(packetBenchBatch); ++p) {
        VkBufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        info.size = bytes;
        info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        if (f->vkCreateBuffer(window.device(), &info, nullptr, &out.buffers[p]) != VK_SUCCESS)
            return false;
        VkMemoryRequirements needs{};
        f->vkGetBufferMemoryRequirements(window.device(), out.buffers[p], &needs);
        const int type = Vantrel3D::hostCoherentMemoryType(window, needs.memoryTypeBits);
        VkMemoryAllocateInfo allocation{};
        allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        allocation.allocationSize = needs.size;
        allocation.memoryTypeIndex = std::uint32_t(type);
        if (type < 0 || f->vkAllocateMemory(window.device(), &allocation, nullptr, &out.memories[p]) != VK_SUCCESS
            || f->vkBindBufferMemory(window.device(), out.buffers[p], out.memories[p], 0) != VK_SUCCESS
            || f->vkMapMemory(window.device(), out.memories[p], 0, bytes, 0, &out.mapped[p]) != VK_SUCCESS)
            return false;
    }
    return true;
}

void packetBenchFree(QVulkanWindow& window, PacketBenchMapped& made)
{
    QVulkanDeviceFunctions* f = window.vulkanInstance()->deviceFunctions(window.device());
    for (std::size_t p = 0; p < made.buffers.size(); ++p) {
        if (made.mapped[p])
            f->vkUnmapMemory(window.device(), made.memories[p]);
        if (made.buffers[p] != VK_NULL_HANDLE)
            f->vkDestroyBuffer(window.device(), made.buffers[p], nullptr);
        if (made.memories[p] != VK_NULL_HANDLE)
            f->vkFreeMemory(window.device(), made.memories[p], nullptr);
    }
    made = PacketBenchMapped{};
}

// The peer: the same payloads copied with memcpy into mapped host-coherent
// buffers of the same sizes, made beforehand (argument 0) or made and mapped
// within the timed loop like the packet buffers (argument 1; freeing is not
// timed on either side).
void BM_MemcpyIntoMappedPacketBuffers(benchmark::State& state)
{
    if (!packetBenchWindow) {
        state.SkipWithError("no Vulkan window");
        return;
    }
    QVulkanWindow& window = *packetBenchWindow;
    const bool fresh = state.range(0) != 0;
    const auto payloads = packetBenchPayloads(3);
    const std::uint64_t bytes = std::uint64_t(packetBenchVertices) * 72;
    PacketBenchMapped made;
    if (!fresh && !packetBenchMake(window, bytes, made)) {
        packetBenchFree(window, made);
        state.SkipWithError("cannot make the mapped buffers");
        return;
    }
    std::int64_t packets = 0;
    for (auto _ : state) {
        if (fresh && !packetBenchMake(window, bytes, made)) {
            state.SkipWithError("cannot make the mapped buffers");
            break;
        }
        for (std::size_t p = 0; p < std::size_t(packetBenchBatch); ++p) {
            std::memcpy(made.mapped[p], payloads[p].vertices.data(), bytes);
            benchmark::DoNotOptimize(made.mapped[p]);
        }
        packets += packetBenchBatch;
        if (fresh) {
            state.PauseTiming();
            packetBenchFree(window, made);
            state.ResumeTiming();
        }
    }
    packetBenchFree(window, made);
    state.SetItemsProcessed(packets);
    state.SetBytesProcessed(packets * std::int64_t(bytes));
}
BENCHMARK(BM_MemcpyIntoMappedPacketBuffers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return ViewportBench::runWithWindow(argc, argv, packetBenchWindow, 60000);
}
