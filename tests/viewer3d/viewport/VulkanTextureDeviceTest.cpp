#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/TextureBudget.h"
#include "viewer3d/viewport/VulkanTexture.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QFile>
#include <QPainter>
#include <QVulkanDeviceFunctions>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel3D::TerrainRenderer;
using Vantrel3D::TextureBudget;
using Vantrel3D::TextureBudgetExceeded;
using Vantrel3D::VulkanTexture;
using Vantrel3D::VulkanViewport;
using Vantrel3D::Testing::submitOneTime;
using Vantrel3D::Testing::waitFor;

class TextureProbeViewport : public VulkanViewport {
public:
    QVulkanWindowRenderer* createRenderer() override
    {
        renderer = static_cast<TerrainRenderer*>(VulkanViewport::createRenderer());
        return renderer;
    }
    TerrainRenderer* renderer = nullptr;
};

// Lowers the device's maxImageDimension2D as the window reports it, so that
// texture sizing believes in a smaller device.
void textureProbeForceMaxDimension(QVulkanWindow& window, std::uint32_t limit)
{
    const_cast<VkPhysicalDeviceProperties*>(window.physicalDeviceProperties())->limits.maxImageDimension2D = limit;
}

// Stages the whole texture, waiting for its preparation, and uploads it.
void textureProbeUpload(QVulkanWindow& window, VulkanTexture& texture)
{
    ASSERT_TRUE(waitFor([&texture] {
        texture.stage(UINT64_MAX);
        return texture.isStaged();
    }));
    texture.finishStaging();
    submitOneTime(window, [&texture](VkCommandBuffer commands) { texture.recordUpload(commands, 0); });
}

QByteArray textureProbeStaged(const VulkanTexture& texture)
{
    return QByteArray(static_cast<const char*>(texture.mapped), static_cast<int>(texture.stagedBytes));
}

QByteArray textureProbeRgba(const QImage& image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QByteArray bytes;
    for (int y = 0; y < rgba.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), rgba.width() * 4);
    return bytes;
}

// Red across, green down, blue constant: every 2 x 2 average is exact.
QImage textureProbeGradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor(x * 4 % 256, y * 4 % 256, 77, 255));
    return image;
}

// A 2 x 2 box filter of one level.
QImage textureProbeHalve(const QImage& level)
{
    QImage half(std::max(level.width() / 2, 1), std::max(level.height() / 2, 1), QImage::Format_RGBA8888);
    for (int y = 0; y < half.height(); ++y) {
        for (int x = 0; x < half.width(); ++x) {
            std::array<int, 4> sum{};
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const QColor c = level.pixelColor(std::min(2 * x + dx, level.width() - 1),
                                                      std::min(2 * y + dy, level.height() - 1));
                    sum[0] += c.red();
                    sum[1] += c.green();
                    sum[2] += c.blue();
                    sum[3] += c.alpha();
                }
            }
            half.setPixelColor(x, y, QColor((sum[0] + 2) / 4, (sum[1] + 2) / 4, (sum[2] + 2) / 4, (sum[3] + 2) / 4));
        }
    }
    return half;
}

int textureProbeLargestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 256;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            largest = std::max({largest, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                                std::abs(p.blue() - q.blue()), std::abs(p.alpha() - q.alpha())});
        }
    }
    return largest;
}

// Draws one level of a texture through its own descriptor set into an
// off-screen target of that level's size and reads the target back.
class TextureSampleProbe {
public:
    TextureSampleProbe(QVulkanWindow& window, VkDescriptorSetLayout layout)
        : m_window(window)
        , m_device(window.device())
        , m_f(window.vulkanInstance()->deviceFunctions(window.device()))
    {
        VkPushConstantRange push{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16};
        VkPipelineLayoutCreateInfo layoutInfo{};
        layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        layoutInfo.setLayoutCount = 1;
        layoutInfo.pSetLayouts = &layout;
        layoutInfo.pushConstantRangeCount = 1;
        layoutInfo.pPushConstantRanges = &push;
        m_failed |= m_f->vkCreatePipelineLayout(m_device, &layoutInfo, nullptr, &m_layout) != VK_SUCCESS;

        VkAttachmentDescription colour{};
        colour.format = VK_FORMAT_R8G8B8A8_UNORM;
        colour.samples = VK_SAMPLE_COUNT_1_BIT;
        colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        colour.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        colour.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        VkSubpassDescription subpass{};
        subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        subpass.colorAttachmentCount = 1;
        subpass.pColorAttachments = &reference;
        VkRenderPassCreateInfo pass{};
        pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
        pass.attachmentCount = 1;
        pass.pAttachments = &colour;
        pass.subpassCount = 1;
        pass.pSubpasses = &subpass;
        m_failed |= m_f->vkCreateRenderPass(m_device, &pass, nullptr, &m_pass) != VK_SUCCESS;

        const VkShaderModule vertex = module("texture-probe.vert.spv");
        const VkShaderModule fragment = module("texture-probe.frag.spv");
        std::array<VkPipelineShaderStageCreateInfo, 2> stages{};
        stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
        stages[0].module = vertex;
        stages[0].pName = "main";
        stages[1] = stages[0];
        stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[1].module = fragment;
        VkPipelineVertexInputStateCreateInfo input{};
        input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
        VkPipelineInputAssemblyStateCreateInfo assembly{};
        assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
        assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        VkPipelineViewportStateCreateInfo viewportState{};
        viewportState.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
        viewportState.viewportCount = 1;
        viewportState.scissorCount = 1;
        VkPipelineRasterizationStateCreateInfo raster{};
        raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        raster.cullMode = VK_CULL_MODE_NONE;
        raster.lineWidth = 1.0f;
        VkPipelineMultisampleStateCreateInfo multisample{};
        multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        VkPipelineColorBlendAttachmentState blendAttachment{};
        blendAttachment.colorWriteMask = 0xF;
        VkPipelineColorBlendStateCreateInfo blend{};
        blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
        blend.attachmentCount = 1;
        blend.pAttachments = &blendAttachment;
        const std::array<VkDynamicState, 2> dynamic{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        VkPipelineDynamicStateCreateInfo dynamicState{};
        dynamicState.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
        dynamicState.dynamicStateCount = 2;
        dynamicState.pDynamicStates = dynamic.data();
        VkGraphicsPipelineCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
        info.stageCount = 2;
        info.pStages = stages.data();
        info.pVertexInputState = &input;
        info.pInputAssemblyState = &assembly;
        info.pViewportState = &viewportState;
        info.pRasterizationState = &raster;
        info.pMultisampleState = &multisample;
        info.pColorBlendState = &blend;
        info.pDynamicState = &dynamicState;
        info.layout = m_layout;
        info.renderPass = m_pass;
        if (!m_failed)
            m_failed |= m_f->vkCreateGraphicsPipelines(m_device, VK_NULL_HANDLE, 1, &info, nullptr, &m_pipeline)
                != VK_SUCCESS;
        if (vertex != VK_NULL_HANDLE)
            m_f->vkDestroyShaderModule(m_device, vertex, nullptr);
        if (fragment != VK_NULL_HANDLE)
            m_f->vkDestroyShaderModule(m_device, fragment, nullptr);
    }

    ~TextureSampleProbe()
    {
        m_f->vkDestroyPipeline(m_device, m_pipeline, nullptr);
        m_f->vkDestroyRenderPass(m_device, m_pass, nullptr);
        m_f->vkDestroyPipelineLayout(m_device, m_layout, nullptr);
    }

    bool failed() const { return m_failed; }

    // The level as the texture's sampler returns it at texel centres.
    QImage sample(const VulkanTexture& texture, QSize size, int level)
    {
        VkImageCreateInfo imageInfo{};
        imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        imageInfo.imageType = VK_IMAGE_TYPE_2D;
        imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
        imageInfo.extent = {std::uint32_t(size.width()), std::uint32_t(size.height()), 1};
        imageInfo.mipLevels = 1;
        imageInfo.arrayLayers = 1;
        imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
        imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
        imageInfo.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        VkImage target = VK_NULL_HANDLE;
        m_f->vkCreateImage(m_device, &imageInfo, nullptr, &target);
        VkMemoryRequirements needs{};
        m_f->vkGetImageMemoryRequirements(m_device, target, &needs);
        const VkDeviceMemory targetMemory = allocate(needs, 0);
        m_f->vkBindImageMemory(m_device, target, targetMemory, 0);
        VkImageViewCreateInfo viewInfo{};
        viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        viewInfo.image = target;
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        viewInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
        viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView view = VK_NULL_HANDLE;
        m_f->vkCreateImageView(m_device, &viewInfo, nullptr, &view);
        VkFramebufferCreateInfo framebufferInfo{};
        framebufferInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        framebufferInfo.renderPass = m_pass;
        framebufferInfo.attachmentCount = 1;
        framebufferInfo.pAttachments = &view;
        framebufferInfo.width = std::uint32_t(size.width());
        framebufferInfo.height = std::uint32_t(size.height());
        framebufferInfo.layers = 1;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        m_f->vkCreateFramebuffer(m_device, &framebufferInfo, nullptr, &framebuffer);

        const VkDeviceSize bytes = VkDeviceSize(size.width()) * VkDeviceSize(size.height()) * 4;
        VkBufferCreateInfo bufferInfo{};
        bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        bufferInfo.size = bytes;
        bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        VkBuffer readBack = VK_NULL_HANDLE;
        m_f->vkCreateBuffer(m_device, &bufferInfo, nullptr, &readBack);
        m_f->vkGetBufferMemoryRequirements(m_device, readBack, &needs);
        const VkDeviceMemory readBackMemory =
            allocate(needs, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        m_f->vkBindBufferMemory(m_device, readBack, readBackMemory, 0);

        submitOneTime(m_window, [&](VkCommandBuffer commands) {
            VkClearValue clear{};
            VkRenderPassBeginInfo begin{};
            begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
            begin.renderPass = m_pass;
            begin.framebuffer = framebuffer;
            begin.renderArea.extent = {std::uint32_t(size.width()), std::uint32_t(size.height())};
            begin.clearValueCount = 1;
            begin.pClearValues = &clear;
            m_f->vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
            VkViewport area{0.0f, 0.0f, float(size.width()), float(size.height()), 0.0f, 1.0f};
            VkRect2D scissor{{0, 0}, {std::uint32_t(size.width()), std::uint32_t(size.height())}};
            m_f->vkCmdSetViewport(commands, 0, 1, &area);
            m_f->vkCmdSetScissor(commands, 0, 1, &scissor);
            m_f->vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipeline);
            m_f->vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_layout, 0, 1,
                                         &texture.descriptorSet, 0, nullptr);
            const std::array<float, 4> push{float(size.width()), float(size.height()), float(level), 0.0f};
            m_f->vkCmdPushConstants(commands, m_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16, push.data());
            m_f->vkCmdDraw(commands, 3, 1, 0, 0);
            m_f->vkCmdEndRenderPass(commands);
            VkImageMemoryBarrier barrier{};
            barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
            barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
            barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
            barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
            barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
            barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.image = target;
            barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            m_f->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                      VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
            VkBufferImageCopy copy{};
            copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            copy.imageExtent = {std::uint32_t(size.width()), std::uint32_t(size.height()), 1};
            m_f->vkCmdCopyImageToBuffer(commands, target, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readBack, 1, &copy);
        });

        QImage result(size, QImage::Format_RGBA8888);
        void* mapped = nullptr;
        if (m_f->vkMapMemory(m_device, readBackMemory, 0, bytes, 0, &mapped) == VK_SUCCESS) {
            for (int y = 0; y < size.height(); ++y)
                std::memcpy(result.scanLine(y), static_cast<const char*>(mapped) + y * size.width() * 4,
                            std::size_t(size.width()) * 4);
            m_f->vkUnmapMemory(m_device, readBackMemory);
        }
        m_f->vkDestroyBuffer(m_device, readBack, nullptr);
        m_f->vkFreeMemory(m_device, readBackMemory, nullptr);
        m_f->vkDestroyFramebuffer(m_device, framebuffer, nullptr);
        m_f->vkDestroyImageView(m_device, view, nullptr);
        m_f->vkDestroyImage(m_device, target, nullptr);
        m_f->vkFreeMemory(m_device, targetMemory, nullptr);
        return result;
    }

private:
    VkShaderModule module(const char* name)
    {
        QFile file(QStringLiteral(VANTREL_TEXTURE_PROBE_SHADERS "/") + QLatin1String(name));
        if (!file.open(QIODevice::ReadOnly)) {
            m_failed = true;
            return VK_NULL_HANDLE;
        }
        const QByteArray code = file.readAll();
        VkShaderModuleCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
        info.codeSize = std::size_t(code.size());
        info.pCode = reinterpret_cast<const std::uint32_t*>(code.constData());
        VkShaderModule made = VK_NULL_HANDLE;
        m_failed |= m_f->vkCreateShaderModule(m_device, &info, nullptr, &made) != VK_SUCCESS;
        return made;
    }

    VkDeviceMemory allocate(const VkMemoryRequirements& needs, VkMemoryPropertyFlags wanted)
    {
        VkPhysicalDeviceMemoryProperties properties{};
        m_window.vulkanInstance()->functions()->vkGetPhysicalDeviceMemoryProperties(m_window.physicalDevice(),
                                                                                     &properties);
        VkMemoryAllocateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        info.allocationSize = needs.size;
        for (std::uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
            if ((needs.memoryTypeBits & (1u << i)) && (properties.memoryTypes[i].propertyFlags & wanted) == wanted) {
                info.memoryTypeIndex = i;
                break;
            }
        }
        VkDeviceMemory memory = VK_NULL_HANDLE;
        m_f->vkAllocateMemory(m_device, &info, nullptr, &memory);
        return memory;
    }

    QVulkanWindow& m_window;
    VkDevice m_device;
    QVulkanDeviceFunctions* m_f;
    VkPipelineLayout m_layout = VK_NULL_HANDLE;
    VkRenderPass m_pass = VK_NULL_HANDLE;
    VkPipeline m_pipeline = VK_NULL_HANDLE;
    bool m_failed = false;
};

std::string textureProbeFailure(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

class VulkanTextureDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    TextureProbeViewport& shownViewport()
    {
        TextureProbeViewport& viewport = makeWindow<TextureProbeViewport>();
        EXPECT_TRUE(showAndWaitForDevice(viewport)) << "no Vulkan device for the window";
        return viewport;
    }
};

} // namespace

TEST_F(VulkanTextureDeviceTest, NullImageIsOneWhitePixelChargingFourCpuBytes)
{
    TextureProbeViewport& viewport = shownViewport();
    TextureBudget budget;
    VulkanTexture texture;
    texture.initialize(&viewport, &budget);
    EXPECT_NE(texture.descriptorSetLayout, VK_NULL_HANDLE);

    texture.prepare(QImage(), true);
    EXPECT_EQ(budget.cpuBytes, 4u);
    EXPECT_EQ(texture.reservedCpuBytes, 4u);
    EXPECT_EQ(texture.targetSize, QSize(1, 1));
    EXPECT_EQ(texture.mipLevels, 1u);
    EXPECT_FALSE(texture.preparation.valid());

    EXPECT_EQ(texture.stage(UINT64_MAX), 4u);
    ASSERT_TRUE(texture.isStaged());
    EXPECT_EQ(textureProbeStaged(texture), QByteArray(4, char(0xFF)));
    EXPECT_EQ(budget.cpuBytes, 0u);
    EXPECT_GT(budget.gpuBytes, 0u);
    EXPECT_EQ(budget.gpuBytes, texture.imageBytes + texture.stagingBytes);

    texture.finishStaging();
    submitOneTime(viewport, [&texture](VkCommandBuffer commands) { texture.recordUpload(commands, 1); });
    EXPECT_EQ(texture.uploadFrame, 1);
    texture.releaseStaging();
    EXPECT_EQ(texture.uploadFrame, -1);
    EXPECT_EQ(budget.gpuBytes, texture.imageBytes);
    EXPECT_NE(texture.descriptorSet, VK_NULL_HANDLE);
    texture.destroy();
    EXPECT_EQ(budget.gpuBytes, 0u);
    EXPECT_EQ(texture.descriptorSetLayout, VK_NULL_HANDLE);
}

TEST_F(VulkanTextureDeviceTest, TargetSizedRgbaChargesNothingAndNeedsNoWorker)
{
    TextureProbeViewport& viewport = shownViewport();
    TextureBudget budget;
    VulkanTexture texture;
    texture.initialize(&viewport, &budget);
    const QImage image = textureProbeGradient(64, 32);
    texture.prepare(image, false);
    EXPECT_EQ(budget.cpuBytes, 0u);
    EXPECT_FALSE(texture.preparation.valid());
    EXPECT_FALSE(texture.pendingScaleSize.isValid());
    EXPECT_EQ(budget.workerState->peak.load(), 0u);
    EXPECT_GT(texture.estimate, 0u);

    // Staging follows the allowance; stage(0) copies nothing.
    EXPECT_EQ(texture.stage(0), 0u);
    EXPECT_EQ(texture.stagingBuffer, VK_NULL_HANDLE);
    EXPECT_EQ(texture.stage(1000), 1000u);
    EXPECT_FALSE(texture.isStaged());
    EXPECT_EQ(texture.stage(UINT64_MAX), 64u * 32 * 4 - 1000);
    EXPECT_TRUE(texture.isStaged());
    EXPECT_EQ(texture.stage(UINT64_MAX), 0u);
    EXPECT_EQ(textureProbeStaged(texture), textureProbeRgba(image));
}

TEST_F(VulkanTextureDeviceTest, StepsAreStagedInPiecesOfAtMostFourMebibytes)
{
    TextureProbeViewport& viewport = shownViewport();
    TextureBudget budget;
    VulkanTexture texture;
    texture.initialize(&viewport, &budget);
    QImage image(1500, 1000, QImage::Format_RGBA8888);
    image.fill(QColor(10, 20, 30, 40));
    texture.prepare(image, false);
    EXPECT_EQ(texture.stage(UINT64_MAX), VulkanTexture::maxStageBytes);
    EXPECT_EQ(texture.stage(UINT64_MAX), 1500u * 1000 * 4 - VulkanTexture::maxStageBytes);
    EXPECT_TRUE(texture.isStaged());
}

TEST_F(VulkanTextureDeviceTest, ThirdScalingJobWaitsAndStartsOnALaterStage)
{
    TextureProbeViewport& viewport = shownViewport();
    textureProbeForceMaxDimension(viewport, 64);
    TextureBudget budget;
    VulkanTexture texture;
    texture.initialize(&viewport, &budget);

    // Two jobs hold both workers.
    auto first = budget.tryAcquireWorker();
    auto second = budget.tryAcquireWorker();
    ASSERT_TRUE(first && second);
    const QImage image = textureProbeGradient(128, 64);
    texture.prepare(image, false);
    EXPECT_EQ(texture.targetSize, QSize(64, 32));
    EXPECT_EQ(texture.pendingScaleSize, QSize(64, 32));
    EXPECT_FALSE(texture.preparation.valid());
    // The RGBA source needs no conversion: only the scaled result is charged.
    EXPECT_EQ(budget.cpuBytes, 64u * 32 * 4);
    EXPECT_EQ(texture.stage(UINT64_MAX), 0u);
    EXPECT_TRUE(texture.pendingScaleSize.isValid());

    first.reset();
    EXPECT_EQ(texture.stage(0), 0u);
    EXPECT_FALSE(texture.pendingScaleSize.isValid());
    // A quick job may already be collected by the call that started it.
    if (texture.preparation.valid()) {
        texture.preparation.wait();
        // stage(0) collects the finished job but copies nothing.
        EXPECT_EQ(texture.stage(0), 0u);
    }
    EXPECT_FALSE(texture.preparation.valid());
    EXPECT_EQ(texture.image.size(), QSize(64, 32));
    EXPECT_EQ(texture.stagingBuffer, VK_NULL_HANDLE);
    EXPECT_EQ(texture.reservedCpuBytes, 64u * 32 * 4);

    EXPECT_EQ(texture.stage(UINT64_MAX), 64u * 32 * 4);
    EXPECT_TRUE(texture.isStaged());
    EXPECT_EQ(budget.cpuBytes, 0u);
}

TEST_F(VulkanTextureDeviceTest, LargeImageShrinksIntoTheDeviceLimitWithAllMipLevels)
{
    TextureProbeViewport& viewport = shownViewport();
    textureProbeForceMaxDimension(viewport, 4096);
    TextureBudget budget;
    VulkanTexture texture;
    texture.initialize(&viewport, &budget);
    QImage image(5000, 3000, QImage::Format_ARGB32);
    image.fill(QColor(200, 100, 50));
    texture.prepare(image, true);
    EXPECT_EQ(texture.targetSize, QSize(4096, 2457));
    EXPECT_EQ(texture.mipLevels, 13u);
    // The converted copy and the scaled result.
    EXPECT_EQ(budget.cpuBytes, 5000u * 3000 * 4 + 4096u * 2457 * 4);
    textureProbeUpload(viewport, texture);
    EXPECT_NE(texture.descriptorSet, VK_NULL_HANDLE);
    EXPECT_EQ(budget.cpuBytes, 0u);
    texture.release();
    EXPECT_EQ(budget.gpuBytes, 0u);
}

TEST_F(VulkanTextureDeviceTest, UploadNeedsAFinishedStagingEachTime)
{
    TextureProbeViewport& viewport = shownViewport();
    TextureBudget budget;
    VulkanTexture texture;
    texture.initialize(&viewport, &budget);
    texture.prepare(textureProbeGradient(16, 16), true);
    texture.stage(100);
    EXPECT_EQ(textureProbeFailure([&] { texture.finishStaging(); }), "Incomplete texture staging copy.");
    EXPECT_EQ(textureProbeFailure([&] { texture.recordUpload(VK_NULL_HANDLE, 0); }), "Texture upload is not prepared.");
    textureProbeUpload(viewport, texture);
    EXPECT_EQ(textureProbeFailure([&] { texture.recordUpload(VK_NULL_HANDLE, 0); }), "Texture upload is not prepared.");
}

TEST_F(VulkanTextureDeviceTest, RefusedBudgetsKeepThePreviousTexture)
{
    TextureProbeViewport& viewport = shownViewport();
    TextureBudget budget;
    VulkanTexture texture;
    texture.initialize(&viewport, &budget);
    texture.prepare(textureProbeGradient(32, 32), true);
    textureProbeUpload(viewport, texture);
    texture.releaseStaging();
    const VkDescriptorSet shown = texture.descriptorSet;
    const std::uint64_t gpuBytes = budget.gpuBytes;

    budget.gpuLimit = gpuBytes + 1024;
    EXPECT_EQ(textureProbeFailure([&] { texture.prepare(textureProbeGradient(256, 256), true); }),
              "Texture memory budget reached; keeping the current imagery.");
    EXPECT_EQ(texture.descriptorSet, shown);
    EXPECT_EQ(budget.gpuBytes, gpuBytes);

    budget.gpuLimit = 256ull << 20;
    budget.cpuLimit = 1000;
    QImage indexed(256, 256, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0)});
    indexed.fill(1);
    EXPECT_EQ(textureProbeFailure([&] { texture.prepare(indexed, true); }),
              "CPU texture preparation limit reached. Reduce imagery dimensions or increase the preparation limit.");
    EXPECT_EQ(texture.descriptorSet, shown);
    EXPECT_EQ(budget.cpuBytes, 0u);
}

TEST_F(VulkanTextureDeviceTest, OtherFormatsAreConvertedOneCachedRowAtATime)
{
    TextureProbeViewport& viewport = shownViewport();
    TextureBudget budget;
    VulkanTexture texture;
    texture.initialize(&viewport, &budget);

    QImage indexed(40, 10, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0), qRgba(255, 0, 0, 128), qRgb(0, 200, 0)});
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x)
            indexed.setPixel(x, y, uint((x + y) % 3));
    QImage argb(40, 10, QImage::Format_ARGB32);
    {
        QPainter painter(&argb);
        painter.fillRect(argb.rect(), QColor(10, 20, 30, 200));
        painter.fillRect(QRect(5, 2, 20, 5), QColor(250, 10, 90));
    }
    for (const QImage& image : {indexed, argb}) {
        texture.prepare(image, false);
        const std::uint64_t table = image.colorCount() > 0 ? image.colorCount() * 4 + image.bytesPerLine() : 0;
        EXPECT_EQ(budget.cpuBytes, 40u * 4 + table);
        // Rows are 160 bytes: five whole rows, then pieces that share rows.
        EXPECT_EQ(texture.stage(800), 800u);
        EXPECT_EQ(texture.rowCache.conversions, 5u);
        EXPECT_EQ(texture.stage(100), 100u);
        EXPECT_EQ(texture.rowCache.conversions, 6u);
        EXPECT_EQ(texture.stage(100), 100u);
        EXPECT_EQ(texture.rowCache.conversions, 7u);
        EXPECT_EQ(texture.rowCache.rowIndex, 6);
        texture.stage(UINT64_MAX);
        ASSERT_TRUE(texture.isStaged());
        EXPECT_EQ(textureProbeStaged(texture), textureProbeRgba(image));
        EXPECT_EQ(texture.rowCache.rowIndex, -1);
        EXPECT_EQ(budget.cpuBytes, 0u);
    }
}

TEST_F(VulkanTextureDeviceTest, SampledLevelsMatchTheSourceAndABoxFilter)
{
    TextureProbeViewport& viewport = shownViewport();
    TextureBudget budget;
    VulkanTexture texture;
    texture.initialize(&viewport, &budget);
    const QImage level0 = textureProbeGradient(64, 64);
    texture.prepare(level0, true);
    ASSERT_EQ(texture.mipLevels, 7u);
    textureProbeUpload(viewport, texture);

    TextureSampleProbe probe(viewport, texture.descriptorSetLayout);
    ASSERT_FALSE(probe.failed());
    const QImage sampled0 = probe.sample(texture, QSize(64, 64), 0);
    const QImage sampled2 = probe.sample(texture, QSize(16, 16), 2);
    EXPECT_LE(textureProbeLargestDifference(sampled0, level0), 1);
    EXPECT_LE(textureProbeLargestDifference(sampled2, textureProbeHalve(textureProbeHalve(level0))), 1);
}

TEST_F(VulkanTextureDeviceTest, RendererDestroyedWhileTwoScalingJobsRunShutsDownCleanly)
{
    for (int round = 0; round < 4; ++round) {
        TextureProbeViewport& viewport = shownViewport();
        ASSERT_NE(viewport.renderer, nullptr);
        textureProbeForceMaxDimension(viewport, 256);
        TerrainRenderer& renderer = *viewport.renderer;
        QImage large(2400, 1800, QImage::Format_ARGB32);
        large.fill(QColor(30, 60, 90));
        renderer.orthophotoTexture.prepare(large, true);
        renderer.facadeTexture.prepare(large, true);
        EXPECT_TRUE(renderer.orthophotoTexture.preparation.valid());
        EXPECT_TRUE(renderer.facadeTexture.preparation.valid());
        const std::weak_ptr<TextureBudget::WorkerState> workers = renderer.textureBudget.workerState;
        // No job may outlive the renderer's budget: once the window is gone,
        // the leases holding the worker counters are gone too.
        destroyWindows();
        EXPECT_TRUE(workers.expired()) << "round " << round;
    }
}
