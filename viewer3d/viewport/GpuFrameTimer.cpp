#include "viewer3d/viewport/GpuFrameTimer.h"

#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>
#include <QVulkanWindow>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace Vantrel3D {

double gpuTicksToMilliseconds(std::uint64_t begin, std::uint64_t end, std::uint32_t validBits, float period)
{
    if (validBits < 1 || validBits > 64 || !(period > 0.0f) || !std::isfinite(period))
        return std::numeric_limits<double>::quiet_NaN();
    std::uint64_t ticks = end - begin;
    if (validBits < 64)
        ticks &= (std::uint64_t(1) << validBits) - 1;
    return static_cast<double>(ticks) * static_cast<double>(period) / 1e6;
}

QByteArray gpuTimingViewKey(std::uint64_t terrainRevision, std::uint64_t timingResetCount, QSize swapChainSize)
{
    QByteArray key(24, Qt::Uninitialized);
    const std::uint32_t width = static_cast<std::uint32_t>(std::max(0, swapChainSize.width()));
    const std::uint32_t height = static_cast<std::uint32_t>(std::max(0, swapChainSize.height()));
    std::memcpy(key.data(), &terrainRevision, 8);
    std::memcpy(key.data() + 8, &timingResetCount, 8);
    std::memcpy(key.data() + 16, &width, 4);
    std::memcpy(key.data() + 20, &height, 4);
    return key;
}

bool GpuFrameTimer::createTimestampPool(QVulkanWindow* window)
{
    error.clear();
    querySlots = {};
    currentKey.clear();
    currentKeyValid = false;
    lastSlot = -1;
    failed = false;
    failure = VK_SUCCESS;
    lastValid = false;
    notReadyCount = 0;
    validBits = 0;
    period = 0.0f;

    device = window->device();
    QVulkanInstance* instance = window->vulkanInstance();
    deviceFunctions = instance->deviceFunctions(device);
    QVulkanFunctions* f = instance->functions();

    std::uint32_t familyCount = 0;
    f->vkGetPhysicalDeviceQueueFamilyProperties(window->physicalDevice(), &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    f->vkGetPhysicalDeviceQueueFamilyProperties(window->physicalDevice(), &familyCount, families.data());
    const std::uint32_t family = window->graphicsQueueFamilyIndex();
    if (family >= familyCount || families[family].timestampValidBits == 0)
        return false;
    validBits = families[family].timestampValidBits;
    period = window->physicalDeviceProperties()->limits.timestampPeriod;
    if (validBits < 1 || validBits > 64 || !(period > 0.0f))
        return false;

    VkQueryPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = queryCount;
    const VkResult result = deviceFunctions->vkCreateQueryPool(device, &info, nullptr, &queryPool);
    if (result != VK_SUCCESS) {
        queryPool = VK_NULL_HANDLE;
        error = QStringLiteral("Timestamp query pool creation failed (Vulkan %1)").arg(static_cast<int>(result));
        return false;
    }
    return true;
}

bool GpuFrameTimer::collectGpuFrameTime(int slot, const QByteArray& key, FrameTimeSamples& samples)
{
    lastSlot = -1;
    lastValid = false;
    if (!currentKeyValid || currentKey != key) {
        clearTimingSamples(samples);
        currentKey = key;
        currentKeyValid = true;
    }
    if (failed || slot < 0 || slot >= slotCount)
        return false;
    Slot& state = querySlots[static_cast<std::size_t>(slot)];
    if (state.pending) {
        std::array<std::uint64_t, 4> results{};
        VkResult result = VK_SUCCESS;
        if (queryReader) {
            result = queryReader(slot, results);
        } else {
            result = deviceFunctions->vkGetQueryPoolResults(
                device, queryPool, static_cast<std::uint32_t>(2 * slot), 2, sizeof(results), results.data(),
                2 * sizeof(std::uint64_t), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
        }
        if (result != VK_SUCCESS && result != VK_NOT_READY) {
            failed = true;
            failure = result;
            clearTimingSamples(samples);
            return false;
        }
        if (result == VK_SUCCESS && results[1] != 0 && results[3] != 0) {
            const double ms = gpuTicksToMilliseconds(results[0], results[2], validBits, period);
            if (state.key == currentKey) {
                lastValid = std::isfinite(ms) && ms >= 0.0;
                addTimingSample(samples, ms);
            }
            state.pending = false;
            state.key = key;
            lastSlot = slot;
            return true;
        }
        ++notReadyCount;
        return false;
    }
    state.key = key;
    lastSlot = slot;
    return true;
}

void GpuFrameTimer::release()
{
    if (queryPool != VK_NULL_HANDLE && deviceFunctions)
        deviceFunctions->vkDestroyQueryPool(device, queryPool, nullptr);
    QueryReader reader = std::move(queryReader);
    *this = GpuFrameTimer{};
    queryReader = std::move(reader);
}

} // namespace Vantrel3D
