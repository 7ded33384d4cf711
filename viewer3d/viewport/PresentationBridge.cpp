#include "viewer3d/viewport/PresentationBridge.h"

#include <QVulkanDeviceFunctions>
#include <QVulkanWindow>
#include <QtGlobal>

#if defined(VANTREL_QT_PRIVATE_PRESENTATION) && QT_VERSION == QT_VERSION_CHECK(6, 11, 0)
#include <QtGui/private/qvulkanwindow_p.h>
#include <cstring>
#define VANTREL_PRESENTATION_BRIDGE 1
#endif

namespace Vantrel3D {

bool PresentationBridge::compiledIn()
{
#ifdef VANTREL_PRESENTATION_BRIDGE
    return true;
#else
    return false;
#endif
}

std::uint32_t PresentationBridge::semaphoreCount() const
{
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < maxImages; ++i)
        count += (m_presentation[i] != VK_NULL_HANDLE) + (m_presentQueue[i] != VK_NULL_HANDLE);
    return count;
}

QString PresentationBridge::fail(QString message)
{
    release();
    return message;
}

#ifdef VANTREL_PRESENTATION_BRIDGE

namespace {

constexpr const char* bridgeQtVersion = "6.11.0";

} // namespace

QString PresentationBridge::initialise(QVulkanWindow* window)
{
    if (std::strcmp(qVersion(), bridgeQtVersion) != 0)
        return QStringLiteral("Qt presentation bridge requires runtime Qt %1").arg(QLatin1String(bridgeQtVersion));
    if (m_device != VK_NULL_HANDLE)
        return QStringLiteral("Qt presentation bridge initialized without release");
    auto* d = static_cast<QVulkanWindowPrivate*>(QWindowPrivate::get(window));
    const int images = window->swapChainImageCount();
    if (images < 1 || images > int(maxImages))
        return QStringLiteral("Invalid swapchain image count");
    m_device = window->device();
    m_deviceFunctions = window->vulkanInstance()->deviceFunctions(m_device);
    m_imageCount = std::uint32_t(images);
    VkSemaphoreCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    const bool separatePresent = d->gfxQueueFamilyIdx != d->presQueueFamilyIdx;
    for (std::uint32_t i = 0; i < m_imageCount; ++i) {
        if (m_deviceFunctions->vkCreateSemaphore(m_device, &info, nullptr, &m_presentation[i]) != VK_SUCCESS) {
            m_presentation[i] = VK_NULL_HANDLE;
            return fail(QStringLiteral("Cannot allocate presentation semaphore"));
        }
        if (separatePresent
            && m_deviceFunctions->vkCreateSemaphore(m_device, &info, nullptr, &m_presentQueue[i]) != VK_SUCCESS) {
            m_presentQueue[i] = VK_NULL_HANDLE;
            return fail(QStringLiteral("Cannot allocate present queue semaphore"));
        }
    }
    return {};
}

QString PresentationBridge::present(QVulkanWindow* window)
{
    auto* d = static_cast<QVulkanWindowPrivate*>(QWindowPrivate::get(window));
    if (!d->framePending)
        return fail(QStringLiteral("Presentation without an active Qt frame"));
    if (d->frameGrabbing || m_device == VK_NULL_HANDLE) {
        window->frameReady();
        return {};
    }
    if (d->currentImage >= m_imageCount || m_patched) {
        window->frameReady();
        return fail(QStringLiteral("Invalid presentation bridge state"));
    }
    auto& frame = d->frameRes[d->currentFrame];
    m_patched = &frame;
    m_savedDraw = frame.drawSem;
    m_savedTransition = frame.presTransSem;
    frame.drawSem = m_presentation[d->currentImage];
    if (m_presentQueue[d->currentImage] != VK_NULL_HANDLE)
        frame.presTransSem = m_presentQueue[d->currentImage];
    window->frameReady();
    frame.drawSem = m_savedDraw;
    frame.presTransSem = m_savedTransition;
    m_patched = nullptr;
    return {};
}

void PresentationBridge::release()
{
    if (m_patched) {
        auto* frame = static_cast<QVulkanWindowPrivate::FrameResources*>(m_patched);
        frame->drawSem = m_savedDraw;
        frame->presTransSem = m_savedTransition;
        m_patched = nullptr;
    }
    if (m_device != VK_NULL_HANDLE) {
        for (std::uint32_t i = 0; i < maxImages; ++i) {
            if (m_presentation[i] != VK_NULL_HANDLE)
                m_deviceFunctions->vkDestroySemaphore(m_device, m_presentation[i], nullptr);
            if (m_presentQueue[i] != VK_NULL_HANDLE)
                m_deviceFunctions->vkDestroySemaphore(m_device, m_presentQueue[i], nullptr);
        }
    }
    m_presentation = {};
    m_presentQueue = {};
    m_device = VK_NULL_HANDLE;
    m_deviceFunctions = nullptr;
    m_imageCount = 0;
}

#else

// Without Qt's private frame record the bridge has nothing to patch: Qt's
// own per-frame semaphores present every frame.
QString PresentationBridge::initialise(QVulkanWindow*)
{
    static bool told = false;
    if (!told) {
        told = true;
        qWarning("Qt presentation bridge inactive with runtime Qt %s; frames use Qt's own presentation semaphores",
                 qVersion());
    }
    return {};
}

QString PresentationBridge::present(QVulkanWindow* window)
{
    window->frameReady();
    return {};
}

void PresentationBridge::release()
{
    m_patched = nullptr;
    m_savedDraw = VK_NULL_HANDLE;
    m_savedTransition = VK_NULL_HANDLE;
    m_device = VK_NULL_HANDLE;
    m_deviceFunctions = nullptr;
    m_imageCount = 0;
}

#endif

} // namespace Vantrel3D
