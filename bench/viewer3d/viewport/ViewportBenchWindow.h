#pragma once

// The window the viewport benchmarks run in: one 1280 x 720 viewport of type
// W on a plain instance, shown and waited for before any benchmark runs.

#include "support/EventWait.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QVulkanInstance>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

namespace ViewportBench {

using Vantrel::Support::waitForEvents;
inline bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    return waitForEvents(done, timeoutMs);
}

// A viewport whose renderer is an R made for it, kept for the benchmark to read.
template <typename R>
class RendererViewport : public Vantrel3D::VulkanViewport {
public:
    QVulkanWindowRenderer* createRenderer() override
    {
        renderer = new R(this);
        return renderer;
    }
    R* renderer = nullptr;
};

// Asks for one frame and waits (20 s at most) until it completed.
inline bool renderOneFrame(Vantrel3D::VulkanViewport& window)
{
    const std::uint64_t target = window.diagnostics.completedFrames + 1;
    window.requestUpdate();
    return waitFor([&] { return window.diagnostics.completedFrames >= target; }, 20000);
}

// Moves to the benchmarks' fixed camera (looking down at the middle of the
// scene) and renders until the scene's geometry is on the GPU and `alsoDone`
// holds, ten minutes at most.
inline bool settleScene(Vantrel3D::VulkanViewport& window, const std::function<bool()>& alsoDone)
{
    window.restoreCamera(Vantrel3D::CameraState{35.0f, 55.0f, 1.6f, 0.0f, 0.0f, 0.0f});
    return waitFor(
        [&] {
            window.requestUpdate();
            return window.geometryUpload.uploadedRevision == window.scene.revision
                && !window.diagnostics.waitingForUpload && !window.diagnostics.waitingForUploadFence && alsoDone();
        },
        600000);
}

// Runs the registered benchmarks with `shown` pointing at the window once it
// drew its first frame (null without xcb or Vulkan, which each benchmark
// reports as skipped).
template <typename W>
int runWithWindow(int argc, char** argv, W*& shown, int timeoutMs)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto instance = std::make_unique<QVulkanInstance>();
    std::unique_ptr<W> window;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && instance->create()) {
        window = std::make_unique<W>();
        window->setVulkanInstance(instance.get());
        window->setSampleCount(1);
        window->resize(1280, 720);
        window->show();
        if (waitFor([&] { return window->isValid() && window->diagnostics.completedFrames > 0; }, timeoutMs)) {
            shown = window.get();
            std::printf("device %s, swap chain %dx%d\n", window->physicalDeviceProperties()->deviceName,
                        window->swapChainImageSize().width(), window->swapChainImageSize().height());
        }
    } else {
        std::fprintf(stderr, "needs xcb and Vulkan: run under xvfb-run -a env QT_QPA_PLATFORM=xcb\n");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shown = nullptr;
    // The window goes before its instance.
    if (window)
        window->destroy();
    window.reset();
    return 0;
}

} // namespace ViewportBench
