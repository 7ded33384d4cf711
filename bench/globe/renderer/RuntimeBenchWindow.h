#pragma once

// The runtime globe window the renderer benchmarks run in: made with the
// given options and size on a plain instance, shown and waited for before
// any benchmark runs, destroyed before its instance.

#include "globe/renderer/RuntimeWindow.h"
#include "globe/renderer/VulkanRuntimeRenderer.h"
#include "support/EventWait.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QVulkanFunctions>
#include <QVulkanInstance>

#include <cstdio>
#include <functional>
#include <memory>

namespace RuntimeBench {

inline bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    return Vantrel::Support::waitForEvents(done, timeoutMs);
}

inline Vantrel3D::GlobeRuntime::VulkanRuntimeRenderer* rendererOf(Vantrel3D::GlobeRuntime::RuntimeWindow* window)
{
    return window != nullptr
        ? dynamic_cast<Vantrel3D::GlobeRuntime::VulkanRuntimeRenderer*>(window->runtimeRenderer())
        : nullptr;
}

// Runs the registered benchmarks with `shown` pointing at the window once it
// drew its first frame (null without xcb or Vulkan, which each benchmark
// reports as skipped).
inline int runWithWindow(int argc, char** argv, const Vantrel3D::GlobeRuntime::RuntimeOptions& options, int width,
    int height, Vantrel3D::GlobeRuntime::RuntimeWindow*& shown)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto instance = std::make_unique<QVulkanInstance>();
    std::unique_ptr<Vantrel3D::GlobeRuntime::RuntimeWindow> window;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && instance->create()) {
        window = std::make_unique<Vantrel3D::GlobeRuntime::RuntimeWindow>(options);
        window->setVulkanInstance(instance.get());
        window->setSampleCount(1);
        window->resize(width, height);
        window->show();
        if (waitFor([&] { return window->isValid() && window->frameCount() > 0; }, 60000)) {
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
    if (window) {
        window->destroy();
    }
    window.reset();
    return 0;
}

} // namespace RuntimeBench
