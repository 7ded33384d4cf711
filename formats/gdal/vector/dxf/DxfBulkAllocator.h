#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>

namespace Vantrel::Formats::Vector::Dxf::Detail {

// Allocator for the reader's few large buffers (a file's bytes, its group
// list). Blocks of 2 MiB and more get a mapping of their own, advised to use
// huge pages: the first touch of fresh memory dominates reading a large
// drawing where page faults are dear (a fault per 4 KiB, up to ~20 us each
// on virtual machines), and a huge page takes one fault per 2 MiB. The
// advice never changes contents; where it is not honoured the mapping acts
// as ordinary memory. Elements are default-initialised, so growing a buffer
// of bytes does not clear what a read then overwrites.
template <typename T>
class DxfBulkAllocator {
public:
    using value_type = T;

    DxfBulkAllocator() noexcept = default;
    template <typename U>
    DxfBulkAllocator(const DxfBulkAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > MaxBytes / sizeof(T))
            throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < HugePageBytes)
            return static_cast<T*>(::operator new(bytes));
        void* block = ::mmap(nullptr, mappedBytes(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        ::madvise(block, mappedBytes(bytes), MADV_HUGEPAGE);
#endif
        return static_cast<T*>(block);
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < HugePageBytes)
            ::operator delete(p);
        else
            ::munmap(p, mappedBytes(bytes));
    }

    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
    }

    template <typename U>
    bool operator==(const DxfBulkAllocator<U>&) const noexcept
    {
        return true;
    }

private:
    static constexpr std::size_t HugePageBytes = std::size_t(1) << 21;
    static constexpr std::size_t MaxBytes = ~std::size_t(0) - HugePageBytes;

    // Rounded up to whole huge pages so the advice can cover the whole block;
    // the mapping itself need not start on a huge page boundary.
    static std::size_t mappedBytes(std::size_t bytes)
    {
        return (bytes + HugePageBytes - 1) & ~(HugePageBytes - 1);
    }
};

} // namespace Vantrel::Formats::Vector::Dxf::Detail
