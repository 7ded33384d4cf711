#pragma once

// Fixture of the prototype window's device tests: Vulkan windows on the
// validated lavapipe instance and a bounded wait for renderer frames.

#include "globe/renderer/prototype/GlobeHttpWindow.h"

#include "tests/viewer3d/viewport/ViewportTestSupport.h"

#include <cstdint>

namespace Vantrel3D::Testing {

class GlobeHttpWindowFixture : public VulkanWindowTest {
protected:
    // Asks for frames until the renderer counted `count` (bounded wait).
    static bool renderFrames(GlobeHttpWindow& window, std::uint64_t count)
    {
        return waitFor([&window, count] {
            if (window.frameCount() >= count)
                return true;
            window.requestUpdate();
            return false;
        });
    }
};

} // namespace Vantrel3D::Testing
