#pragma once

#include <QtGlobal>

#include <memory>

namespace Vantrel::Core::Spatial::RTree {

// A regular file's bytes mapped read-only under a read lease, so that
// nothing a reader is shown can move or vanish: before another open for
// writing or a truncation of the file goes ahead (the kernel holds it back
// until the lease is let go), a thread of this library copies the mapped
// bytes into memory of their own at the same address, then lets the lease
// go. Readers never see the change; the copy is made only for a file that
// is about to change. The lease's notice is a real-time signal directed at
// that thread alone, which blocks it. Internal to the library.
class LeasedFileMapping {
public:
    // The first `size` bytes of the file open read-only at `descriptor`;
    // null when the file cannot be leased (another program has it open
    // for writing, it belongs to another user, the file system has no
    // leases) or mapped. The descriptor stays the caller's.
    static std::unique_ptr<LeasedFileMapping> map(int descriptor, qint64 size);
    ~LeasedFileMapping();
    LeasedFileMapping(const LeasedFileMapping&) = delete;
    LeasedFileMapping& operator=(const LeasedFileMapping&) = delete;

    const unsigned char* data() const { return m_data; }

private:
    LeasedFileMapping() = default;

    unsigned char* m_data = nullptr;
};

} // namespace Vantrel::Core::Spatial::RTree
