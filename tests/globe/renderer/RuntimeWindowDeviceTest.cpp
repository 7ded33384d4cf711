#include "globe/renderer/RuntimeWindow.h"
#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "tests/viewer3d/viewport/ViewportTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using Vantrel3D::Testing::waitFor;

class RuntimeWindowDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    // Asks for frames until the renderer counted `count` (bounded wait).
    static bool renderFrames(RuntimeWindow& window, std::uint64_t count)
    {
        return waitFor([&window, count] {
            if (window.frameCount() >= count) {
                return true;
            }
            window.requestUpdate();
            return false;
        });
    }
};

TEST_F(RuntimeWindowDeviceTest, DefaultRendererShowsFramesAndGoesBeforeTheInstance)
{
    RuntimeOptions options;
    options.networkEnabled = false;
    int swapChains = 0;
    int released = 0;
    options.onSwapChainReady = [&swapChains](QVulkanWindow&) { ++swapChains; };
    options.onSwapChainReleased = [&released] { ++released; };
    RuntimeWindow& window = makeWindow<RuntimeWindow>(options);
    ASSERT_TRUE(showAndWaitForDevice(window));
    ASSERT_TRUE(renderFrames(window, 3));

    ASSERT_NE(window.runtimeRenderer(), nullptr);
    EXPECT_NE(dynamic_cast<VulkanRuntimeRenderer*>(window.runtimeRenderer()), nullptr);
    EXPECT_EQ(window.resourceGeneration(), 1u);
    EXPECT_GE(swapChains, 1);
    EXPECT_TRUE(window.title().startsWith(QStringLiteral("Vantrel.Globe.Prototype P1 [OSM]  |  ")))
        << window.title().toStdString();
    destroyWindows();
    EXPECT_EQ(released, swapChains);
}

TEST_F(RuntimeWindowDeviceTest, PresentFrameOptionEndsEachFrame)
{
    RuntimeOptions options;
    options.networkEnabled = false;
    int presented = 0;
    options.presentFrame = [&presented](QVulkanWindow& w) {
        ++presented;
        w.frameReady();
    };
    RuntimeWindow& window = makeWindow<RuntimeWindow>(options);
    ASSERT_TRUE(showAndWaitForDevice(window));
    ASSERT_TRUE(renderFrames(window, 2));
    EXPECT_EQ(std::uint64_t(presented), window.frameCount());
}

} // namespace
