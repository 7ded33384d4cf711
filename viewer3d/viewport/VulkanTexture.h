#pragma once

#include "vantrel.viewer3d_export.h"

#include <QImage>
#include <QSize>
#include <QVulkanWindow>

#include <cstdint>
#include <future>
#include <memory>

class QVulkanDeviceFunctions;

namespace Vantrel3D {

class TextureBudget;

// One sampled RGBA8888 texture (VK_FORMAT_R8G8B8A8_UNORM), filled in three
// stages that may span many frames: preparation (conversion and, when the
// image must shrink, smooth scaling on a worker), staging into a mapped host
// buffer within the frame's upload budget, and a recorded upload with mips
// made by blits. Order: initialize, prepare, stage until isStaged,
// finishStaging, recordUpload, releaseStaging once the upload's frame slot
// came back, then draw with descriptorSet until release or destroy.
// GUI thread only.
class VANTREL_VIEWER3D_EXPORT VulkanTexture {
public:
    // Most bytes one stage call copies.
    static constexpr std::uint64_t maxStageBytes = 4ull * 1024 * 1024;

    // One converted scanline of a source that is not RGBA8888.
    struct RowCache {
        QImage row;
        qint64 sourceKey = 0;
        int rowIndex = -1;
        std::uint64_t conversions = 0;
    };

    VulkanTexture() = default;
    // destroy(), when the texture still holds Vulkan objects.
    ~VulkanTexture();
    VulkanTexture(const VulkanTexture&) = delete;
    VulkanTexture& operator=(const VulkanTexture&) = delete;

    // Keeps the window and budget, takes the device and creates the set
    // layout (one combined image sampler at binding 0, fragment stage).
    // Throws std::runtime_error "Vulkan texture operation failed: <VkResult>".
    void initialize(QVulkanWindow* window, TextureBudget* budget);
    // Reserves GPU and CPU memory for the image and starts its preparation.
    // Throws TextureBudgetExceeded or std::runtime_error; a refusal before
    // anything was released keeps the previous content.
    void prepare(const QImage& image, bool mipmapped);
    // Launches the pending scaling when a worker is free.
    bool startScaling();
    // Advances preparation and staging; returns the bytes copied now.
    std::uint64_t stage(std::uint64_t maxBytes);
    // Preparation finished and every pixel staged.
    bool isStaged() const;
    // Makes the view, sampler and descriptor set of the staged texture.
    void finishStaging();
    // Records the copy into level 0 and the blits of the other levels.
    void recordUpload(VkCommandBuffer commandBuffer, int frameSlot);
    void releaseStaging();
    // Frees every Vulkan object but the set layout; back to empty.
    void release();
    // release() and the set layout.
    void destroy();

    // Moves the GPU objects (and their charged bytes) into a new texture of
    // the same window and budget, leaving this one empty but initialised, so
    // that a frame in flight can keep sampling them until they are released.
    std::unique_ptr<VulkanTexture> handOver();

    // Bytes still held by the staging buffer.
    std::uint64_t stagingBytesHeld() const { return stagingBytes; }

    bool repeat = false;
    VkDescriptorSetLayout descriptorSetLayout = VK_NULL_HANDLE;
    VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
    bool prepared = false;
    std::uint64_t estimate = 0;
    QSize pendingScaleSize;
    QSize targetSize;
    std::future<QImage> preparation;
    QImage image;
    RowCache rowCache;
    void* mapped = nullptr;
    std::uint64_t stagedBytes = 0;
    std::uint32_t mipLevels = 1;
    std::uint64_t reservedCpuBytes = 0;
    int uploadFrame = -1;
    std::uint64_t stagingBytes = 0;
    std::uint64_t imageBytes = 0;
    TextureBudget* budget = nullptr;
    QVulkanWindow* window = nullptr;
    VkDevice device = VK_NULL_HANDLE;
    QVulkanDeviceFunctions* deviceFunctions = nullptr;
    VkImage textureImage = VK_NULL_HANDLE;
    VkImageView imageView = VK_NULL_HANDLE;
    VkDeviceMemory imageMemory = VK_NULL_HANDLE;
    VkDeviceMemory stagingMemory = VK_NULL_HANDLE;
    VkBuffer stagingBuffer = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;

private:
    void createImageAndStaging();
    VkDeviceMemory allocate(const VkMemoryRequirements& needs, VkMemoryPropertyFlags wanted, std::uint64_t& charged);
    void copyRange(std::uint64_t offset, std::uint64_t length);
    const uchar* convertedRow(int row);
    std::uint64_t totalBytes() const;
    bool preparationRunning() const;
};

// One combined image sampler at binding 0 for the fragment stage: the set
// layout of every texture. Throws std::runtime_error "Vulkan texture
// operation failed: <VkResult>".
VANTREL_VIEWER3D_EXPORT VkDescriptorSetLayout createTextureSetLayout(VkDevice device,
                                                                     QVulkanDeviceFunctions* functions);

} // namespace Vantrel3D
