#pragma once

#include <algorithm>
#include <cstdint>

namespace Vantrel3D {

// Bytes that GPU uploads may move in one frame. Every upload takes what it
// moves from here; an upload that wanted more than was left counts a deferral
// and continues in a later frame.
struct FrameUploadBudget {
    std::uint64_t limitBytes = 0;
    std::uint64_t usedBytes = 0;
    std::uint64_t deferrals = 0;

    // Takes min(bytes, what is left) and returns it; a shortfall counts one
    // deferral.
    std::uint64_t consume(std::uint64_t bytes)
    {
        const std::uint64_t left = usedBytes < limitBytes ? limitBytes - usedBytes : 0;
        const std::uint64_t taken = std::min(bytes, left);
        usedBytes += taken;
        if (taken < bytes)
            ++deferrals;
        return taken;
    }
};

} // namespace Vantrel3D
