#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/viewport/FrameTimeSamples.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QtGui/qvulkaninstance.h>

#include <array>
#include <cstdint>
#include <functional>

class QVulkanDeviceFunctions;
class QVulkanWindow;

namespace Vantrel3D {

// GPU frame times from two timestamps per frame slot (begin at the top of
// the pipe, end at the bottom) in a pool of 6 queries. Results are read
// without waiting, so a frame never stalls on timing; a slot whose results
// are not there yet is simply not reused in that frame.
struct VANTREL_VIEWER3D_EXPORT GpuFrameTimer {
    static constexpr int slotCount = 3;
    static constexpr std::uint32_t queryCount = 6;

    struct Slot {
        // Timestamps written and not read yet.
        bool pending = false;
        // The GPU view key they were written under.
        QByteArray key;
    };

    // Reads the two queries of a slot as 64-bit values with availability:
    // begin, begin available, end, end available.
    using QueryReader = std::function<VkResult(int slot, std::array<std::uint64_t, 4>& results)>;

    VkQueryPool queryPool = VK_NULL_HANDLE;
    std::array<Slot, slotCount> querySlots{};
    QByteArray currentKey;
    bool currentKeyValid = false;
    // Slot whose begin timestamp is written in this frame; -1 none.
    int lastSlot = -1;
    bool failed = false;
    VkResult failure = VK_SUCCESS;
    bool lastValid = false;
    std::uint64_t notReadyCount = 0;
    std::uint32_t validBits = 0;
    // Nanoseconds per tick.
    float period = 0.0f;
    // Viewport frame number + 1 of each slot's timestamps.
    std::array<std::uint64_t, slotCount> slotFrame{};
    QString error;
    bool frameSampleValid = false;
    std::uint64_t frameNotReady = 0;

    VkDevice device = VK_NULL_HANDLE;
    QVulkanDeviceFunctions* deviceFunctions = nullptr;
    // Replaces vkGetQueryPoolResults when set (tests force read results).
    QueryReader queryReader;

    // Resets the timer and creates the pool on the window's device; false
    // when the graphics queue has no usable timestamps or the pool cannot be
    // made (then `error` says why).
    bool createTimestampPool(QVulkanWindow* window);
    // Reads the slot's last timestamps into `samples` when they belong to
    // `key`; true when the slot may take new timestamps in this frame.
    bool collectGpuFrameTime(int slot, const QByteArray& key, FrameTimeSamples& samples);
    // Destroys the pool and resets every field but the query reader.
    void release();
};

// Tick difference masked to the valid bits (none for 64), in milliseconds;
// not a number when the bits or the period are unusable.
VANTREL_VIEWER3D_EXPORT double gpuTicksToMilliseconds(std::uint64_t begin, std::uint64_t end,
                                                      std::uint32_t validBits, float period);

// The 24-byte GPU view key: terrain revision, timing reset count, swap-chain
// width and height.
VANTREL_VIEWER3D_EXPORT QByteArray gpuTimingViewKey(std::uint64_t terrainRevision, std::uint64_t timingResetCount,
                                                    QSize swapChainSize);

} // namespace Vantrel3D
