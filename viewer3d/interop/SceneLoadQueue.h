#pragma once

#include "vantrel.viewer3d_export.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace Vantrel3D {

struct LoadControl;

// A load's state as the host polls it. States: 0 queued, 1 running, 2 ready,
// 3 failed, 4 cancelled.
struct SceneLoadProgress {
    std::int32_t state = 0;
    std::int32_t percent = 0;
    QString message;
    QString error;
};

// A copyable handle on one queued load; copies watch and cancel the same load.
class VANTREL_VIEWER3D_EXPORT SceneLoadTask {
public:
    struct Impl;

    SceneLoadTask(const SceneLoadTask& other);
    SceneLoadTask& operator=(const SceneLoadTask& other);
    ~SceneLoadTask();

    // Raises the cancel flag of a queued or running load; a finished load is
    // left as it is.
    void cancel();
    SceneLoadProgress progress() const;

private:
    explicit SceneLoadTask(std::shared_ptr<Impl> state);

    std::shared_ptr<Impl> m_state;

    friend class SceneLoadQueue;
};

// Runs scene loads on one background thread, one at a time, in submission
// order. submit, cancel and progress are called from the host's thread; the
// work runs on the queue's thread and sees cancellation and reports progress
// through its LoadControl.
class VANTREL_VIEWER3D_EXPORT SceneLoadQueue {
public:
    SceneLoadQueue();
    // Cancels every live load and waits, without a time limit, until the
    // running one has ended.
    ~SceneLoadQueue();

    SceneLoadQueue(const SceneLoadQueue&) = delete;
    SceneLoadQueue& operator=(const SceneLoadQueue&) = delete;

    // Throws std::invalid_argument "Scene load work must not be empty".
    std::shared_ptr<SceneLoadTask> submit(std::function<void(const LoadControl&)> work);

private:
    struct Impl;

    std::unique_ptr<Impl> m_impl;
};

} // namespace Vantrel3D
