#include "core/foundation/memory/HugePageMemoryResource.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace Vantrel::Core::Memory {

namespace {

constexpr std::size_t kHugePage = std::size_t(1) << 21;

std::size_t roundedUp(std::size_t bytes)
{
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

class HugePageResource final : public std::pmr::memory_resource {
    void* do_allocate(std::size_t bytes, std::size_t alignment) override
    {
        if (bytes == 0)
            bytes = 1;
        if (alignment > kHugePage || bytes > SIZE_MAX - 2 * kHugePage)
            throw std::bad_alloc();
        const std::size_t size = roundedUp(bytes);
        // One spare huge page, so that the buffer can start on a 2 MB boundary.
        const std::size_t mapped = size + kHugePage;
        void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            throw std::bad_alloc();
        const auto begin = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (begin + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
        const std::size_t head = aligned - begin;
        if (head != 0)
            ::munmap(raw, head);
        const std::size_t tail = mapped - head - size;
        if (tail != 0)
            ::munmap(reinterpret_cast<void*>(aligned + size), tail);
        // Only advice: without large pages the buffer works as any mapping.
        ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
        return reinterpret_cast<void*>(aligned);
    }

    void do_deallocate(void* data, std::size_t bytes, std::size_t) override
    {
        if (data != nullptr)
            ::munmap(data, roundedUp(bytes == 0 ? 1 : bytes));
    }

    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override
    {
        return this == &other;
    }
};

} // namespace

std::pmr::memory_resource* hugePageMemoryResource()
{
    // Never destroyed: buffers may be released during static destruction.
    static HugePageResource* const resource = new HugePageResource();
    return resource;
}

} // namespace Vantrel::Core::Memory
