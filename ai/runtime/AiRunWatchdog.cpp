#include "ai/runtime/AiRunWatchdog.h"

#include "ai/runtime/AiInferenceInterrupted.h"
#include "ai/runtime/AiOrtApi.h"

#include <onnxruntime_c_api.h>

#include <chrono>
#include <stdexcept>

namespace Vantrel::AI {

AiRunWatchdog::AiRunWatchdog(const OrtApi& api, OrtRunOptions* runOptions)
    : m_api(api)
    , m_runOptions(runOptions)
{
}

AiRunWatchdog::~AiRunWatchdog()
{
    finish();
}

void AiRunWatchdog::start(const AiRunControl& control)
{
    if (control.deadlineMilliseconds < 0)
        throw std::invalid_argument("Negative inference deadline.");
    if (control.deadlineMilliseconds == 0 && !control.cancellationRequested)
        return;
    if (control.cancellationRequested && control.cancellationRequested())
        throw AiInferenceInterrupted(AiInferenceStopReason::Cancelled);
    m_thread = std::thread(&AiRunWatchdog::watch, this, control.deadlineMilliseconds, control.cancellationRequested);
}

void AiRunWatchdog::finish() noexcept
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void AiRunWatchdog::stopAndThrowIfStopped()
{
    finish();
    if (m_captured)
        std::rethrow_exception(m_captured);
    switch (m_stop.load()) {
    case Cancelled:
        throw AiInferenceInterrupted(AiInferenceStopReason::Cancelled);
    case DeadlinePassed:
        throw AiInferenceInterrupted(AiInferenceStopReason::DeadlineExceeded);
    default:
        break;
    }
}

void AiRunWatchdog::watch(std::int64_t deadlineMilliseconds, std::function<bool()> query)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_finished)
            return;
        lock.unlock();
        std::int32_t state = None;
        if (query) {
            try {
                if (query())
                    state = Cancelled;
            } catch (...) {
                m_captured = std::current_exception();
                state = QueryThrew;
            }
        }
        if (state == None && deadlineMilliseconds > 0) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
            if (elapsed >= deadlineMilliseconds)
                state = DeadlinePassed;
        }
        if (state != None) {
            m_stop.exchange(state);
            try {
                AiOrtApi::check(m_api, m_api.RunOptionsSetTerminate(m_runOptions));
            } catch (...) {
                if (!m_captured)
                    m_captured = std::current_exception();
            }
            return;
        }
        lock.lock();
        const Clock::time_point wakeAt = Clock::now() + std::chrono::milliseconds(10);
        m_wake.wait_until(lock, wakeAt, [this] { return m_finished; });
    }
}

} // namespace Vantrel::AI
