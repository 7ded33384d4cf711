#pragma once

namespace Vantrel3D {

// The state of a job run by the external geometry worker. Values are fixed.
enum class BooleanJobState : int {
    // Constructed, never started.
    Idle = 0,
    // Started; the process may or may not be running yet.
    Running = 1,
    // The worker's answer was read and verified.
    Succeeded = 2,
    // The process did not start, ended with a failure, or its answer was refused.
    Failed = 3,
    // The caller cancelled the job.
    Cancelled = 4,
    // The time-out passed before a verified answer.
    TimedOut = 5,
    // The scene the job belongs to changed.
    Stale = 6,
};

} // namespace Vantrel3D
