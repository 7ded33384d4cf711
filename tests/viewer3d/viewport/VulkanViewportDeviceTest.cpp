#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/TextureSizing.h"
#include "viewer3d/viewport/ViewportBudgetMath.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QJsonObject>
#include <QVulkanDeviceFunctions>

namespace {

using Vantrel3D::TerrainMesh;
using Vantrel3D::VulkanViewport;

class VulkanViewportDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    VulkanViewport& shownViewport()
    {
        VulkanViewport& viewport = makeWindow<VulkanViewport>();
        EXPECT_TRUE(showAndWaitForDevice(viewport)) << "no Vulkan device for the window";
        return viewport;
    }

    std::uint64_t imageBytes(VulkanViewport& viewport, QSize size, std::uint32_t levels)
    {
        QVulkanDeviceFunctions* f = instance().deviceFunctions(viewport.device());
        VkImageCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = VK_FORMAT_R8G8B8A8_UNORM;
        info.extent = {std::uint32_t(size.width()), std::uint32_t(size.height()), 1};
        info.mipLevels = levels;
        info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT
            | (levels > 1 ? VK_IMAGE_USAGE_TRANSFER_SRC_BIT : 0u);
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        VkImage image = VK_NULL_HANDLE;
        EXPECT_EQ(f->vkCreateImage(viewport.device(), &info, nullptr, &image), VK_SUCCESS);
        VkMemoryRequirements needs{};
        f->vkGetImageMemoryRequirements(viewport.device(), image, &needs);
        f->vkDestroyImage(viewport.device(), image, nullptr);
        return needs.size;
    }

    std::uint64_t textureBytes(VulkanViewport& viewport, QSize size, std::uint32_t levels)
    {
        return imageBytes(viewport, size, levels) +
            Vantrel3D::Testing::probedBufferBytes(
                viewport, std::uint64_t(size.width()) * size.height() * 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    }
};

QStringList deviceTestEventNames(const VulkanViewport& viewport)
{
    QStringList names;
    for (const QJsonValue& entry : viewport.diagnostics.lifecycleLog)
        names.append(entry.toObject().value(QStringLiteral("event")).toString());
    return names;
}

TEST_F(VulkanViewportDeviceTest, ShownWindowRecordsItsEvents)
{
    VulkanViewport& viewport = shownViewport();
    ASSERT_TRUE(viewport.isValid());
    QStringList names = deviceTestEventNames(viewport);
    EXPECT_TRUE(names.contains(QStringLiteral("surface.created"))) << names.join(u' ').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("window.show"))) << names.join(u' ').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("window.expose"))) << names.join(u' ').toStdString();
    const QJsonObject last = viewport.diagnostics.lifecycleLog.last().toObject();
    EXPECT_TRUE(last.value(QStringLiteral("visible")).toBool());

    viewport.hide();
    viewport.destroy();
    names = deviceTestEventNames(viewport);
    EXPECT_TRUE(names.contains(QStringLiteral("window.hide"))) << names.join(u' ').toStdString();
    // The renderer lets go of the device while the surface goes.
    const qsizetype surfaceGone = names.lastIndexOf(QStringLiteral("surface.aboutToDestroy"));
    ASSERT_GE(surfaceGone, 0) << names.join(u' ').toStdString();
    EXPECT_EQ(names.mid(surfaceGone).last(), QStringLiteral("resources.release.end"));
}

TEST_F(VulkanViewportDeviceTest, GeometryAdmissionMeasuresAProbeBuffer)
{
    VulkanViewport& viewport = shownViewport();
    ASSERT_NE(viewport.device(), VK_NULL_HANDLE);
    TerrainMesh mesh;
    mesh.revision = 3;
    mesh.vertices.resize(21846);
    EXPECT_TRUE(viewport.admitGeometry(mesh));

    // 1 MiB left under the category limit: the probe's requirement is named.
    viewport.models.pointCloud.gpuBytes = viewport.memory.geometryLimit - 1024 * 1024;
    EXPECT_FALSE(viewport.admitGeometry(mesh));
    const std::uint64_t probed =
        Vantrel3D::Testing::probedBufferBytes(viewport, 21846ull * 72, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    EXPECT_EQ(viewport.memory.memoryMessage,
              QStringLiteral("Scene requires %1 MiB of geometry memory; available under category and combined limits "
                             "is 1.0 MiB. Current scene retained.")
                  .arg(Vantrel3D::mebibytesText(probed, 1)));
    EXPECT_EQ(viewport.memory.geometryRefusals, 1u);

    // An empty mesh passes without touching the device.
    EXPECT_TRUE(viewport.admitGeometry(TerrainMesh()));
}

TEST_F(VulkanViewportDeviceTest, ImageryAdmissionCountsTextureAndUploadMemory)
{
    VulkanViewport& viewport = shownViewport();
    ASSERT_NE(viewport.device(), VK_NULL_HANDLE);
    TerrainMesh mesh;
    mesh.vertices.resize(3);
    mesh.imagery = QImage(1024, 1024, QImage::Format_RGBA8888);
    EXPECT_TRUE(viewport.admitBaseImagery(mesh));

    viewport.memory.imageryLimit = 1024 * 1024;
    EXPECT_FALSE(viewport.admitBaseImagery(mesh));
    const std::uint64_t required = textureBytes(viewport, QSize(1, 1), 1) + textureBytes(viewport, QSize(1024, 1024), 11);
    EXPECT_EQ(viewport.memory.memoryMessage,
              QStringLiteral("Scene imagery requires %1 MiB including upload memory; limit is 1.00 MiB. Current scene "
                             "retained.")
                  .arg(Vantrel3D::mebibytesText(required, 2)));
    EXPECT_EQ(viewport.memory.imageryRefusals, 1u);
}

TEST_F(VulkanViewportDeviceTest, TextureExtentUnderAForcedLimit)
{
    VulkanViewport& viewport = shownViewport();
    Vantrel3D::TextureDeviceLimits limits = Vantrel3D::textureDeviceLimits(viewport);
    EXPECT_TRUE(limits.linearBlit);
    EXPECT_GE(limits.maxImageDimension2D, 4096u);
    limits.maxImageDimension2D = 4096;
    const Vantrel3D::TextureExtent extent = Vantrel3D::textureExtent(QSize(5000, 3000), true, limits);
    EXPECT_EQ(extent.size, QSize(4096, 2457));
    EXPECT_EQ(extent.levels, 13u);
}

TEST_F(VulkanViewportDeviceTest, TextureEstimateIsImagePlusStaging)
{
    VulkanViewport& viewport = shownViewport();
    const struct {
        QSize size;
        bool mipmapped;
        std::uint32_t levels;
    } cases[] = {
        {{1, 1}, true, 1},
        {{300, 200}, true, 9},
        {{300, 200}, false, 1},
        {{0, 0}, true, 1},
    };
    for (const auto& c : cases) {
        const QSize used = c.size.isEmpty() ? QSize(1, 1) : c.size;
        EXPECT_EQ(Vantrel3D::textureMemoryEstimate(viewport, c.size, c.mipmapped), textureBytes(viewport, used, c.levels))
            << c.size.width() << "x" << c.size.height();
    }
}

TEST(VulkanViewportWithoutDevice, TextureSizingNeedsADevice)
{
    VulkanViewport viewport;
    EXPECT_THROW(Vantrel3D::textureDeviceLimits(viewport), std::logic_error);
    EXPECT_THROW(Vantrel3D::textureMemoryEstimate(viewport, QSize(4, 4), true), std::logic_error);
}

} // namespace
