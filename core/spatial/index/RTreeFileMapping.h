#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <sys/types.h>

namespace Vantrel::Core::Spatial::RTree {

class LeasedFileMapping;
class RTreeIndexHeader;
struct RTreeFileChecks;

// An R-tree index file's bytes, and the checksum its trailer holds: the
// CRC-32 of every byte before it, then a marker, little-endian. The bytes
// never change after the open, whatever another program does to the file
// (truncating it, or rewriting it in place as cp does), unless the process
// stops for longer than the kernel waits for a lease: then intact() says
// so, and no read of them faults. They are the file's own pages under a
// read lease (LeasedFileMapping) where the file can be leased, else read
// once into memory of their own.
// The sum is worked out in parts on threads of their own while the caller
// parses the same bytes, and only at the first load of a file in the
// process: a file whose bytes matched before (same path, inode, size and
// modification time, changed more than a moment before that check) is taken
// at its word. Internal to the library.
class RTreeFileMapping {
public:
    // Null when the file is missing, empty, not a regular file, larger than
    // `maxBytes` or not read whole, when `sealed` is set and its last bytes
    // are not a trailer, or when `acceptHead`, shown its first `headBytes`
    // bytes (fewer when it is shorter), its size and the bytes before its
    // first hole, refuses: then nothing more is read.
    // With `leasedOnly`, null as well when the file cannot be leased.
    static std::shared_ptr<RTreeFileMapping>
    open(const QString& path, qint64 maxBytes = std::numeric_limits<qint64>::max(), qint64 headBytes = 0,
         const std::function<bool(const unsigned char*, qint64, qint64, qint64)>& acceptHead = {}, bool sealed = false,
         bool leasedOnly = false);
    // An index file: open with the header checked against `expected` and
    // the caller's head and size checked by `checks`, then, when `expected`
    // is checksummed, startChecksum; null when any of it fails.
    static std::shared_ptr<RTreeFileMapping> openIndex(const QString& path, const RTreeIndexHeader& expected,
                                                       const RTreeFileChecks& checks);
    // Sums a file with a trailer, of at most `maxBytes`, that can be leased,
    // so that a load soon after takes its sum at its word as a second load
    // would (only a file changed long enough ago is remembered). Nothing is
    // copied ahead of a load's checks, and a file not leased is left alone.
    // While the caller holds what it returns (null unless the file was
    // remembered), the next open of the same file, unchanged, takes these
    // mapped pages instead of mapping them again.
    static std::shared_ptr<const void> sumAhead(const QString& path, qint64 maxBytes);
    ~RTreeFileMapping();
    RTreeFileMapping(const RTreeFileMapping&) = delete;
    RTreeFileMapping& operator=(const RTreeFileMapping&) = delete;

    const unsigned char* data() const { return m_bytes; }
    qint64 size() const { return m_size; }
    // The bytes before the trailer once startChecksum has found it, else all.
    qint64 bodyBytes() const { return m_bodyBytes; }
    // Whether every byte read before this call was the file's as it was
    // opened (LeasedFileMapping::intact); a copy always is.
    bool intact() const;
    // The same of a mapping as the index and its callers hold it.
    static bool intact(const std::shared_ptr<const void>& mapping);

    // False when the file has no trailer; otherwise starts summing the body
    // unless this file's bytes matched before.
    bool startChecksum();
    // Waits for the sum: true when none was started or it matched, which is
    // then remembered for the file.
    bool checksumMatches();

    // The CRC-32 of the bytes summed before (`running`, 0 for none) and
    // then `size` more at `data`: what a trailer holds.
    static quint32 checksum(quint32 running, const unsigned char* data, qint64 size);

    static constexpr qint64 trailerBytes = 8;
    static constexpr quint32 trailerMarker = 0x4b435256; // "VRCK"

private:
    struct Identity {
        QString path;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modifiedSeconds = 0;
        qint64 modifiedNanoseconds = 0;
        bool operator<(const Identity& other) const;
    };
    static std::set<Identity>& remembered();
    static bool verified(const Identity& file);
    // Whether the file was last changed long enough ago to be remembered.
    static bool settled(const Identity& file);
    static void remember(const Identity& file);
    // The mapping sumAhead left for `file`, taken once; null when none is
    // held or the file is not the one it mapped.
    static std::shared_ptr<RTreeFileMapping> takeSummedAhead(const Identity& file);

    // Memory of the file's size mapped for it alone: fresh pages of a mapping
    // of its own are handed out whole, in large pages where the kernel has
    // them, where the heap would hand out a block cut from one.
    struct Bytes {
        unsigned char* data = nullptr;
        qint64 size = 0;
        static Bytes allocate(qint64 size);
        Bytes() = default;
        Bytes(Bytes&& other) noexcept;
        Bytes& operator=(Bytes&& other) noexcept;
        ~Bytes();
    };

    RTreeFileMapping() = default;
    void waitForParts();

    Identity m_identity;
    std::unique_ptr<LeasedFileMapping> m_leased;
    Bytes m_data;
    const unsigned char* m_bytes = nullptr; // the leased pages or the copy
    qint64 m_size = 0;
    qint64 m_bodyBytes = 0;
    bool m_summing = false;
    bool m_pagesMapped = false; // every page read once already (by a sum ahead)
    std::optional<bool> m_matched;
    quint32 m_stored = 0;
    std::vector<std::future<quint32>> m_parts;
    std::vector<std::future<unsigned char>> m_touching; // pages mapped ahead of the caller
    std::vector<qint64> m_partBytes;
    // The sums of the body's parts, when worked out during the read.
    std::vector<quint32> m_readSums;
    std::vector<qint64> m_readSumBytes;
};

} // namespace Vantrel::Core::Spatial::RTree
