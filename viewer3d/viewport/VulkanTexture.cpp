#include "viewer3d/viewport/VulkanTexture.h"

#include "viewer3d/viewport/ChunkedGeometryUpload.h"
#include "viewer3d/viewport/TextureBudget.h"
#include "viewer3d/viewport/TextureSizing.h"

#include <QVulkanDeviceFunctions>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t rgbaBytesPerPixel = 4;

std::optional<std::uint64_t> checkedProduct(std::uint64_t a, std::uint64_t b)
{
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return std::nullopt;
    return a * b;
}

std::optional<std::uint64_t> checkedSum(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b)
{
    if (!a || !b || *b > std::numeric_limits<std::uint64_t>::max() - *a)
        return std::nullopt;
    return *a + *b;
}

std::optional<std::uint64_t> rgbaBytes(QSize size)
{
    const auto pixels =
        checkedProduct(static_cast<std::uint64_t>(std::max(size.width(), 0)), static_cast<std::uint64_t>(std::max(size.height(), 0)));
    return pixels ? checkedProduct(*pixels, rgbaBytesPerPixel) : std::nullopt;
}

// CPU bytes the preparation of `image` for a texture of `target` holds.
std::uint64_t preparationCpuBytes(const QImage& image, QSize target)
{
    std::optional<std::uint64_t> bytes;
    const bool rgba = image.format() == QImage::Format_RGBA8888;
    if (image.isNull()) {
        bytes = rgbaBytesPerPixel;
    } else if (image.size() != target) {
        // The converted copy the scaling job makes, then its result.
        bytes = checkedSum(rgba ? std::optional<std::uint64_t>(0) : rgbaBytes(image.size()), rgbaBytes(target));
    } else if (!rgba) {
        // One converted row, and the row's own copy of the colour table.
        bytes = checkedProduct(static_cast<std::uint64_t>(image.width()), rgbaBytesPerPixel);
        if (image.colorCount() > 0)
            bytes = checkedSum(checkedSum(bytes, checkedProduct(static_cast<std::uint64_t>(image.colorCount()), 4)),
                               static_cast<std::uint64_t>(image.bytesPerLine()));
    } else {
        bytes = 0;
    }
    if (!bytes)
        throw std::runtime_error("Texture preparation size overflow.");
    return *bytes;
}

// A layout change of `count` levels from `first`.
void imageBarrier(QVulkanDeviceFunctions* f, VkCommandBuffer commands, VkImage image, std::uint32_t first,
                  std::uint32_t count, VkImageLayout from, VkImageLayout to, VkAccessFlags srcAccess,
                  VkAccessFlags dstAccess, VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage)
{
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, first, count, 0, 1};
    f->vkCmdPipelineBarrier(commands, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

} // namespace

VulkanTexture::~VulkanTexture()
{
    destroy();
}

void VulkanTexture::initialize(QVulkanWindow* owner, TextureBudget* textureBudget)
{
    window = owner;
    budget = textureBudget;
    device = owner->device();
    deviceFunctions = owner->vulkanInstance()->deviceFunctions(device);
    if (descriptorSetLayout == VK_NULL_HANDLE)
        descriptorSetLayout = createTextureSetLayout(device, deviceFunctions);
}

std::uint64_t VulkanTexture::totalBytes() const
{
    return rgbaBytes(targetSize).value_or(0);
}

bool VulkanTexture::preparationRunning() const
{
    return preparation.valid() && !TextureBudget::preparationFinished(preparation);
}

void VulkanTexture::prepare(const QImage& source, bool mipmapped)
{
    budget->reapRetired();
    // Refusals up to the release below keep the current texture.
    const std::uint64_t needed = textureMemoryEstimate(*window, source.size(), mipmapped);
    budget->reserveGpu(needed, imageBytes + stagingBytes);
    const TextureExtent extent = textureExtent(*window, source.size(), mipmapped);
    const std::uint64_t cpuBytes = preparationCpuBytes(source, extent.size);
    budget->reserveCpu(cpuBytes, preparationRunning() ? 0 : reservedCpuBytes);

    release();
    estimate = needed;
    targetSize = extent.size;
    budget->reserveCpu(cpuBytes, 0);
    budget->chargeCpu(cpuBytes);
    reservedCpuBytes = cpuBytes;

    image = source;
    if (image.isNull()) {
        image = QImage(1, 1, QImage::Format_RGBA8888);
        image.fill(Qt::white);
    }
    if (image.size() != targetSize) {
        pendingScaleSize = targetSize;
        startScaling();
    }
    if (image.isNull())
        throw std::runtime_error("Texture image preparation failed.");
    mipLevels = extent.levels;
    stagedBytes = 0;
}

bool VulkanTexture::startScaling()
{
    budget->reapRetired();
    const QSize size = pendingScaleSize;
    QImage copy = image;
    std::future<QImage> launched = budget->launchPreparation([copy = std::move(copy), size]() {
        const QImage scaled = copy.convertToFormat(QImage::Format_RGBA8888)
                                  .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (scaled.isNull())
            throw std::runtime_error("Texture image preparation failed.");
        return scaled;
    });
    if (!launched.valid())
        return false;
    preparation = std::move(launched);
    pendingScaleSize = QSize();
    return true;
}

bool VulkanTexture::isStaged() const
{
    return targetSize.isValid() && !pendingScaleSize.isValid() && !preparation.valid()
        && stagingBuffer != VK_NULL_HANDLE && stagedBytes == totalBytes();
}

std::uint64_t VulkanTexture::stage(std::uint64_t maxBytes)
{
    if (!targetSize.isValid() || isStaged())
        return 0;
    if (pendingScaleSize.isValid() && !startScaling())
        return 0;
    if (preparation.valid()) {
        if (!TextureBudget::preparationFinished(preparation))
            return 0;
        // The source copy is dropped only now: the job had its own.
        image = preparation.get();
        const auto resultBytes = static_cast<std::uint64_t>(image.sizeInBytes());
        if (resultBytes > reservedCpuBytes)
            throw std::runtime_error("Texture preparation accounting mismatch.");
        budget->releaseCpu(reservedCpuBytes - resultBytes);
        reservedCpuBytes = resultBytes;
    }
    if (maxBytes == 0)
        return 0;
    if (stagingBuffer == VK_NULL_HANDLE)
        createImageAndStaging();
    const std::uint64_t total = totalBytes();
    const std::uint64_t length = std::min({maxStageBytes, total - stagedBytes, maxBytes});
    copyRange(stagedBytes, length);
    stagedBytes += length;
    if (stagedBytes == total) {
        image = QImage();
        rowCache = RowCache{};
        budget->releaseCpu(reservedCpuBytes);
        reservedCpuBytes = 0;
    }
    return length;
}

VkDeviceMemory VulkanTexture::allocate(const VkMemoryRequirements& needs, VkMemoryPropertyFlags wanted,
                                       std::uint64_t& charged)
{
    const int type = memoryTypeWith(*window, needs.memoryTypeBits, wanted);
    if (type < 0)
        throw std::runtime_error("No compatible Vulkan texture memory type.");
    budget->reserveGpu(needs.size, 0);
    budget->chargeGpu(needs.size);
    charged = needs.size;
    VkMemoryAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    info.allocationSize = needs.size;
    info.memoryTypeIndex = static_cast<std::uint32_t>(type);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    const VkResult result = deviceFunctions->vkAllocateMemory(device, &info, nullptr, &memory);
    if (result != VK_SUCCESS) {
        budget->releaseGpu(needs.size);
        charged = 0;
        throwIfTextureFailure(result);
    }
    return memory;
}

void VulkanTexture::createImageAndStaging()
{
    try {
        budget->reserveGpu(estimate, 0);
        VkImageCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = VK_FORMAT_R8G8B8A8_UNORM;
        info.extent = {static_cast<std::uint32_t>(targetSize.width()), static_cast<std::uint32_t>(targetSize.height()),
                       1};
        info.mipLevels = mipLevels;
        info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        if (mipLevels > 1)
            info.usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        throwIfTextureFailure(deviceFunctions->vkCreateImage(device, &info, nullptr, &textureImage));
        VkMemoryRequirements imageNeeds{};
        deviceFunctions->vkGetImageMemoryRequirements(device, textureImage, &imageNeeds);
        imageMemory = allocate(imageNeeds, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, imageBytes);
        throwIfTextureFailure(deviceFunctions->vkBindImageMemory(device, textureImage, imageMemory, 0));

        VkBufferCreateInfo buffer{};
        buffer.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        buffer.size = totalBytes();
        buffer.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        buffer.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        throwIfTextureFailure(deviceFunctions->vkCreateBuffer(device, &buffer, nullptr, &stagingBuffer));
        VkMemoryRequirements bufferNeeds{};
        deviceFunctions->vkGetBufferMemoryRequirements(device, stagingBuffer, &bufferNeeds);
        stagingMemory = allocate(bufferNeeds,
                                 VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                 stagingBytes);
        throwIfTextureFailure(deviceFunctions->vkBindBufferMemory(device, stagingBuffer, stagingMemory, 0));
        throwIfTextureFailure(deviceFunctions->vkMapMemory(device, stagingMemory, 0, VK_WHOLE_SIZE, 0, &mapped));
    } catch (...) {
        release();
        throw;
    }
}

const uchar* VulkanTexture::convertedRow(int row)
{
    if (rowCache.rowIndex == row && rowCache.sourceKey == image.cacheKey())
        return rowCache.row.constBits();
    QImage wrapped(image.constScanLine(row), image.width(), 1, image.bytesPerLine(), image.format());
    if (image.colorCount() > 0)
        wrapped.setColorTable(image.colorTable());
    QImage converted = wrapped.convertToFormat(QImage::Format_RGBA8888);
    if (converted.isNull())
        throw std::runtime_error("Texture scanline conversion failed.");
    rowCache.row = std::move(converted);
    rowCache.sourceKey = image.cacheKey();
    rowCache.rowIndex = row;
    ++rowCache.conversions;
    return rowCache.row.constBits();
}

void VulkanTexture::copyRange(std::uint64_t offset, std::uint64_t length)
{
    const std::uint64_t total = rgbaBytes(image.size()).value_or(0);
    if (offset > total || length > total - offset || image.size() != targetSize || !mapped)
        throw std::runtime_error("Invalid texture copy range.");
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(image.width()) * rgbaBytesPerPixel;
    const bool rgba = image.format() == QImage::Format_RGBA8888;
    auto* destination = static_cast<uchar*>(mapped) + offset;
    while (length > 0) {
        const auto row = static_cast<int>(offset / rowBytes);
        const std::uint64_t column = offset % rowBytes;
        const std::uint64_t take = std::min(length, rowBytes - column);
        const uchar* source = rgba ? image.constScanLine(row) : convertedRow(row);
        std::memcpy(destination, source + column, take);
        destination += take;
        offset += take;
        length -= take;
    }
}

void VulkanTexture::finishStaging()
{
    if (!mapped || !targetSize.isValid() || stagedBytes != totalBytes())
        throw std::runtime_error("Incomplete texture staging copy.");
    deviceFunctions->vkUnmapMemory(device, stagingMemory);
    mapped = nullptr;

    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = textureImage;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = VK_FORMAT_R8G8B8A8_UNORM;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, mipLevels, 0, 1};
    throwIfTextureFailure(deviceFunctions->vkCreateImageView(device, &view, nullptr, &imageView));

    const VkSamplerAddressMode address = repeat ? VK_SAMPLER_ADDRESS_MODE_REPEAT : VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    VkSamplerCreateInfo samplerInfo{};
    samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    samplerInfo.magFilter = VK_FILTER_LINEAR;
    samplerInfo.minFilter = VK_FILTER_LINEAR;
    samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    samplerInfo.addressModeU = address;
    samplerInfo.addressModeV = address;
    samplerInfo.addressModeW = address;
    samplerInfo.anisotropyEnable = VK_FALSE;
    samplerInfo.minLod = 0.0f;
    samplerInfo.maxLod = static_cast<float>(mipLevels - 1);
    throwIfTextureFailure(deviceFunctions->vkCreateSampler(device, &samplerInfo, nullptr, &sampler));

    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
    VkDescriptorPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pool.maxSets = 1;
    pool.poolSizeCount = 1;
    pool.pPoolSizes = &size;
    throwIfTextureFailure(deviceFunctions->vkCreateDescriptorPool(device, &pool, nullptr, &descriptorPool));

    VkDescriptorSetAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocation.descriptorPool = descriptorPool;
    allocation.descriptorSetCount = 1;
    allocation.pSetLayouts = &descriptorSetLayout;
    throwIfTextureFailure(deviceFunctions->vkAllocateDescriptorSets(device, &allocation, &descriptorSet));

    VkDescriptorImageInfo imageInfo{sampler, imageView, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = descriptorSet;
    write.dstBinding = 0;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &imageInfo;
    deviceFunctions->vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
    prepared = true;
}

void VulkanTexture::recordUpload(VkCommandBuffer commands, int frameSlot)
{
    if (!prepared)
        throw std::runtime_error("Texture upload is not prepared.");
    QVulkanDeviceFunctions* f = deviceFunctions;
    const auto width = static_cast<std::uint32_t>(targetSize.width());
    const auto height = static_cast<std::uint32_t>(targetSize.height());
    imageBarrier(f, commands, textureImage, 0, mipLevels, VK_IMAGE_LAYOUT_UNDEFINED,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                 VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);

    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {width, height, 1};
    f->vkCmdCopyBufferToImage(commands, stagingBuffer, textureImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);

    std::int32_t levelWidth = static_cast<std::int32_t>(width);
    std::int32_t levelHeight = static_cast<std::int32_t>(height);
    for (std::uint32_t level = 1; level < mipLevels; ++level) {
        imageBarrier(f, commands, textureImage, level - 1, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                     VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        const std::int32_t nextWidth = std::max(levelWidth / 2, 1);
        const std::int32_t nextHeight = std::max(levelHeight / 2, 1);
        VkImageBlit blit{};
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level - 1, 0, 1};
        blit.srcOffsets[1] = {levelWidth, levelHeight, 1};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
        blit.dstOffsets[1] = {nextWidth, nextHeight, 1};
        f->vkCmdBlitImage(commands, textureImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, textureImage,
                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
        imageBarrier(f, commands, textureImage, level - 1, 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT,
                     VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        levelWidth = nextWidth;
        levelHeight = nextHeight;
    }
    imageBarrier(f, commands, textureImage, mipLevels - 1, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                 VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                 VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);

    uploadFrame = frameSlot;
    targetSize = QSize();
    stagedBytes = 0;
    prepared = false;
}

void VulkanTexture::releaseStaging()
{
    if (mapped && deviceFunctions)
        deviceFunctions->vkUnmapMemory(device, stagingMemory);
    mapped = nullptr;
    if (preparation.valid()) {
        if (preparationRunning() && budget) {
            // Nobody waits for the job: the budget collects it later, and
            // its bytes stay charged until then.
            budget->retirePreparation(std::move(preparation), reservedCpuBytes);
            reservedCpuBytes = 0;
        } else {
            try {
                preparation.get();
            } catch (...) {
                // The result of a discarded preparation does not matter.
            }
        }
        preparation = std::future<QImage>();
    }
    pendingScaleSize = QSize();
    image = QImage();
    targetSize = QSize();
    stagedBytes = 0;
    prepared = false;
    rowCache = RowCache{};
    if (reservedCpuBytes > 0 && budget)
        budget->releaseCpu(reservedCpuBytes);
    reservedCpuBytes = 0;
    if (deviceFunctions) {
        if (stagingBuffer != VK_NULL_HANDLE)
            deviceFunctions->vkDestroyBuffer(device, stagingBuffer, nullptr);
        if (stagingMemory != VK_NULL_HANDLE)
            deviceFunctions->vkFreeMemory(device, stagingMemory, nullptr);
    }
    stagingBuffer = VK_NULL_HANDLE;
    stagingMemory = VK_NULL_HANDLE;
    if (budget)
        budget->releaseGpu(stagingBytes);
    stagingBytes = 0;
    uploadFrame = -1;
}

void VulkanTexture::release()
{
    if (deviceFunctions) {
        if (descriptorPool != VK_NULL_HANDLE)
            deviceFunctions->vkDestroyDescriptorPool(device, descriptorPool, nullptr);
        if (sampler != VK_NULL_HANDLE)
            deviceFunctions->vkDestroySampler(device, sampler, nullptr);
        if (imageView != VK_NULL_HANDLE)
            deviceFunctions->vkDestroyImageView(device, imageView, nullptr);
        if (textureImage != VK_NULL_HANDLE)
            deviceFunctions->vkDestroyImage(device, textureImage, nullptr);
        if (imageMemory != VK_NULL_HANDLE)
            deviceFunctions->vkFreeMemory(device, imageMemory, nullptr);
    }
    if (budget)
        budget->releaseGpu(imageBytes);
    imageBytes = 0;
    releaseStaging();
    descriptorPool = VK_NULL_HANDLE;
    descriptorSet = VK_NULL_HANDLE;
    sampler = VK_NULL_HANDLE;
    imageView = VK_NULL_HANDLE;
    textureImage = VK_NULL_HANDLE;
    imageMemory = VK_NULL_HANDLE;
}

void VulkanTexture::destroy()
{
    release();
    if (deviceFunctions && descriptorSetLayout != VK_NULL_HANDLE)
        deviceFunctions->vkDestroyDescriptorSetLayout(device, descriptorSetLayout, nullptr);
    descriptorSetLayout = VK_NULL_HANDLE;
}

std::unique_ptr<VulkanTexture> VulkanTexture::handOver()
{
    auto moved = std::make_unique<VulkanTexture>();
    moved->repeat = repeat;
    moved->budget = budget;
    moved->window = window;
    moved->device = device;
    moved->deviceFunctions = deviceFunctions;
    moved->mipLevels = mipLevels;
    moved->uploadFrame = uploadFrame;
    moved->descriptorSet = std::exchange(descriptorSet, VK_NULL_HANDLE);
    moved->descriptorPool = std::exchange(descriptorPool, VK_NULL_HANDLE);
    moved->sampler = std::exchange(sampler, VK_NULL_HANDLE);
    moved->imageView = std::exchange(imageView, VK_NULL_HANDLE);
    moved->textureImage = std::exchange(textureImage, VK_NULL_HANDLE);
    moved->imageMemory = std::exchange(imageMemory, VK_NULL_HANDLE);
    moved->imageBytes = std::exchange(imageBytes, 0);
    moved->stagingBuffer = std::exchange(stagingBuffer, VK_NULL_HANDLE);
    moved->stagingMemory = std::exchange(stagingMemory, VK_NULL_HANDLE);
    moved->stagingBytes = std::exchange(stagingBytes, 0);
    moved->mapped = std::exchange(mapped, nullptr);
    // What is left here is CPU state only: a running job goes to the budget.
    release();
    return moved;
}

VkDescriptorSetLayout createTextureSetLayout(VkDevice device, QVulkanDeviceFunctions* functions)
{
    VkDescriptorSetLayoutBinding binding{};
    binding.binding = 0;
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = 1;
    info.pBindings = &binding;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    const VkResult result = functions->vkCreateDescriptorSetLayout(device, &info, nullptr, &layout);
    if (result != VK_SUCCESS)
        throw std::runtime_error("Vulkan texture operation failed: " + std::to_string(static_cast<int>(result)));
    return layout;
}

} // namespace Vantrel3D
