#pragma once

// Durations of costly steps in milliseconds, kept as a ring of the latest
// samples. Standard library only, so that the renderer can share it.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vantrel3D {

struct FrameIntervalStats {
    static constexpr std::uint64_t capacity = 4096;
    // Slower than 30 frames per second.
    static constexpr double slowFrameMs = 100.0 / 3.0;

    // Percentiles of the held samples; all but `total` are 0 when none is held.
    struct Snapshot {
        std::uint64_t total = 0;   // samples ever recorded
        std::uint64_t samples = 0; // samples held, at most `capacity`
        double p50 = 0.0;
        double p95 = 0.0;
        double p99 = 0.0;
        double max = 0.0;
        std::uint64_t over33ms = 0;
    };

    std::array<double, capacity> samples{};
    std::uint64_t count = 0; // samples ever recorded; the ring holds the latest

    // Stores `milliseconds` unless it is not finite or negative.
    void record(double milliseconds)
    {
        if (!std::isfinite(milliseconds) || milliseconds < 0.0) {
            return;
        }
        samples[count % capacity] = milliseconds;
        ++count;
    }

    void clear() { count = 0; }

    // Each percentile q is the sorted value at 1-based position
    // ceil(held * q).
    Snapshot snapshot() const
    {
        Snapshot result;
        result.total = count;
        result.samples = std::min(count, capacity);
        if (result.samples == 0) {
            return result;
        }
        std::vector<double> sorted(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(result.samples));
        std::sort(sorted.begin(), sorted.end());
        const auto at = [&sorted](double q) {
            const auto position = static_cast<std::size_t>(std::ceil(static_cast<double>(sorted.size()) * q));
            return sorted[std::clamp<std::size_t>(position, 1, sorted.size()) - 1];
        };
        result.p50 = at(0.5);
        result.p95 = at(0.95);
        result.p99 = at(0.99);
        result.max = sorted.back();
        result.over33ms = static_cast<std::uint64_t>(
            std::count_if(sorted.begin(), sorted.end(), [](double v) { return v > slowFrameMs; }));
        return result;
    }
};

// Records the steady-clock time since `start` into `stats`, when given.
inline void recordFrameInterval(FrameIntervalStats* stats, std::chrono::steady_clock::time_point start)
{
    if (stats == nullptr) {
        return;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - start);
    stats->record(static_cast<double>(elapsed.count()) / 1000000.0);
}

} // namespace Vantrel3D
