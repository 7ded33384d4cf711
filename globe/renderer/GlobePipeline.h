#pragma once

// Vulkan pipeline and shader-module factories shared by both globe
// renderers. Failures throw std::runtime_error with the caller's message.

#include <vulkan/vulkan_core.h>

class QString;
class QVulkanDeviceFunctions;
class QVulkanWindow;

namespace Vantrel3D::GlobeRuntime {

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
