#pragma once

#include <QString>

#include <cstdint>

namespace Vantrel::Viewer::Rendering {

// Whether the ready layer tile jobs of one tile may run on several threads.
struct LayerTileParallelDecision {
    bool enabled = false;
    std::int32_t workers = 1;
    std::int32_t readyJobs = 0;
    std::int32_t outerWorkers = 1;
    std::int32_t hardwareThreads = 1;
    std::int32_t perTileWorkerBudget = 1;
    QString reason;
};

} // namespace Vantrel::Viewer::Rendering
