// Staging a 4096 x 4096 ARGB32 image into a texture's mapped staging buffer
// (preparation at the target size, then 4 MiB stage steps that convert one
// row at a time), beside QImage::convertToFormat(Format_RGBA8888) of the
// whole image plus one memcpy into a mapped host-coherent buffer of the same
// size. Run under xvfb-run -a env QT_QPA_PLATFORM=xcb.

#include "viewer3d/viewport/ChunkedGeometryUpload.h"
#include "viewer3d/viewport/TextureBudget.h"
#include "viewer3d/viewport/VulkanTexture.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include "ViewportBenchWindow.h"

#include <benchmark/benchmark.h>

#include <QPainter>
#include <QVulkanDeviceFunctions>

#include <cstring>

namespace {

constexpr int textureBenchSide = 4096;

Vantrel3D::VulkanViewport* textureBenchWindow = nullptr;

QImage textureBenchImage()
{
    QImage image(textureBenchSide, textureBenchSide, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, textureBenchSide, textureBenchSide);
    gradient.setColorAt(0.0, QColor(20, 80, 160, 255));
    gradient.setColorAt(1.0, QColor(240, 200, 40, 180));
    painter.fillRect(image.rect(), gradient);
    return image;
}

void BM_VulkanTextureStage(benchmark::State& state)
{
    if (!textureBenchWindow) {
        state.SkipWithError("needs xcb and Vulkan");
        return;
    }
    const QImage image = textureBenchImage();
    Vantrel3D::TextureBudget budget;
    budget.gpuLimit = 1024ull << 20;
    Vantrel3D::VulkanTexture texture;
    texture.initialize(textureBenchWindow, &budget);
    for (auto _ : state) {
        texture.prepare(image, false);
        while (!texture.isStaged())
            texture.stage(UINT64_MAX);
        benchmark::DoNotOptimize(texture.mapped);
        state.PauseTiming();
        texture.release();
        state.ResumeTiming();
    }
    texture.destroy();
    state.SetBytesProcessed(state.iterations() * std::int64_t(textureBenchSide) * textureBenchSide * 4);
}

void BM_ConvertAndMemcpy(benchmark::State& state)
{
    if (!textureBenchWindow) {
        state.SkipWithError("needs xcb and Vulkan");
        return;
    }
    QVulkanWindow& window = *textureBenchWindow;
    QVulkanDeviceFunctions* f = window.vulkanInstance()->deviceFunctions(window.device());
    const VkDeviceSize bytes = VkDeviceSize(textureBenchSide) * textureBenchSide * 4;
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = bytes;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    f->vkCreateBuffer(window.device(), &info, nullptr, &buffer);
    VkMemoryRequirements needs{};
    f->vkGetBufferMemoryRequirements(window.device(), buffer, &needs);
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = needs.size;
    allocation.memoryTypeIndex = std::uint32_t(Vantrel3D::hostCoherentMemoryType(window, needs.memoryTypeBits));
    VkDeviceMemory memory = VK_NULL_HANDLE;
    f->vkAllocateMemory(window.device(), &allocation, nullptr, &memory);
    f->vkBindBufferMemory(window.device(), buffer, memory, 0);
    void* mapped = nullptr;
    f->vkMapMemory(window.device(), memory, 0, VK_WHOLE_SIZE, 0, &mapped);

    const QImage image = textureBenchImage();
    for (auto _ : state) {
        const QImage converted = image.convertToFormat(QImage::Format_RGBA8888);
        std::memcpy(mapped, converted.constBits(), std::size_t(bytes));
        benchmark::DoNotOptimize(mapped);
    }
    f->vkUnmapMemory(window.device(), memory);
    f->vkDestroyBuffer(window.device(), buffer, nullptr);
    f->vkFreeMemory(window.device(), memory, nullptr);
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}

BENCHMARK(BM_VulkanTextureStage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertAndMemcpy)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return ViewportBench::runWithWindow(argc, argv, textureBenchWindow, 30000);
}
