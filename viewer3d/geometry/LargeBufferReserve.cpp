#include "viewer3d/geometry/LargeBufferReserve.h"

#include <cstdint>

#include <sys/mman.h>

namespace Vantrel3D {

void adviseLargeBuffer(const void* data, std::size_t bytes)
{
    constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
    // Below a few huge pages the system call costs more than it saves.
    if (!data || bytes < 4 * hugePage)
        return;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t last = (start + bytes) & ~(hugePage - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

} // namespace Vantrel3D
