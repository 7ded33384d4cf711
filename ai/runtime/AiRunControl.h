#pragma once

#include <cstdint>
#include <functional>

namespace Vantrel::AI {

// Bounds one run: a deadline in whole milliseconds (0 none) and a cancellation query,
// which is also called from the watchdog thread.
struct AiRunControl
{
    std::int64_t deadlineMilliseconds = 0;
    std::function<bool()> cancellationRequested;
};

} // namespace Vantrel::AI
