#pragma once

#include <QtGlobal>

#include <memory>

namespace Vantrel::Core::Spatial::RTree {

// A regular file's bytes mapped read-only under a read lease, so that
// nothing a reader is shown can move or vanish: before another open for
// writing or a truncation of the file goes ahead (the kernel holds it back
// until the lease is let go), a thread of this library copies the mapped
// bytes into memory of their own at the same address, then lets the lease
// go. The copy is made only for a file that is about to change.
//
// The kernel waits for the lease only so long (its lease-break time): a
// process stopped longer (SIGSTOP, a debugger) finds the file changed when
// it runs again, before the copy could be made. Then intact() says so, and
// a read of pages the file no longer has reads zeros instead of raising
// SIGBUS. The lease's notice is a real-time signal, or SIGIO where the
// kernel cannot queue one; both go to that thread alone, which blocks them.
// The mapping holds no descriptor: the lease lives as long as the mapping
// does. A child forked without exec shares the leased open file, and has no
// such thread: it is given copies of the mappings as it starts (they cost it
// their size), so that a writer never waits for it. Internal to the library.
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
    // Whether every byte read from data() before this call was the file's
    // as it was mapped. Once false, always false. May wait a moment for
    // the library's thread when the process did not run for a while.
    bool intact() const;

    struct Entry; // the mapping as the library's thread and SIGBUS handler see it

private:
    LeasedFileMapping() = default;

    unsigned char* m_data = nullptr;
    Entry* m_entry = nullptr;
};

} // namespace Vantrel::Core::Spatial::RTree
