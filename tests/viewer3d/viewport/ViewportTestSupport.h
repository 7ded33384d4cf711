#pragma once

// Support for tests of Vulkan windows: a validation-layer instance whose error
// reports are counted, the skip rules, waits for frames and the rule that
// windows are destroyed before their instance goes.

#include <gtest/gtest.h>

#include "support/EventWait.h"

#include <QString>
#include <QStringList>
#include <QVulkanInstance>
#include <QVulkanWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Vantrel3D {
class VulkanViewport;
}

namespace Vantrel3D::Testing {

// Bytes the window's device requires for a buffer of `size` bytes with
// `usage`, read with a probe buffer of the test's own (an oracle independent
// of the viewport's admission code).
std::uint64_t probedBufferBytes(QVulkanWindow& window, std::uint64_t size, VkBufferUsageFlags usage);

// Records with `record` into a one-time command buffer of the window's
// graphics pool, submits it and waits for the queue.
void submitOneTime(QVulkanWindow& window, const std::function<void(VkCommandBuffer)>& record);

// Processes events until done() holds, however long that takes (ctest's
// timeout ends a wait that never finishes); returns true then.
bool waitFor(const std::function<bool()>& done);
// Processes events until done() holds or timeoutMs passed; returns done().
// Only for checks that something does not happen, and for plain pumping.
bool waitFor(const std::function<bool()>& done, int timeoutMs);

// Why Vulkan windows cannot be tested here; empty when they can. Windows
// need the xcb platform (ctest runs XVFB programs under xvfb-run).
QString vulkanPlatformSkipReason();

// A QVulkanInstance with VK_LAYER_KHRONOS_validation whose error reports are
// counted. One at a time per process: the counter is process-wide because
// Qt's debug filter is a plain function.
class ValidatedVulkanInstance {
public:
    ValidatedVulkanInstance();
    ~ValidatedVulkanInstance();
    ValidatedVulkanInstance(const ValidatedVulkanInstance&) = delete;
    ValidatedVulkanInstance& operator=(const ValidatedVulkanInstance&) = delete;

    // Creates the instance; empty on success, else why there is no usable
    // Vulkan (no instance or no physical device).
    QString create();
    QVulkanInstance& instance() { return m_instance; }
    bool validationEnabled() const;
    // Error reports of the validation layer since create().
    int errorCount() const;
    QStringList errors() const;

private:
    QVulkanInstance m_instance;
};

// Fixture of tests that show Vulkan windows. SetUp skips when the platform
// is not xcb or no Vulkan device exists; TearDown destroys every window made
// through makeWindow before the instance goes and expects no validation
// error. Viewports made through makeWindow grab without the hosts' time
// limit: on a loaded machine a frame is slow, not missing.
class VulkanWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QVulkanInstance& instance() { return m_vulkan->instance(); }
    int validationErrors() const { return m_vulkan->errorCount(); }

    // Asks for frames until `count` more have completed.
    static bool renderFrames(VulkanViewport& viewport, int count);
    // Waits until the window stops drawing by itself: no frame open and none
    // completed for 300 ms.
    static bool framesStop(VulkanViewport& viewport);

    // A window of type W (made from the arguments) on the test's instance
    // with a sample count of 1, owned by the fixture.
    template <typename W, typename... Args>
    W& makeWindow(Args&&... args)
    {
        auto window = std::make_unique<W>(std::forward<Args>(args)...);
        W& result = *window;
        adoptWindow(std::move(window));
        return result;
    }
    // Shows the window at the given size and waits until Qt made its device
    // and swap chain.
    bool showAndWaitForDevice(QVulkanWindow& window, int width = 160, int height = 120);
    // Destroys and deletes every fixture window now (idempotent).
    void destroyWindows();

private:
    void adoptWindow(std::unique_ptr<QVulkanWindow> window);

    std::unique_ptr<ValidatedVulkanInstance> m_vulkan;
    std::vector<std::unique_ptr<QVulkanWindow>> m_windows;
};

} // namespace Vantrel3D::Testing
