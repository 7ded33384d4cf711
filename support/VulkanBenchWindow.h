#pragma once

// Runs the registered Google benchmarks beside one Vulkan window: the window
// is made on a plain instance, shown and waited for before any benchmark
// runs, and destroyed before its instance.

#include "support/EventWait.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QVulkanFunctions>
#include <QVulkanInstance>

#include <cstdio>
#include <memory>

namespace Vantrel::Support {

// `shown` points at the window once `firstFrame(window)` holds (null without
// xcb or Vulkan, which each benchmark reports as skipped). `make` returns the
// window as a std::unique_ptr<W>.
template <typename W, typename Make, typename FirstFrame>
int runBenchmarksWithWindow(int argc, char** argv, W*& shown, Make make, FirstFrame firstFrame, int width,
    int height, int timeoutMs)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto instance = std::make_unique<QVulkanInstance>();
    std::unique_ptr<W> window;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && instance->create()) {
        window = make();
        window->setVulkanInstance(instance.get());
        window->setSampleCount(1);
        window->resize(width, height);
        window->show();
        if (waitForEvents([&] { return window->isValid() && firstFrame(*window); }, timeoutMs)) {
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

} // namespace Vantrel::Support
