#pragma once

// The local checker imagery and the fixture the intake device programs share.

#include "tests/globe/renderer/RuntimeFrameTestSupport.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Vantrel3D::GlobeRuntime::Testing::IntakeTest {

// A checker of two colours, one square per 32 texels.
inline DecodedTile checkerTile(TileKey key, const std::atomic<bool>&)
{
    // Made once: readers run on every tile of the churn.
    static const std::vector<std::uint8_t> checker = colourTexture([](int x, int y) {
        return ((x / 32 + y / 32) % 2 == 0) ? QColor(200, 40, 40) : QColor(40, 40, 200);
    });
    return DecodedTile{key, checker};
}

inline int readyTiles(Renderer& renderer)
{
    int ready = 0;
    for (const auto& [key, tile] : renderer.tilesForTesting()) {
        ready += tile.state == 2 ? 1 : 0;
    }
    return ready;
}

class RuntimeIntakeTest : public RuntimeFrameTest {
protected:
    static RuntimeOptions withImagery()
    {
        RuntimeOptions options = bareGlobe();
        options.localImagery = checkerTile;
        return options;
    }
};

} // namespace Vantrel3D::GlobeRuntime::Testing::IntakeTest
