#include "viewer3d/viewport/TextureBudget.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

// Whether `request` fits under `limit` once `released` of `bytes` are back.
bool budgetFits(std::uint64_t bytes, std::uint64_t released, std::uint64_t request, std::uint64_t limit)
{
    const std::uint64_t after = bytes - std::min(bytes, released);
    return after <= limit && request <= limit - after;
}

std::uint64_t limitWithHook(const std::function<unsigned long long()>& hook, std::uint64_t limit)
{
    return hook ? std::min<std::uint64_t>(hook(), limit) : limit;
}

} // namespace

const char* TextureBudgetExceeded::what() const noexcept
{
    return "Texture memory budget reached; keeping the current imagery.";
}

TextureBudget::WorkerLease::WorkerLease(std::shared_ptr<WorkerState> state)
    : m_state(state.get())
    , m_keepAlive(std::move(state))
{
}

TextureBudget::WorkerLease::~WorkerLease()
{
    if (m_state)
        m_state->active.fetch_sub(1);
}

std::uint64_t TextureBudget::effectiveGpuLimit() const
{
    return limitWithHook(gpuLimitHook, gpuLimit);
}

std::uint64_t TextureBudget::effectiveCpuLimit() const
{
    return limitWithHook(cpuLimitHook, cpuLimit);
}

void TextureBudget::reserveGpu(std::uint64_t request, std::uint64_t released) const
{
    if (!budgetFits(gpuBytes, released, request, effectiveGpuLimit()))
        throw TextureBudgetExceeded();
}

void TextureBudget::reserveCpu(std::uint64_t request, std::uint64_t released) const
{
    if (!budgetFits(cpuBytes, released, request, effectiveCpuLimit()))
        throw std::runtime_error(
            "CPU texture preparation limit reached. Reduce imagery dimensions or increase the preparation limit.");
}

void TextureBudget::chargeGpu(std::uint64_t bytes)
{
    gpuBytes += bytes;
    gpuPeak = std::max(gpuPeak, gpuBytes);
}

void TextureBudget::releaseGpu(std::uint64_t bytes)
{
    gpuBytes -= std::min(bytes, gpuBytes);
}

void TextureBudget::chargeCpu(std::uint64_t bytes)
{
    cpuBytes += bytes;
    cpuPeak = std::max(cpuPeak, cpuBytes);
    if (cpuUsageHook)
        cpuUsageHook(cpuBytes);
}

void TextureBudget::releaseCpu(std::uint64_t bytes)
{
    cpuBytes -= std::min(bytes, cpuBytes);
    if (cpuUsageHook)
        cpuUsageHook(cpuBytes);
}

std::shared_ptr<TextureBudget::WorkerLease> TextureBudget::tryAcquireWorker()
{
    WorkerState& state = *workerState;
    std::uint32_t active = state.active.load();
    do {
        if (active >= workerLimit)
            return nullptr;
    } while (!state.active.compare_exchange_weak(active, active + 1));
    std::uint32_t peak = state.peak.load();
    while (active + 1 > peak && !state.peak.compare_exchange_weak(peak, active + 1)) {
    }
    try {
        return std::make_shared<WorkerLease>(workerState);
    } catch (...) {
        state.active.fetch_sub(1);
        throw;
    }
}

std::future<QImage> TextureBudget::launchPreparation(std::function<QImage()> job)
{
    std::shared_ptr<WorkerLease> lease = tryAcquireWorker();
    if (!lease)
        return {};
    return std::async(std::launch::async, [lease = std::move(lease), job = std::move(job)]() mutable {
        // The lease goes with the job, also when it throws.
        std::shared_ptr<WorkerLease> held = std::move(lease);
        return job();
    });
}

void TextureBudget::retirePreparation(std::future<QImage> preparation, std::uint64_t reservedBytes)
{
    retiredPreparations.push_back({std::move(preparation), reservedBytes});
}

bool TextureBudget::preparationFinished(const std::future<QImage>& preparation)
{
    return preparation.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void TextureBudget::reapRetired()
{
    std::uint64_t freed = 0;
    std::size_t kept = 0;
    for (RetiredPreparation& retired : retiredPreparations) {
        if (retired.preparation.valid() && !preparationFinished(retired.preparation)) {
            retiredPreparations[kept++] = std::move(retired);
            continue;
        }
        if (retired.preparation.valid()) {
            try {
                retired.preparation.get();
            } catch (...) {
                // A job of a released texture: its failure interests nobody.
            }
        }
        freed += retired.reservedBytes;
    }
    retiredPreparations.resize(kept);
    if (freed > 0)
        releaseCpu(freed);
}

} // namespace Vantrel3D
