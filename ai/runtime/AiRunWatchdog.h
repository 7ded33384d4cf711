#pragma once

#include "ai/runtime/AiRunControl.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

struct OrtApi;
struct OrtRunOptions;

namespace Vantrel::AI {

// Stops one run from a helper thread when its deadline passes or its query says so, by
// raising the runtime's terminate flag. The destructor always joins the thread.
class AiRunWatchdog
{
public:
    AiRunWatchdog(const OrtApi& api, OrtRunOptions* runOptions);
    ~AiRunWatchdog();
    AiRunWatchdog(const AiRunWatchdog&) = delete;
    AiRunWatchdog& operator=(const AiRunWatchdog&) = delete;

    // May throw before anything runs: a negative deadline, or a query already true.
    void start(const AiRunControl& control);
    // Ends and joins the thread, then rethrows what it captured or reports its stop.
    void stopAndThrowIfStopped();

private:
    enum StopState : std::int32_t { None = 0, Cancelled = 1, DeadlinePassed = 2, QueryThrew = 3 };

    void finish() noexcept;
    void watch(std::int64_t deadlineMilliseconds, std::function<bool()> query);

    const OrtApi& m_api;
    OrtRunOptions* m_runOptions;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_finished = false;
    std::thread m_thread;
    std::atomic<std::int32_t> m_stop{None};
    std::exception_ptr m_captured;
};

} // namespace Vantrel::AI
