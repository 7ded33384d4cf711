#include "tests/viewer3d/viewport/ViewportTestSupport.h"

#include "support/EventWait.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QVulkanFunctions>

namespace Vantrel3D::Testing {

std::uint64_t probedBufferBytes(QVulkanWindow& window, std::uint64_t size, VkBufferUsageFlags usage)
{
    QVulkanDeviceFunctions* f = window.vulkanInstance()->deviceFunctions(window.device());
    VkBufferCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer buffer = VK_NULL_HANDLE;
    EXPECT_EQ(f->vkCreateBuffer(window.device(), &info, nullptr, &buffer), VK_SUCCESS);
    VkMemoryRequirements needs {};
    f->vkGetBufferMemoryRequirements(window.device(), buffer, &needs);
    f->vkDestroyBuffer(window.device(), buffer, nullptr);
    return needs.size;
}

void submitOneTime(QVulkanWindow& window, const std::function<void(VkCommandBuffer)>& record)
{
    QVulkanDeviceFunctions* f = window.vulkanInstance()->deviceFunctions(window.device());
    VkCommandBufferAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocation.commandPool = window.graphicsCommandPool();
    allocation.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocation.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    ASSERT_EQ(f->vkAllocateCommandBuffers(window.device(), &allocation, &commands), VK_SUCCESS);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    f->vkBeginCommandBuffer(commands, &begin);
    record(commands);
    f->vkEndCommandBuffer(commands);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    EXPECT_EQ(f->vkQueueSubmit(window.graphicsQueue(), 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
    EXPECT_EQ(f->vkQueueWaitIdle(window.graphicsQueue()), VK_SUCCESS);
    f->vkFreeCommandBuffers(window.device(), window.graphicsCommandPool(), 1, &commands);
}

namespace {

const QByteArray validationLayer = QByteArrayLiteral("VK_LAYER_KHRONOS_validation");

// The layer may report from any thread.
QMutex& validationMutex()
{
    static QMutex mutex;
    return mutex;
}

QStringList& validationErrors()
{
    static QStringList errors;
    return errors;
}

bool countValidationReport(VkDebugReportFlagsEXT flags, VkDebugReportObjectTypeEXT, uint64_t, size_t, int32_t,
                           const char* layerPrefix, const char* message)
{
    if (flags & VK_DEBUG_REPORT_ERROR_BIT_EXT) {
        QMutexLocker lock(&validationMutex());
        validationErrors().append(QString::fromUtf8(layerPrefix) + QStringLiteral(": ") + QString::fromUtf8(message));
    }
    // Qt still prints the report.
    return false;
}

} // namespace

bool VulkanWindowTest::renderFrames(VulkanViewport& viewport, int count)
{
    const std::uint64_t target = viewport.diagnostics.completedFrames + static_cast<std::uint64_t>(count);
    // The wait runs one pass over the events at a time, so the frames the
    // renderer asks for itself do not run past the count.
    return waitFor([&viewport, target] {
        if (viewport.diagnostics.completedFrames >= target)
            return true;
        viewport.requestUpdate();
        return false;
    });
}

bool VulkanWindowTest::framesStop(VulkanViewport& viewport)
{
    QElapsedTimer quiet;
    quiet.start();
    std::uint64_t last = viewport.diagnostics.completedFrames;
    return waitFor([&] {
        if (viewport.diagnostics.completedFrames != last || viewport.diagnostics.frameInProgress) {
            last = viewport.diagnostics.completedFrames;
            quiet.restart();
        }
        return quiet.elapsed() >= 300;
    });
}

bool waitFor(const std::function<bool()>& done)
{
    return Vantrel::Support::waitUntil(done);
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    return Vantrel::Support::waitForEvents(done, timeoutMs);
}

QString vulkanPlatformSkipReason()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return QStringLiteral("needs an X server (run through xvfb-run with QT_QPA_PLATFORM=xcb)");
    return {};
}

ValidatedVulkanInstance::ValidatedVulkanInstance()
{
    QMutexLocker lock(&validationMutex());
    validationErrors().clear();
}

ValidatedVulkanInstance::~ValidatedVulkanInstance()
{
    m_instance.removeDebugOutputFilter(&countValidationReport);
}

QString ValidatedVulkanInstance::create()
{
    if (m_instance.supportedLayers().contains(validationLayer))
        m_instance.setLayers({validationLayer});
    if (m_instance.supportedExtensions().contains(QByteArrayLiteral("VK_EXT_debug_report")))
        m_instance.setExtensions({QByteArrayLiteral("VK_EXT_debug_report")});
    if (!m_instance.create())
        return QStringLiteral("no Vulkan instance (VkResult %1)").arg(static_cast<int>(m_instance.errorCode()));
    m_instance.installDebugOutputFilter(&countValidationReport);
    uint32_t devices = 0;
    m_instance.functions()->vkEnumeratePhysicalDevices(m_instance.vkInstance(), &devices, nullptr);
    if (devices == 0)
        return QStringLiteral("no Vulkan device");
    return {};
}

bool ValidatedVulkanInstance::validationEnabled() const
{
    return m_instance.isValid() && m_instance.layers().contains(validationLayer);
}

int ValidatedVulkanInstance::errorCount() const
{
    QMutexLocker lock(&validationMutex());
    return static_cast<int>(validationErrors().size());
}

QStringList ValidatedVulkanInstance::errors() const
{
    QMutexLocker lock(&validationMutex());
    return validationErrors();
}

void VulkanWindowTest::SetUp()
{
    const QString platform = vulkanPlatformSkipReason();
    if (!platform.isEmpty())
        GTEST_SKIP() << platform.toStdString();
    m_vulkan = std::make_unique<ValidatedVulkanInstance>();
    const QString missing = m_vulkan->create();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    ASSERT_TRUE(m_vulkan->validationEnabled()) << "VK_LAYER_KHRONOS_validation is not installed";
}

void VulkanWindowTest::TearDown()
{
    destroyWindows();
    if (m_vulkan) {
        EXPECT_EQ(m_vulkan->errorCount(), 0) << m_vulkan->errors().join(QLatin1Char('\n')).toStdString();
        m_vulkan.reset();
    }
}

void VulkanWindowTest::adoptWindow(std::unique_ptr<QVulkanWindow> window)
{
    window->setVulkanInstance(&instance());
    window->setSampleCount(1);
    if (auto* viewport = dynamic_cast<VulkanViewport*>(window.get()))
        viewport->liftGrabLimitForTests();
    m_windows.push_back(std::move(window));
}

bool VulkanWindowTest::showAndWaitForDevice(QVulkanWindow& window, int width, int height)
{
    window.resize(width, height);
    window.show();
    return waitFor([&window] { return window.isValid() && window.device() != VK_NULL_HANDLE; });
}

void VulkanWindowTest::destroyWindows()
{
    // Qt releases the device and swap chain when the surface goes, which needs
    // the instance: windows go first, newest first.
    while (!m_windows.empty()) {
        m_windows.back()->destroy();
        m_windows.pop_back();
    }
}

} // namespace Vantrel3D::Testing
