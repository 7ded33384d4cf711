#pragma once

#include "vantrel.core_export.h"

#include <memory_resource>

namespace Vantrel::Core::Memory {

// Upstream for arenas that fill megabytes front to back: each buffer is its
// own mapping, aligned to and advised for 2 MB pages, so filling it costs a
// fault per 2 MB instead of one per 4 KB, and releasing it returns the memory
// at once. Not for small or short-lived requests: every buffer is at least
// 2 MB of address space. Thread-safe; one instance serves the process.
VANTREL_CORE_EXPORT std::pmr::memory_resource* hugePageMemoryResource();

} // namespace Vantrel::Core::Memory
