#pragma once

#include "vantrel.viewer3d_export.h"

#include <QImage>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <vector>

namespace Vantrel3D {

// A texture that does not fit the GPU texture budget; the caller keeps the
// imagery it already shows.
class VANTREL_VIEWER3D_EXPORT TextureBudgetExceeded : public std::exception {
public:
    const char* what() const noexcept override;
};

// GPU and CPU memory of every texture of one renderer, and the (at most two)
// preparation workers. Everything but the worker counters belongs to the GUI
// thread; the preparation jobs touch only their own image copy and lease.
class VANTREL_VIEWER3D_EXPORT TextureBudget {
public:
    static constexpr std::uint32_t workerLimit = 2;

    // Counters of running preparation workers, changed only atomically.
    struct WorkerState {
        std::atomic<std::uint32_t> active{0};
        std::atomic<std::uint32_t> peak{0};
    };

    // Proof of one running worker; gives its slot back when destroyed.
    class VANTREL_VIEWER3D_EXPORT WorkerLease {
    public:
        explicit WorkerLease(std::shared_ptr<WorkerState> state);
        ~WorkerLease();
        WorkerLease(const WorkerLease&) = delete;
        WorkerLease& operator=(const WorkerLease&) = delete;

    private:
        WorkerState* m_state = nullptr;
        std::shared_ptr<WorkerState> m_keepAlive;
    };

    // A preparation whose texture was released while the job still ran; its
    // CPU bytes stay charged until reapRetired collects it.
    struct RetiredPreparation {
        std::future<QImage> preparation;
        std::uint64_t reservedBytes = 0;
    };

    TextureBudget() = default;
    // Waits for retired jobs still running (the futures of std::async do).
    ~TextureBudget() = default;
    TextureBudget(const TextureBudget&) = delete;
    TextureBudget& operator=(const TextureBudget&) = delete;

    // min(hook, own limit) when the hook is set, else the own limit.
    std::uint64_t effectiveGpuLimit() const;
    std::uint64_t effectiveCpuLimit() const;

    // Throws unless `request` fits once `released` bytes are given back;
    // changes nothing. GPU: TextureBudgetExceeded; CPU: std::runtime_error.
    void reserveGpu(std::uint64_t request, std::uint64_t released) const;
    void reserveCpu(std::uint64_t request, std::uint64_t released) const;

    // Bookkeeping after a successful reservation; the usage hook hears every
    // new CPU total.
    void chargeGpu(std::uint64_t bytes);
    void releaseGpu(std::uint64_t bytes);
    void chargeCpu(std::uint64_t bytes);
    void releaseCpu(std::uint64_t bytes);

    // Null when two workers are active.
    std::shared_ptr<WorkerLease> tryAcquireWorker();
    // Runs the job on a new asynchronous task that holds a lease until the
    // job ends (also when it throws); an empty future when no lease was free.
    std::future<QImage> launchPreparation(std::function<QImage()> job);
    // Hands over a running preparation with its still charged CPU bytes.
    void retirePreparation(std::future<QImage> preparation, std::uint64_t reservedBytes);
    // Collects finished retired preparations and gives their bytes back.
    void reapRetired();
    // The job behind the future has ended (with a result or an exception).
    static bool preparationFinished(const std::future<QImage>& preparation);

    std::uint64_t gpuLimit = 256ull * 1024 * 1024;
    std::uint64_t gpuBytes = 0;
    std::uint64_t gpuPeak = 0;
    std::function<unsigned long long()> gpuLimitHook;
    std::shared_ptr<WorkerState> workerState = std::make_shared<WorkerState>();
    std::vector<RetiredPreparation> retiredPreparations;
    std::function<unsigned long long()> cpuLimitHook;
    std::function<void(unsigned long long)> cpuUsageHook;
    std::uint64_t cpuLimit = 256ull * 1024 * 1024;
    std::uint64_t cpuBytes = 0;
    std::uint64_t cpuPeak = 0;
};

} // namespace Vantrel3D
