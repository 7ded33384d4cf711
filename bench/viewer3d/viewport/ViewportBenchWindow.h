#pragma once

// The window the viewport benchmarks run in: one 1280 x 720 viewport of type
// W on a plain instance, shown and waited for before any benchmark runs.

#include "support/EventWait.h"
#include "support/VulkanBenchWindow.h"
#include "viewer3d/viewport/VulkanViewport.h"


#include <cstdint>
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

// Runs the registered benchmarks with `shown` pointing at a 1280 x 720
// window once it drew its first frame (null without xcb or Vulkan).
template <typename W>
int runWithWindow(int argc, char** argv, W*& shown, int timeoutMs)
{
    return Vantrel::Support::runBenchmarksWithWindow(
        argc, argv, shown, [] { return std::make_unique<W>(); },
        [](W& window) { return window.diagnostics.completedFrames > 0; }, 1280, 720, timeoutMs);
}

} // namespace ViewportBench
