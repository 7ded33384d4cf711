#include "viewer3d/interop/SceneLoadQueue.h"

#include "viewer3d/scene/LoadControl.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Vantrel3D {

namespace {

constexpr std::int32_t loadQueued = 0;
constexpr std::int32_t loadRunning = 1;
constexpr std::int32_t loadReady = 2;
constexpr std::int32_t loadFailed = 3;
constexpr std::int32_t loadCancelled = 4;

} // namespace

struct SceneLoadTask::Impl {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::int32_t state = loadQueued;
    std::int32_t percent = 0;
    QString message;
    QString error;
};

SceneLoadTask::SceneLoadTask(std::shared_ptr<Impl> state)
    : m_state(std::move(state))
{
}

SceneLoadTask::SceneLoadTask(const SceneLoadTask& other) = default;
SceneLoadTask& SceneLoadTask::operator=(const SceneLoadTask& other) = default;
SceneLoadTask::~SceneLoadTask() = default;

void SceneLoadTask::cancel()
{
    // Checked under the mutex so that a finished load never turns cancelled.
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->state == loadQueued || m_state->state == loadRunning)
        m_state->cancelled.store(true);
}

SceneLoadProgress SceneLoadTask::progress() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return {m_state->state, m_state->percent, m_state->message, m_state->error};
}

namespace {

void runSceneLoad(const std::shared_ptr<SceneLoadTask::Impl>& state,
                  const std::function<void(const LoadControl&)>& work)
{
    LoadControl control;
    control.cancelled = [state] { return state->cancelled.load(); };
    control.progress = [state](int percent, const QString& text) {
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->percent = std::clamp(percent, 0, 100);
        state->message = text;
    };
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->state = loadRunning;
    }

    QString error;
    try {
        // Throws at once for a load cancelled while it was queued, so its work
        // never starts.
        control.report(0, QStringLiteral("Starting load"));
        work(control);
        control.report(100, QStringLiteral("Ready"));
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
        if (error.isEmpty())
            error = QStringLiteral("Loading failed");
    } catch (...) {
        error = QStringLiteral("Unexpected loading failure");
    }

    const std::lock_guard<std::mutex> lock(state->mutex);
    // A raised flag wins, also when the work ignored it and returned.
    if (state->cancelled.load()) {
        state->state = loadCancelled;
        state->error = QStringLiteral("Loading cancelled");
    } else {
        state->state = error.isEmpty() ? loadReady : loadFailed;
        state->error = error;
    }
}

} // namespace

struct SceneLoadQueue::Impl {
    QThreadPool pool;
    std::vector<std::weak_ptr<SceneLoadTask>> tasks;
};

SceneLoadQueue::SceneLoadQueue()
    : m_impl(std::make_unique<Impl>())
{
    m_impl->pool.setMaxThreadCount(1);
}

SceneLoadQueue::~SceneLoadQueue()
{
    for (const std::weak_ptr<SceneLoadTask>& weak : m_impl->tasks) {
        if (const std::shared_ptr<SceneLoadTask> task = weak.lock())
            task->cancel();
    }
    m_impl->pool.waitForDone(-1);
}

std::shared_ptr<SceneLoadTask> SceneLoadQueue::submit(std::function<void(const LoadControl&)> work)
{
    if (!work)
        throw std::invalid_argument("Scene load work must not be empty");

    auto state = std::make_shared<SceneLoadTask::Impl>();
    std::shared_ptr<SceneLoadTask> task(new SceneLoadTask(state));

    std::vector<std::weak_ptr<SceneLoadTask>>& tasks = m_impl->tasks;
    tasks.erase(std::remove_if(tasks.begin(), tasks.end(),
                               [](const std::weak_ptr<SceneLoadTask>& weak) { return weak.expired(); }),
                tasks.end());
    tasks.push_back(task);

    // The runnable keeps the handle alive until the job ends, so a running
    // load stays cancellable from the destructor.
    m_impl->pool.start(
        [state, task, work = std::move(work)] {
            runSceneLoad(state, work);
        },
        0);
    return task;
}

} // namespace Vantrel3D
