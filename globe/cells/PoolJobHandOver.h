#pragma once

// Tells ThreadSanitizer that a pool job's result is handed to the owner's
// thread: Qt's future state is not instrumented, so the hand-over through it
// looks unsynchronised. Both sides name the same token, an object the job and
// its owner share. No code without ThreadSanitizer.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTREL_POOL_JOB_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(VANTREL_POOL_JOB_TSAN)
#define VANTREL_POOL_JOB_TSAN 1
#endif

#if defined(VANTREL_POOL_JOB_TSAN)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace Vantrel3D::GlobeRuntime {

// The job, right before it returns its result.
inline void poolJobReleased([[maybe_unused]] const void* token)
{
#if defined(VANTREL_POOL_JOB_TSAN)
    __tsan_release(const_cast<void*>(token));
#endif
}

// The owner, right after it takes the result (or waited for the job).
inline void poolJobAcquired([[maybe_unused]] const void* token)
{
#if defined(VANTREL_POOL_JOB_TSAN)
    __tsan_acquire(const_cast<void*>(token));
#endif
}

} // namespace Vantrel3D::GlobeRuntime
