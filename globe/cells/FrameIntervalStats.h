#pragma once

// Durations of costly steps in milliseconds, kept as a ring of the latest
// samples. Standard library only, so that the renderer can share it.

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace Vantrel3D {

struct FrameIntervalStats {
    static constexpr std::uint64_t capacity = 4096;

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
