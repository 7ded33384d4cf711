#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Vantrel::Viewer {

// The widget's render generation, kept in a block that callables running on
// other threads share: they hold it weakly and post into the widget only
// under the mutex while the widget still lives. The destructor clears
// `alive` under that mutex before anything is torn down.
struct RenderGenerationState {
    std::atomic<int> generation{0};
    std::mutex mutex;
    bool alive = true;
    // Render job threads still running; guarded by `mutex`. The widget's
    // destructor waits for 0, since a job reads the widget to its end.
    int liveJobs = 0;
    std::condition_variable jobsDone;
};

} // namespace Vantrel::Viewer
