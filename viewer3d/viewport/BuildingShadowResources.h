#pragma once

#include "vantrel.viewer3d_export.h"

#include <QMatrix4x4>
#include <QString>

#include <vulkan/vulkan.h>

#include <cstdint>
#include <functional>
#include <vector>

class QVulkanDeviceFunctions;

namespace Vantrel3D {

class TextureBudget;
class VulkanViewport;

// One depth map of a frame slot with its 80-byte ShadowData buffer. The
// descriptor set outlives the map's images, so that it is allocated once.
struct ShadowMap {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory imageMemory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkBuffer uniformBuffer = VK_NULL_HANDLE;
    VkDeviceMemory uniformMemory = VK_NULL_HANDLE;
    VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
    // Edge length in texels; 0 when there is no map.
    std::uint32_t size = 0;
    std::uint64_t allocatedBytes = 0;
    std::uint64_t contentKey = 0;
    bool contentValid = false;
};

// The depth-only pass of building shadows and its maps, one per concurrent
// frame. Kind 0 is the architectural sun map (sampler and ShadowData set),
// kind 1 the contact map of the placed model (sampler only). GUI thread only;
// a slot's map is touched only after Qt waited for that slot's last frame.
class VANTREL_VIEWER3D_EXPORT BuildingShadowResources {
public:
    static constexpr int architecturalKind = 0;
    static constexpr int contactKind = 1;
    static constexpr VkDeviceSize shadowDataBytes = 80;

    BuildingShadowResources() = default;
    ~BuildingShadowResources() = default;
    BuildingShadowResources(const BuildingShadowResources&) = delete;
    BuildingShadowResources& operator=(const BuildingShadowResources&) = delete;

    // Set layout, pool and sets, sampler, render pass and pipeline of the
    // window's device. Throws std::runtime_error after releasing what it made.
    void createShadowResources(VulkanViewport* window, TextureBudget* budget, int kind);
    // Idempotent; nothing happens without a device.
    void releaseShadowResources();

    // A map of at least `size` texels; a larger one is kept. On failure the
    // map is destroyed and the exception passed on.
    void ensureShadowMap(ShadowMap& map, std::uint32_t size);
    // Memory charged to the texture budget (TextureBudgetExceeded when it is
    // short).
    void allocateShadowMemory(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags properties,
                              VkDeviceMemory& memory, ShadowMap& map);
    // Frees the map's objects and bytes; keeps its descriptor set.
    void destroyShadowMap(ShadowMap& map);

    // Renders the slot's map unless `key` (non-zero) matches its content, and
    // returns its descriptor set. `drawCasters` records the caster draws with
    // the pipeline bound; it runs only when `enabled`. The architectural kind
    // counts each render in the window's "vantrel.shadowMapBuilds".
    VkDescriptorSet renderShadowMap(VkCommandBuffer commands, int slot, const QMatrix4x4& matrix, float heightScale,
                                    bool enabled, const std::function<void(VkCommandBuffer)>& drawCasters,
                                    std::uint64_t key, bool highQuality, std::uint32_t sizeOverride);

    VulkanViewport* window = nullptr;
    QVulkanDeviceFunctions* deviceFunctions = nullptr;
    VkDevice device = VK_NULL_HANDLE;
    TextureBudget* textureBudget = nullptr;
    int kind = architecturalKind;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    std::vector<ShadowMap> maps;
    // Where the depth-only vertex shader is read from; tests change it.
    QString shaderPath = QStringLiteral(":/shaders/building-shadow.vert.spv");

private:
    void createObjects();
};

} // namespace Vantrel3D
