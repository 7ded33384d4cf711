#include "viewer3d/interop/ViewerController.h"
#include "viewer3d/interop/ViewerWindows.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int benchControllers = 4;
constexpr int benchHandlersEach = 8;

QGuiApplication& benchApplication()
{
    static int argc = 1;
    static char name[] = "bench_viewer3d_interop_notifications";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(argc, argv);
    return application;
}

// Each handler adds its own weight, so that neither side can fold the calls.
std::function<void()> benchHandler(std::uint64_t& sum, std::uint64_t weight)
{
    return [&sum, weight] { sum += weight; };
}

void ControllerBridges(benchmark::State& state)
{
    benchApplication();
    std::unique_ptr<QWindow> window(Vantrel3D::createViewerWindow(nullptr));
    auto& viewport = dynamic_cast<Vantrel3D::VulkanViewport&>(*window);
    viewport.demandTimer.stop();
    std::uint64_t sum = 0;
    std::vector<std::unique_ptr<Vantrel3D::ViewerController>> controllers;
    for (int c = 0; c < benchControllers; ++c) {
        controllers.push_back(std::make_unique<Vantrel3D::ViewerController>(window.get()));
        for (int h = 0; h < benchHandlersEach; ++h)
            controllers.back()->addSelectionChangedHandler(benchHandler(sum, std::uint64_t(c * benchHandlersEach + h + 1)));
    }
    const std::function<void()>& slot = viewport.notifications.selectionChanged;
    for (auto _ : state) {
        slot();
        benchmark::DoNotOptimize(sum);
    }
    state.counters["handlers"] = benchControllers * benchHandlersEach;
    controllers.clear();
}
BENCHMARK(ControllerBridges);

void PlainHandlerVector(benchmark::State& state)
{
    std::uint64_t sum = 0;
    std::vector<std::function<void()>> handlers;
    for (int c = 0; c < benchControllers; ++c) {
        for (int h = 0; h < benchHandlersEach; ++h)
            handlers.push_back(benchHandler(sum, std::uint64_t(c * benchHandlersEach + h + 1)));
    }
    for (auto _ : state) {
        for (const std::function<void()>& handler : handlers)
            handler();
        benchmark::DoNotOptimize(sum);
    }
    state.counters["handlers"] = benchControllers * benchHandlersEach;
}
BENCHMARK(PlainHandlerVector);

} // namespace
