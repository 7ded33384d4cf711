#include "viewer/data/IdleTaskThread.h"

#include <memory>
#include <system_error>
#include <utility>

#include <pthread.h>
#include <sched.h>

namespace Vantrel::Viewer::FeatureSources {

namespace {

void setPolicy(pthread_t thread, int policy)
{
    sched_param parameters{};
    parameters.sched_priority = 0;
    // A refusal leaves the thread as it was: the work still gets done.
    pthread_setschedparam(thread, policy, &parameters);
}

} // namespace

IdleTaskThread::~IdleTaskThread()
{
    finish();
}

void IdleTaskThread::start(std::function<void()> work)
{
    finish();
    auto task = std::make_shared<std::function<void()>>(std::move(work));
    try {
        m_thread = std::thread([task] {
            setPolicy(pthread_self(), SCHED_IDLE);
            (*task)();
        });
    } catch (const std::system_error&) {
        (*task)();
    }
}

void IdleTaskThread::finish()
{
    if (!m_thread.joinable())
        return;
    setPolicy(m_thread.native_handle(), SCHED_OTHER);
    m_thread.join();
}

} // namespace Vantrel::Viewer::FeatureSources
