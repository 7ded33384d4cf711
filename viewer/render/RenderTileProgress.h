#pragma once

#include "vantrel.viewer_export.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Vantrel::Viewer::Rendering {

class RenderJobHost;

// Drawing progress of one job, shared by its tile workers: 20 when the job
// starts, up to 99 when the last tile is done (the commit shows 100).
struct VANTREL_VIEWER_EXPORT RenderTileProgress {
    RenderJobHost* host = nullptr;
    std::int32_t generation = 0;
    std::int32_t expectedTiles = 0;
    std::shared_ptr<std::atomic<int>> completed = std::make_shared<std::atomic<int>>(0);
    bool enabled = false;

    // Counts one finished tile and posts the progress value it gives.
    void tileDone() const;
    // The value posted for the done-th of `expected` tiles (20..99).
    static int progressValue(int done, int expected);
};

} // namespace Vantrel::Viewer::Rendering
