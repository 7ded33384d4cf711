#pragma once

#include "vantrel.viewer3d_export.h"

#include <QString>
#include <QtGui/qvulkaninstance.h>

#include <array>
#include <cstdint>

class QVulkanDeviceFunctions;
class QVulkanWindow;

namespace Vantrel3D {

// Hands a finished frame to Qt. Where it is built against Qt's private
// window state (Qt 6.11.0 only), the presentation waits on a semaphore of
// the acquired swap-chain image instead of one of the frame in flight.
// Everywhere else it is inactive and frames go through plain
// QVulkanWindow::frameReady with Qt's own semaphores.
class VANTREL_VIEWER3D_EXPORT PresentationBridge {
public:
    static constexpr std::uint32_t maxImages = 4;

    // Whether this build can reach Qt's private frame record at all.
    static bool compiledIn();

    // Empty on success or when the bridge stays inactive by design; else the
    // failure text, and the bridge stays inactive.
    QString initialise(QVulkanWindow* window);
    // Always ends the frame exactly once through frameReady; returns a
    // failure text (the bridge is inactive afterwards) or empty.
    QString present(QVulkanWindow* window);
    void release();

    bool active() const { return m_device != VK_NULL_HANDLE; }
    std::uint32_t imageCount() const { return m_imageCount; }
    // Semaphores made for the current swap chain (one or two per image).
    std::uint32_t semaphoreCount() const;

private:
    QString fail(QString message);

    std::array<VkSemaphore, maxImages> m_presentation{};
    std::array<VkSemaphore, maxImages> m_presentQueue{};
    // Qt's patched frame record and the two semaphores saved from it.
    void* m_patched = nullptr;
    VkSemaphore m_savedDraw = VK_NULL_HANDLE;
    VkSemaphore m_savedTransition = VK_NULL_HANDLE;
    VkDevice m_device = VK_NULL_HANDLE;
    QVulkanDeviceFunctions* m_deviceFunctions = nullptr;
    std::uint32_t m_imageCount = 0;
};

} // namespace Vantrel3D
