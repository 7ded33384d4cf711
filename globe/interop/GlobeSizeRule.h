#pragma once

// The logical size a host's width and height give a globe window.

#include "vantrel.globe_export.h"

#include <QSize>

#include <cstdint>

class QVulkanWindow;

namespace Vantrel3D::GlobeRuntime::Interop {

// In logical pixels: the longest side and the largest area a globe window
// may have.
struct GlobeSizeLimits {
    std::int64_t maximumSide = 0;
    std::int64_t pixelBudget = 0;
};

// Each side at most what the window system shows and what the Vulkan device
// allows for a 2D image (maxImageDimension2D); the area at most what one
// device allocation holds (maxMemoryAllocationSize) for the widest texel of
// the images sized to the window. Without a device, the window system's
// limit alone.
VANTREL_GLOBE_EXPORT GlobeSizeLimits globeSizeLimits(QVulkanWindow& window);

// The size within globeSizeLimits, the shape kept. The swap chain follows
// the window's size, and a larger one runs the device out of memory, which
// software drivers do not survive. A clamped size is logged as
// "globe.size.clamped".
VANTREL_GLOBE_EXPORT QSize globeSizeRule(QVulkanWindow& window, int width, int height);

} // namespace Vantrel3D::GlobeRuntime::Interop
