#pragma once

#include "ai/runtime/AiExecutionProvider.h"

#include <cstdint>

namespace Vantrel::AI {

// How a session is opened. The CUDA fields matter only on CUDA, except that a
// negative memoryBudgetBytes is refused everywhere.
struct AiSessionOptions
{
    AiExecutionProvider provider = AiExecutionProvider::Auto;
    std::int32_t intraOpThreads = 0;
    std::int32_t interOpThreads = 0;
    bool enableMemoryPattern = true;
    bool allowTf32 = true;
    std::int64_t memoryBudgetBytes = 0;
    bool arenaExtendSameAsRequested = false;
    bool shrinkArenaAfterRun = false;
};

} // namespace Vantrel::AI
