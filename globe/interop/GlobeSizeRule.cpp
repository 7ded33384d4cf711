#include "globe/interop/GlobeSizeRule.h"

#include "viewer/interop/ViewerSizeRule.h"

#include <QVulkanFunctions>
#include <QVulkanInstance>
#include <QVersionNumber>
#include <QVulkanWindow>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Vantrel3D::GlobeRuntime::Interop {

namespace {

// A depth-stencil image of 32-bit depth and 8-bit stencil may take eight
// bytes a pixel, the widest of the images that follow the window's size.
constexpr std::uint64_t kWidestTexelBytes = 8;

struct DeviceLimits {
    std::uint64_t maximumSide = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t maximumAllocation = std::numeric_limits<std::uint64_t>::max();
};

// The limits of the device the window will render with (its first device,
// which QVulkanWindow takes unless told otherwise); none without a device.
DeviceLimits deviceLimits(QVulkanWindow& window)
{
    DeviceLimits limits;
    QVulkanInstance* instance = window.vulkanInstance();
    if (!instance || !instance->isValid() || window.availablePhysicalDevices().isEmpty())
        return limits;
    const VkPhysicalDeviceProperties* properties = window.physicalDeviceProperties();
    const VkPhysicalDevice device = window.physicalDevice();
    if (!properties || device == VK_NULL_HANDLE)
        return limits;
    limits.maximumSide = properties->limits.maxImageDimension2D;
    if (properties->apiVersion >= VK_API_VERSION_1_1 && instance->apiVersion() >= QVersionNumber(1, 1)) {
        VkPhysicalDeviceMaintenance3Properties maintenance{};
        maintenance.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES;
        VkPhysicalDeviceProperties2 extended{};
        extended.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
        extended.pNext = &maintenance;
        instance->functions()->vkGetPhysicalDeviceProperties2(device, &extended);
        if (maintenance.maxMemoryAllocationSize > 0)
            limits.maximumAllocation = maintenance.maxMemoryAllocationSize;
    }
    return limits;
}

} // namespace

GlobeSizeLimits globeSizeLimits(QVulkanWindow& window)
{
    const DeviceLimits device = deviceLimits(window);
    // Device limits count physical pixels; the host's sizes are logical.
    const double ratio = std::max(1.0, window.devicePixelRatio());
    const double side = std::min<double>(Vantrel::Viewer::Interop::windowSystemMaximumSide(),
                                         std::floor(double(device.maximumSide) / ratio));
    const double pixels = std::floor(double(device.maximumAllocation / kWidestTexelBytes) / (ratio * ratio));
    // Any area beyond the side's square is no limit; this keeps the value in range.
    const double area = std::min(pixels, side * side);
    return {std::max<std::int64_t>(1, std::int64_t(side)), std::max<std::int64_t>(1, std::int64_t(area))};
}

QSize globeSizeRule(QVulkanWindow& window, int width, int height)
{
    const GlobeSizeLimits limits = globeSizeLimits(window);
    return Vantrel::Viewer::Interop::boundedWindowSize(width, height, limits.maximumSide, limits.pixelBudget,
                                                       QStringLiteral("globe"), QStringLiteral("globe.size.clamped"));
}

} // namespace Vantrel3D::GlobeRuntime::Interop
