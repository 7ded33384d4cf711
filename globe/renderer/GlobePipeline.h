#pragma once

// Vulkan pipeline and shader-module factories shared by both globe
// renderers. Failures throw std::runtime_error with the caller's message.

#include <vulkan/vulkan_core.h>

class QString;
class QVulkanDeviceFunctions;
class QVulkanWindow;

namespace Vantrel3D::GlobeRuntime {

// Surface effects compiled into the fragment modules as specialisation
// constants 0 to 2. An effect left out is removed from the code: a software
// rasteriser would otherwise run it masked off on every fragment. With all
// three in, the modules are as written and the frame uniform decides.
struct GlobeSurfaceEffects {
    VkBool32 haze = VK_TRUE;
    VkBool32 demColouring = VK_TRUE;
    VkBool32 sunlight = VK_TRUE;
    bool operator==(const GlobeSurfaceEffects&) const = default;
};

// The states every globe pipeline shares: two stages, triangle list, dynamic
// viewport and scissor, no culling, the window's samples and default render
// pass; the parts below vary.
struct GlobePipelineParts {
    VkShaderModule vertex;
    VkShaderModule fragment;
    VkPipelineLayout layout;
    const VkPipelineVertexInputStateCreateInfo* input;
    VkPolygonMode polygonMode;
    const VkPipelineDepthStencilStateCreateInfo* depth;
    const VkPipelineColorBlendAttachmentState* attachment;
    const GlobeSurfaceEffects* effects = nullptr; // none: every effect in
};

VkPipeline buildGlobePipeline(
    QVulkanDeviceFunctions* functions, QVulkanWindow* window, const GlobePipelineParts& parts, const char* failure);

// The sky pipeline: one screen triangle without vertex input, no depth test
// or write, colour added over what is drawn by the sky's alpha.
VkPipeline buildAtmospherePipeline(QVulkanDeviceFunctions* functions, QVulkanWindow* window, VkShaderModule vertex,
    VkShaderModule fragment, VkPipelineLayout layout);

// Colour = source factor x source + (1 - source alpha) x destination; alpha
// = source + (1 - source alpha) x destination.
VkPipelineColorBlendAttachmentState blendedAttachment(VkBlendFactor sourceColour);

// The module in the file at `path`: "Cannot open SPIR-V module: <path>" when
// it cannot be read, "vkCreateShaderModule failed for <path>" when the
// device refuses it or it is no whole number of 32-bit words.
VkShaderModule loadShaderModule(QVulkanDeviceFunctions* functions, VkDevice device, const QString& path);

} // namespace Vantrel3D::GlobeRuntime
