#pragma once

#include "vantrel.viewer3d_export.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

// GPU objects that a recorded frame may still use. Each is destroyed only
// when the frame slot it was retired in comes back (Qt has then waited for
// that slot's previous submission), or when the device is idle.
class VANTREL_VIEWER3D_EXPORT ReleaseQueue {
public:
    using Release = std::function<void()>;

    void reserve(std::size_t entries);
    // The slot being recorded; -1 outside a frame.
    void setCurrentSlot(int slot) { m_currentSlot = slot; }
    int currentSlot() const { return m_currentSlot; }
    // Retires one object with the current slot; outside a frame it waits as
    // pending until `flush` or the next frame gives it a slot.
    void retire(Release release);
    // Destroys what was retired with `slot` and keys pending objects to it.
    void releaseSlot(int slot);
    // Teardown, after the device went idle: pending objects take key 0 and
    // the current slot becomes none.
    void flush();
    // Destroys everything now; the device must be idle.
    void releaseAll();

    std::size_t size() const { return m_pending.size() + m_keyed.size(); }
    std::size_t capacity() const { return m_keyed.capacity(); }

private:
    struct Entry {
        int slot = 0;
        Release release;
    };
    std::vector<Release> m_pending;
    std::vector<Entry> m_keyed;
    int m_currentSlot = -1;
};

} // namespace Vantrel3D
