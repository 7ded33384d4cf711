#include "core/foundation/memory/HugePageAdvice.h"

#include <sys/mman.h>

#include <cstddef>

namespace Vantrel::Core::Memory {

void adviseHugePages(void* data, qsizetype bytes)
{
    constexpr quintptr kHugePage = quintptr(1) << 21;
    if (data == nullptr || bytes < qsizetype(2 * kHugePage))
        return;
    const quintptr begin = (quintptr(data) + kHugePage - 1) & ~(kHugePage - 1);
    const quintptr end = (quintptr(data) + quintptr(bytes)) & ~(kHugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), std::size_t(end - begin), MADV_HUGEPAGE);
}

} // namespace Vantrel::Core::Memory
