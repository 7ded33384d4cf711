#pragma once

#include <functional>
#include <thread>

namespace Vantrel::Viewer::FeatureSources {

// One piece of work on a thread that runs only while the machine has a
// core to spare (SCHED_IDLE where the system allows it), so that it never
// delays the work a user waits for. finish() gives it normal priority back
// and waits for it: work someone waits on must not starve behind others.
class IdleTaskThread {
public:
    IdleTaskThread() = default;
    ~IdleTaskThread();
    IdleTaskThread(const IdleTaskThread&) = delete;
    IdleTaskThread& operator=(const IdleTaskThread&) = delete;

    // Waits for any earlier work first. Where no thread can start, the
    // work runs on the caller's thread before this returns.
    void start(std::function<void()> work);
    void finish();

private:
    std::thread m_thread;
};

} // namespace Vantrel::Viewer::FeatureSources
