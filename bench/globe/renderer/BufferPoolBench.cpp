// Vector page buffers (3072 vertices of 28 bytes) made and released through
// the runtime renderer's pool, against one dedicated buffer and memory
// allocation per page, on the window's device.

#include "bench/globe/renderer/RuntimeBenchWindow.h"

#include <QVulkanDeviceFunctions>

namespace {

using namespace Vantrel3D::GlobeRuntime;

constexpr std::uint64_t kPageBytes = 28 * 3072;
constexpr int kPairs = 10000;

RuntimeWindow* shownWindow = nullptr;

VulkanRuntimeRenderer* runtimeRenderer()
{
    return RuntimeBench::rendererOf(shownWindow);
}

void BM_PooledPagePairs(benchmark::State& state)
{
    VulkanRuntimeRenderer* renderer = runtimeRenderer();
    if (renderer == nullptr) {
        state.SkipWithError("needs xcb and Vulkan");
        return;
    }
    // A resident page keeps the block alive, as pages of a shown layer do.
    VulkanRuntimeRenderer::Buffer resident
        = renderer->createBuffer(kPageBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true, true, false);
    for (auto _ : state) {
        VulkanRuntimeRenderer::Buffer page
            = renderer->createBuffer(kPageBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true, true, false);
        benchmark::DoNotOptimize(page.mapped);
        renderer->destroyBuffer(page);
    }
    renderer->destroyBuffer(resident);
}
BENCHMARK(BM_PooledPagePairs)->Iterations(kPairs)->Unit(benchmark::kMicrosecond);

void BM_DedicatedPagePairs(benchmark::State& state)
{
    if (runtimeRenderer() == nullptr) {
        state.SkipWithError("needs xcb and Vulkan");
        return;
    }
    QVulkanWindow& window = *shownWindow;
    const VkDevice device = window.device();
    QVulkanDeviceFunctions* f = window.vulkanInstance()->deviceFunctions(device);
    for (auto _ : state) {
        VkBufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        info.size = kPageBytes;
        info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        VkBuffer buffer = VK_NULL_HANDLE;
        f->vkCreateBuffer(device, &info, nullptr, &buffer);
        VkMemoryRequirements needs{};
        f->vkGetBufferMemoryRequirements(device, buffer, &needs);
        VkMemoryAllocateInfo allocation{};
        allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        allocation.allocationSize = needs.size;
        allocation.memoryTypeIndex = window.hostVisibleMemoryIndex();
        VkDeviceMemory memory = VK_NULL_HANDLE;
        f->vkAllocateMemory(device, &allocation, nullptr, &memory);
        f->vkBindBufferMemory(device, buffer, memory, 0);
        void* mapped = nullptr;
        f->vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &mapped);
        benchmark::DoNotOptimize(mapped);
        f->vkUnmapMemory(device, memory);
        f->vkDestroyBuffer(device, buffer, nullptr);
        f->vkFreeMemory(device, memory, nullptr);
    }
}
BENCHMARK(BM_DedicatedPagePairs)->Iterations(kPairs)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    RuntimeOptions options;
    options.networkEnabled = false;
    return RuntimeBench::runWithWindow(argc, argv, options, 640, 480, shownWindow);
}
