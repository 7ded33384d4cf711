#pragma once

// The runtime globe window the renderer benchmarks run in: made with the
// given options and size on a plain instance, shown and waited for before
// any benchmark runs, destroyed before its instance.

#include "globe/renderer/RuntimeWindow.h"
#include "globe/renderer/VulkanRuntimeRenderer.h"
#include "support/EventWait.h"
#include "support/VulkanBenchWindow.h"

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

inline int runWithWindow(int argc, char** argv, const Vantrel3D::GlobeRuntime::RuntimeOptions& options, int width,
    int height, Vantrel3D::GlobeRuntime::RuntimeWindow*& shown)
{
    using Vantrel3D::GlobeRuntime::RuntimeWindow;
    return Vantrel::Support::runBenchmarksWithWindow(
        argc, argv, shown, [&] { return std::make_unique<RuntimeWindow>(options); },
        [](RuntimeWindow& window) { return window.frameCount() > 0; }, width, height, 60000);
}

} // namespace RuntimeBench
