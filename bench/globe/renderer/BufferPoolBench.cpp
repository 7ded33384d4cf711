// Vector page buffers (3072 vertices of 28 bytes) made and released through
// the runtime renderer's pool, against one dedicated buffer and memory
// allocation per page, on the window's device.

#include "globe/renderer/RuntimeWindow.h"
#include "globe/renderer/VulkanRuntimeRenderer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>
#include <QVulkanInstance>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

using namespace Vantrel3D::GlobeRuntime;

constexpr std::uint64_t kPageBytes = 28 * 3072;
constexpr int kPairs = 10000;

RuntimeWindow* shownWindow = nullptr;

VulkanRuntimeRenderer* runtimeRenderer()
{
    return shownWindow != nullptr ? dynamic_cast<VulkanRuntimeRenderer*>(shownWindow->runtimeRenderer()) : nullptr;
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

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto instance = std::make_unique<QVulkanInstance>();
    std::unique_ptr<RuntimeWindow> window;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && instance->create()) {
        RuntimeOptions options;
        options.networkEnabled = false;
        window = std::make_unique<RuntimeWindow>(options);
        window->setVulkanInstance(instance.get());
        window->setSampleCount(1);
        window->resize(640, 480);
        window->show();
        if (waitFor([&] { return window->isValid() && window->frameCount() > 0; }, 60000)) {
            shownWindow = window.get();
            std::printf("device %s\n", window->physicalDeviceProperties()->deviceName);
        }
    } else {
        std::fprintf(stderr, "needs xcb and Vulkan: run under xvfb-run -a env QT_QPA_PLATFORM=xcb\n");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shownWindow = nullptr;
    // The window goes before its instance.
    if (window) {
        window->destroy();
    }
    window.reset();
    return 0;
}
