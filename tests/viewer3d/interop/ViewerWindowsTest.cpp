#include "tests/viewer3d/interop/InteropTestThreads.h"
#include "viewer3d/interop/ViewerWindows.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QVariant>
#include <QWindow>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace {

using Vantrel3D::ViewerResourceBudgets;
using Vantrel3D::VulkanViewport;

constexpr std::uint64_t viewerWindowsMiB = 1ull << 20;
constexpr std::uint64_t viewerWindowsGiB = 1ull << 30;

std::string viewerWindowsMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "no std::invalid_argument";
}

class ViewerWindowsTest : public ::testing::Test {
protected:
    std::unique_ptr<QWindow> window{Vantrel3D::createViewerWindow(nullptr)};
    VulkanViewport& viewport() { return *dynamic_cast<VulkanViewport*>(window.get()); }
};

TEST_F(ViewerWindowsTest, ViewerWindowWithoutInstanceHasOneSampleAndDefaults)
{
    ASSERT_NE(dynamic_cast<VulkanViewport*>(window.get()), nullptr);
    EXPECT_EQ(window->vulkanInstance(), nullptr);
    EXPECT_EQ(viewport().sampleCountFlagBits(), VK_SAMPLE_COUNT_1_BIT);
    EXPECT_FALSE(viewport().preview.modelPreview);
    EXPECT_FALSE(viewport().preview.previewCamera);
    EXPECT_FALSE(viewport().preview.freePreviewDistance);
    EXPECT_TRUE(viewport().streaming.terrainDetailDemand);
    EXPECT_EQ(viewport().memory.geometryLimit, 512 * viewerWindowsMiB);
    EXPECT_EQ(viewport().memory.combinedGpuLimit, 768 * viewerWindowsMiB);
    EXPECT_FALSE(window->isExposed());
}

TEST_F(ViewerWindowsTest, ModelPreviewWindowSetsPreviewFlagsAndClearsTerrainStreaming)
{
    std::unique_ptr<QWindow> preview(Vantrel3D::createModelPreviewWindow(nullptr));
    auto* previewViewport = dynamic_cast<VulkanViewport*>(preview.get());
    ASSERT_NE(previewViewport, nullptr);
    EXPECT_EQ(preview->vulkanInstance(), nullptr);
    EXPECT_EQ(previewViewport->sampleCountFlagBits(), VK_SAMPLE_COUNT_1_BIT);
    EXPECT_TRUE(previewViewport->preview.modelPreview);
    EXPECT_TRUE(previewViewport->preview.previewCamera);
    EXPECT_TRUE(previewViewport->preview.freePreviewDistance);
    EXPECT_FALSE(previewViewport->streaming.terrainDetailDemand);
    EXPECT_FALSE(previewViewport->streaming.compactTerrain);
    EXPECT_FALSE(previewViewport->streaming.compactFallback);
    // The other streaming switches keep the viewer defaults.
    EXPECT_TRUE(previewViewport->streaming.terrainHierarchy);
    EXPECT_TRUE(previewViewport->streaming.terrainChunks);
    EXPECT_TRUE(previewViewport->streaming.vectorUpload);
}

TEST_F(ViewerWindowsTest, ResourceBudgetsTable)
{
    const std::string range = "Viewer resource budgets must be 1 MiB..16 GiB";
    const std::string category = "Category budget exceeds combined GPU budget";
    struct Case {
        const char* name;
        ViewerResourceBudgets budgets;
        std::string error; // empty: accepted
    };
    const Case cases[] = {
        {"documented", {512 * viewerWindowsMiB, 256 * viewerWindowsMiB, 512 * viewerWindowsMiB, 256 * viewerWindowsMiB}, {}},
        {"geometry over combined", {600 * viewerWindowsMiB, 256 * viewerWindowsMiB, 512 * viewerWindowsMiB, 256 * viewerWindowsMiB}, category},
        {"imagery over combined", {256 * viewerWindowsMiB, 600 * viewerWindowsMiB, 512 * viewerWindowsMiB, 256 * viewerWindowsMiB}, category},
        {"all 16 GiB", {16 * viewerWindowsGiB, 16 * viewerWindowsGiB, 16 * viewerWindowsGiB, 16 * viewerWindowsGiB}, {}},
        {"combined 16 GiB + 1", {viewerWindowsGiB, viewerWindowsGiB, 16 * viewerWindowsGiB + 1, viewerWindowsGiB}, range},
        {"fourth 16 GiB + 1", {viewerWindowsGiB, viewerWindowsGiB, 2 * viewerWindowsGiB, 16 * viewerWindowsGiB + 1}, range},
        {"all 1 MiB", {viewerWindowsMiB, viewerWindowsMiB, viewerWindowsMiB, viewerWindowsMiB}, {}},
        {"geometry 1 MiB - 1", {viewerWindowsMiB - 1, viewerWindowsMiB, viewerWindowsMiB, viewerWindowsMiB}, range},
        {"fourth 1 MiB - 1", {viewerWindowsMiB, viewerWindowsMiB, viewerWindowsMiB, viewerWindowsMiB - 1}, range},
        {"zero", {0, viewerWindowsMiB, viewerWindowsMiB, viewerWindowsMiB}, range},
        // The range is checked before the categories.
        {"over range and over combined", {16 * viewerWindowsGiB + 1, viewerWindowsMiB, viewerWindowsMiB, viewerWindowsMiB}, range},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ViewerResourceBudgets before{viewport().memory.geometryLimit, viewport().memory.imageryLimit,
                                           viewport().memory.combinedGpuLimit,
                                           viewport().memory.texturePreparationLimit};
        const std::string message
            = viewerWindowsMessage([&] { Vantrel3D::setViewerResourceBudgets(window.get(), c.budgets); });
        const ViewerResourceBudgets& expected = c.error.empty() ? c.budgets : before;
        if (c.error.empty())
            EXPECT_EQ(message, "no std::invalid_argument");
        else
            EXPECT_EQ(message, c.error);
        EXPECT_EQ(viewport().memory.geometryLimit, expected.geometryLimit);
        EXPECT_EQ(viewport().memory.imageryLimit, expected.imageryLimit);
        EXPECT_EQ(viewport().memory.combinedGpuLimit, expected.combinedGpuLimit);
        EXPECT_EQ(viewport().memory.texturePreparationLimit, expected.texturePreparationLimit);
    }
}

TEST_F(ViewerWindowsTest, DaylightExposure)
{
    const std::string refused = "Expected viewer and daylight exposure 0.25..4";
    Vantrel3D::setArchitecturalDaylight(window.get(), true, 2.0f);
    QVariant value = window->property(Vantrel3D::daylightExposureProperty);
    EXPECT_EQ(value.metaType(), QMetaType::fromType<float>());
    EXPECT_EQ(value.toFloat(), 2.0f);

    // Switched off, the exposure is still checked and the property reads 0.
    Vantrel3D::setArchitecturalDaylight(window.get(), false, 1.0f);
    value = window->property(Vantrel3D::daylightExposureProperty);
    EXPECT_EQ(value.metaType(), QMetaType::fromType<float>());
    EXPECT_EQ(value.toFloat(), 0.0f);

    Vantrel3D::setArchitecturalDaylight(window.get(), true, 0.25f);
    Vantrel3D::setArchitecturalDaylight(window.get(), true, 4.0f);
    EXPECT_EQ(window->property(Vantrel3D::daylightExposureProperty).toFloat(), 4.0f);
    for (float exposure : {0.0f, 0.24f, 4.01f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(exposure);
        EXPECT_EQ(viewerWindowsMessage([&] { Vantrel3D::setArchitecturalDaylight(window.get(), false, exposure); }),
                  refused);
        EXPECT_EQ(viewerWindowsMessage([&] { Vantrel3D::setArchitecturalDaylight(window.get(), true, exposure); }),
                  refused);
    }
    // Nothing changed by the refusals.
    EXPECT_EQ(window->property(Vantrel3D::daylightExposureProperty).toFloat(), 4.0f);
}

TEST_F(ViewerWindowsTest, DepthPrecision)
{
    const std::string refused = "Expected viewer window and near fraction 0.001..0.05";
    for (float fraction : {0.05f, 0.001f, 0.02f}) {
        Vantrel3D::setArchitecturalDepthPrecision(window.get(), fraction);
        const QVariant value = window->property(Vantrel3D::architecturalNearFractionProperty);
        EXPECT_EQ(value.metaType(), QMetaType::fromType<float>());
        EXPECT_EQ(value.toFloat(), fraction);
    }
    for (float fraction : {0.051f, 0.0009f, 0.0f, -0.01f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(fraction);
        EXPECT_EQ(viewerWindowsMessage([&] { Vantrel3D::setArchitecturalDepthPrecision(window.get(), fraction); }),
                  refused);
    }
    EXPECT_EQ(window->property(Vantrel3D::architecturalNearFractionProperty).toFloat(), 0.02f);
}

TEST_F(ViewerWindowsTest, FacadeTextureSizeAndTileRange)
{
    const std::string refused = "Set building facade before exposure: image <=2048px, tile size 1..100m";
    QImage facade(2048, 2048, QImage::Format_RGBA8888);
    facade.fill(Qt::darkRed);
    Vantrel3D::setBuildingFacadeTexture(window.get(), facade, 12.5f);
    EXPECT_EQ(window->property(Vantrel3D::buildingFacadeProperty).value<QImage>(), facade);
    const QVariant metres = window->property(Vantrel3D::buildingFacadeMetresProperty);
    EXPECT_EQ(metres.metaType(), QMetaType::fromType<float>());
    EXPECT_EQ(metres.toFloat(), 12.5f);

    struct Case {
        QSize size;
        float tileMetres;
    };
    const Case refusedCases[] = {
        {{2049, 16}, 10.0f},
        {{16, 2049}, 10.0f},
        {{64, 64}, 0.99f},
        {{64, 64}, 100.5f},
        {{64, 64}, std::numeric_limits<float>::quiet_NaN()},
    };
    for (const Case& c : refusedCases) {
        SCOPED_TRACE(c.tileMetres);
        QImage image(c.size, QImage::Format_RGBA8888);
        image.fill(Qt::white);
        EXPECT_EQ(viewerWindowsMessage(
                      [&] { Vantrel3D::setBuildingFacadeTexture(window.get(), image, c.tileMetres); }),
                  refused);
    }
    // The accepted texture stays.
    EXPECT_EQ(window->property(Vantrel3D::buildingFacadeProperty).value<QImage>().size(), QSize(2048, 2048));
    EXPECT_EQ(window->property(Vantrel3D::buildingFacadeMetresProperty).toFloat(), 12.5f);

    Vantrel3D::setBuildingFacadeTexture(window.get(), QImage(16, 8, QImage::Format_RGBA8888), 1.0f);
    Vantrel3D::setBuildingFacadeTexture(window.get(), QImage(16, 8, QImage::Format_RGBA8888), 100.0f);
    EXPECT_EQ(window->property(Vantrel3D::buildingFacadeMetresProperty).toFloat(), 100.0f);
}

TEST_F(ViewerWindowsTest, NonViewerWindowGetsEachFunctionsOwnMessage)
{
    QWindow plain;
    const QImage image(8, 8, QImage::Format_RGBA8888);
    for (QWindow* target : {&plain, static_cast<QWindow*>(nullptr)}) {
        EXPECT_EQ(viewerWindowsMessage([&] { Vantrel3D::setViewerResourceBudgets(target, ViewerResourceBudgets{}); }),
                  "Expected a viewer window on the GUI thread");
        EXPECT_EQ(viewerWindowsMessage([&] { Vantrel3D::setArchitecturalDaylight(target, true, 1.0f); }),
                  "Expected viewer and daylight exposure 0.25..4");
        EXPECT_EQ(viewerWindowsMessage([&] { Vantrel3D::setArchitecturalDepthPrecision(target, 0.01f); }),
                  "Expected viewer window and near fraction 0.001..0.05");
        EXPECT_EQ(viewerWindowsMessage([&] { Vantrel3D::setBuildingFacadeTexture(target, image, 10.0f); }),
                  "Set building facade before exposure: image <=2048px, tile size 1..100m");
    }
    EXPECT_FALSE(plain.property(Vantrel3D::daylightExposureProperty).isValid());
    EXPECT_FALSE(plain.property(Vantrel3D::buildingFacadeProperty).isValid());
}

TEST_F(ViewerWindowsTest, WindowOfAnotherThreadIsRefusedWhereTheThreadMatters)
{
    viewport().demandTimer.stop();
    {
        Vantrel3D::Testing::LentToWorkerThread lent(*window);
        EXPECT_EQ(viewerWindowsMessage(
                      [&] { Vantrel3D::setViewerResourceBudgets(window.get(), ViewerResourceBudgets{}); }),
                  "Expected a viewer window on the GUI thread");
        EXPECT_EQ(viewerWindowsMessage([&] { Vantrel3D::setArchitecturalDepthPrecision(window.get(), 0.01f); }),
                  "Expected viewer window and near fraction 0.001..0.05");
    }
    EXPECT_EQ(window->thread(), QThread::currentThread());
    EXPECT_FALSE(window->property(Vantrel3D::architecturalNearFractionProperty).isValid());
    viewport().demandTimer.start();
}

TEST_F(ViewerWindowsTest, EveryFunctionRequiresTheGuiThread)
{
    const std::string gui = "Viewer requires the GUI application thread";
    QWindow* target = window.get();
    const QImage image(8, 8, QImage::Format_RGBA8888);
    using Vantrel3D::Testing::messageFromWorkerThread;
    EXPECT_EQ(messageFromWorkerThread([] { delete Vantrel3D::createViewerWindow(nullptr); }), gui);
    EXPECT_EQ(messageFromWorkerThread([] { delete Vantrel3D::createModelPreviewWindow(nullptr); }), gui);
    EXPECT_EQ(messageFromWorkerThread([&] { Vantrel3D::setViewerResourceBudgets(target, ViewerResourceBudgets{}); }),
              gui);
    EXPECT_EQ(messageFromWorkerThread([&] { Vantrel3D::setArchitecturalDaylight(target, true, 1.0f); }), gui);
    EXPECT_EQ(messageFromWorkerThread([&] { Vantrel3D::setArchitecturalDepthPrecision(target, 0.01f); }), gui);
    EXPECT_EQ(messageFromWorkerThread([&] { Vantrel3D::setBuildingFacadeTexture(target, image, 10.0f); }), gui);
    EXPECT_FALSE(window->property(Vantrel3D::daylightExposureProperty).isValid());
}

} // namespace
