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
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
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

// Qt's pool also moves what crosses over (the job's captures on the way in,
// its result into the future's store on the way out) under its own locks.
// An object that crosses holds a ticket first and one last: every copy of a
// ticket takes and gives the token, so the far side's copy of the members
// between them is ordered after the near side wrote them.
#if defined(VANTREL_POOL_JOB_TSAN)
class PoolJobTicket {
public:
    PoolJobTicket() = default;
    explicit PoolJobTicket(const void* token)
        : m_token(token)
    {
        handOver();
    }
    PoolJobTicket(const PoolJobTicket& other)
        : m_token(other.token())
    {
        handOver();
    }
    PoolJobTicket& operator=(const PoolJobTicket& other)
    {
        m_token = other.token();
        handOver();
        return *this;
    }

private:
    // The token itself is read before the hand-over is known.
    const void* token() const
    {
        AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
        const void* token = m_token;
        AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
        return token;
    }
    void handOver() const
    {
        if (m_token != nullptr) {
            poolJobAcquired(m_token);
            poolJobReleased(m_token);
        }
    }
    const void* m_token = nullptr;
};
#else
class PoolJobTicket {
public:
    PoolJobTicket() = default;
    explicit PoolJobTicket(const void*) {}
};
#endif

} // namespace Vantrel3D::GlobeRuntime
