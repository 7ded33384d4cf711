#include "core/spatial/index/RTreeFileMapping.h"

#include "core/spatial/index/LeasedFileMapping.h"

#include "core/foundation/memory/HugePageAdvice.h"
#include "core/spatial/index/RTreeFileBytes.h"
#include "core/spatial/index/RTreeFileChecks.h"
#include "core/spatial/index/RTreeIndexHeader.h"
#include "core/spatial/index/WorkInParts.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <limits>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>

namespace Vantrel::Core::Spatial::RTree {

namespace {

// A small body is summed on the caller's thread; a large one (and a large
// file's reading) in parts of at least this size, one thread each, at most four.
constexpr qint64 kConcurrentBytes = 1 << 20;
constexpr qint64 kPartBytes = qint64(8) << 20;
constexpr qint64 kMaxParts = 4;
// Files of a long session come and go: the set forgets rather than grows without end.
constexpr std::size_t kMaxRemembered = 4096;
// A file changed this recently is summed again at every load: a write in
// the same tick of the file system's clock would leave its time as it was.
constexpr qint64 kSettledSeconds = 2;

// [offset, length) of each part of `size` bytes: parts of at least
// kPartBytes, at most kMaxParts of them.
std::vector<std::pair<qint64, qint64>> partsOf(qint64 size)
{
    const qint64 parts = partCountOf(size, kPartBytes, kMaxParts);
    const qint64 step = size / parts;
    std::vector<std::pair<qint64, qint64>> ranges;
    for (qint64 i = 0; i < parts; ++i)
        ranges.emplace_back(i * step, i + 1 < parts ? step : size - i * step);
    return ranges;
}

// `bytes` bytes at `offset`, all of them.
bool readAt(int descriptor, unsigned char* out, qint64 bytes, qint64 offset)
{
    constexpr qint64 maxRead = qint64(1) << 30;
    while (bytes > 0) {
        const ssize_t got = ::pread(descriptor, out, size_t(std::min(bytes, maxRead)), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        bytes -= got;
        offset += got;
    }
    return true;
}

// Bytes read at a time by a part that sums what it reads: the sum then
// reads them from the core's own cache rather than from memory again.
constexpr qint64 kSummedReadBytes = qint64(256) << 10;

// `bytes` bytes at `offset` into `out`; with `sum`, the CRC-32 of the first
// `summed` of them as well, worked out as they arrive.
bool readPart(int descriptor, unsigned char* out, qint64 bytes, qint64 offset, qint64 summed, quint32* sum)
{
    if (sum == nullptr)
        return readAt(descriptor, out, bytes, offset);
    quint32 crc = 0;
    for (qint64 done = 0; done < bytes;) {
        const qint64 step = std::min(kSummedReadBytes, bytes - done);
        if (!readAt(descriptor, out + done, step, offset + done))
            return false;
        const qint64 inSum = std::clamp<qint64>(summed - done, 0, step);
        if (inSum > 0)
            crc = RTreeFileMapping::checksum(crc, out + done, inSum);
        done += step;
    }
    *sum = crc;
    return true;
}

// The first `size` bytes of the file into `out`, a large file in parts read
// side by side: the first touch of fresh memory costs more than the copy.
// With `sums`, each part's CRC-32 over the first `summed` bytes of the file
// goes there, one per part, with the bytes of each part in `sumBytes`.
bool readWhole(int descriptor, unsigned char* out, qint64 size, qint64 summed = 0,
               std::vector<quint32>* sums = nullptr, std::vector<qint64>* sumBytes = nullptr)
{
    const std::vector<std::pair<qint64, qint64>> ranges = partsOf(size);
    if (sums != nullptr) {
        sums->assign(ranges.size(), 0);
        sumBytes->clear();
        for (const std::pair<qint64, qint64>& part : ranges)
            sumBytes->push_back(std::clamp<qint64>(summed - part.first, 0, part.second));
    }
    if (ranges.size() == 1)
        return readPart(descriptor, out, size, 0, summed, sums ? sums->data() : nullptr);
    std::vector<std::future<bool>> parts;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const qint64 offset = ranges[i].first;
        const qint64 length = ranges[i].second;
        const qint64 inSum = sums ? (*sumBytes)[i] : 0;
        quint32* sum = sums ? &(*sums)[i] : nullptr;
        unsigned char* at = out + offset;
        parts.push_back(launchedOrDeferred([descriptor, at, length, offset, inSum, sum] {
            return readPart(descriptor, at, length, offset, inSum, sum);
        }));
    }
    bool whole = true;
    for (std::future<bool>& part : parts)
        whole = part.get() && whole;
    return whole;
}

// The bytes of a file of `size` bytes before its first hole: a sparse file
// holds less than its size says. Where that cannot be asked, none count.
qint64 bytesBeforeHole(int descriptor, qint64 size)
{
    const off_t hole = ::lseek(descriptor, 0, SEEK_HOLE);
    return hole < 0 ? 0 : std::min<qint64>(hole, size);
}

} // namespace

RTreeFileMapping::Bytes RTreeFileMapping::Bytes::allocate(qint64 size)
{
    Bytes bytes;
    void* mapped = ::mmap(nullptr, std::size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return bytes;
    bytes.data = static_cast<unsigned char*>(mapped);
    bytes.size = size;
    // A load checks every row and entry of the file anyway.
    Memory::adviseHugePages(bytes.data, qsizetype(size));
    return bytes;
}

RTreeFileMapping::Bytes::Bytes(Bytes&& other) noexcept
    : data(std::exchange(other.data, nullptr))
    , size(std::exchange(other.size, 0))
{
}

RTreeFileMapping::Bytes& RTreeFileMapping::Bytes::operator=(Bytes&& other) noexcept
{
    if (this != &other) {
        Bytes old(std::move(*this));
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
    }
    return *this;
}

RTreeFileMapping::Bytes::~Bytes()
{
    if (data != nullptr)
        ::munmap(data, std::size_t(size));
}

bool RTreeFileMapping::Identity::operator<(const Identity& other) const
{
    return std::tie(path, device, inode, size, modifiedSeconds, modifiedNanoseconds)
        < std::tie(other.path, other.device, other.inode, other.size, other.modifiedSeconds,
                   other.modifiedNanoseconds);
}

namespace {

std::mutex& rememberedMutex()
{
    static std::mutex lock;
    return lock;
}

} // namespace

std::set<RTreeFileMapping::Identity>& RTreeFileMapping::remembered()
{
    static std::set<Identity> files;
    return files;
}

bool RTreeFileMapping::settled(const Identity& file)
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) - file.modifiedSeconds >= kSettledSeconds;
}

bool RTreeFileMapping::verified(const Identity& file)
{
    std::lock_guard<std::mutex> guard(rememberedMutex());
    return remembered().count(file) != 0;
}

void RTreeFileMapping::remember(const Identity& file)
{
    std::lock_guard<std::mutex> guard(rememberedMutex());
    std::set<Identity>& files = remembered();
    if (files.size() >= kMaxRemembered)
        files.clear();
    files.insert(file);
}

namespace {

// The one mapping sumAhead leaves for the open that follows it; its caller owns it.
std::mutex& summedAheadMutex()
{
    static std::mutex lock;
    return lock;
}

std::weak_ptr<RTreeFileMapping>& summedAheadSlot()
{
    static std::weak_ptr<RTreeFileMapping> slot;
    return slot;
}

} // namespace

std::shared_ptr<RTreeFileMapping> RTreeFileMapping::takeSummedAhead(const Identity& file)
{
    std::lock_guard<std::mutex> guard(summedAheadMutex());
    std::weak_ptr<RTreeFileMapping>& slot = summedAheadSlot();
    std::shared_ptr<RTreeFileMapping> held = slot.lock();
    if (!held || held->m_identity < file || file < held->m_identity)
        return nullptr;
    // Taken once: two loads never share one mapping's state.
    slot.reset();
    return held;
}

std::shared_ptr<RTreeFileMapping>
RTreeFileMapping::open(const QString& path, qint64 maxBytes, qint64 headBytes,
                       const std::function<bool(const unsigned char*, qint64, qint64, qint64)>& acceptHead, bool sealed,
                       bool leasedOnly)
{
    // Only a regular file: opening a FIFO planted at the name would block,
    // and a device has no end. O_NONBLOCK makes the check itself safe; it
    // changes nothing for a regular file.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status {};
    std::shared_ptr<RTreeFileMapping> file;
    // The size is checked before anything is read or allocated: a sparse
    // file of gigabytes costs nothing to make and must cost nothing to refuse.
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0
        && qint64(status.st_size) <= maxBytes && quint64(status.st_size) <= std::numeric_limits<size_t>::max()) {
        const qint64 size = status.st_size;
        bool accepted = true;
        // The end is read before the body: a file padded or cut after it
        // was written has lost its trailer and is refused for a few bytes.
        if (sealed) {
            unsigned char trailer[trailerBytes] = {};
            accepted = size >= trailerBytes && readAt(descriptor, trailer, trailerBytes, size - trailerBytes)
                && qFromLittleEndian<quint32>(trailer + 4) == trailerMarker;
        }
        if (accepted && acceptHead) {
            std::vector<unsigned char> head(std::size_t(std::clamp<qint64>(headBytes, 0, size)));
            accepted = readAt(descriptor, head.data(), qint64(head.size()), 0)
                && acceptHead(head.data(), qint64(head.size()), size, bytesBeforeHole(descriptor, size));
        }
        const Identity identity{path,           status.st_dev,          status.st_ino,
                                status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
        // The pages a sum ahead mapped, under the lease it still holds.
        std::shared_ptr<RTreeFileMapping> ahead = accepted && !leasedOnly ? takeSummedAhead(identity) : nullptr;
        // A leased file is read where it lies: no copy, no fresh pages.
        std::unique_ptr<LeasedFileMapping> leased =
            accepted && !ahead ? LeasedFileMapping::map(descriptor, size) : nullptr;
        Bytes bytes;
        if (accepted && !ahead && !leased && !leasedOnly)
            bytes = Bytes::allocate(size);
        if (ahead) {
            file = std::move(ahead);
        } else if (leased) {
            file.reset(new RTreeFileMapping);
            file->m_bytes = leased->data();
            file->m_leased = std::move(leased);
            file->m_size = size;
            file->m_bodyBytes = size;
            file->m_identity = identity;
        } else if (bytes.data != nullptr) {
            // A sealed file not known to be whole is summed as it is read,
            // while each piece is still in the core's cache.
            const bool sumNow = sealed && !verified(identity);
            std::vector<quint32> sums;
            std::vector<qint64> sumBytes;
            // A file cut short since fstat is refused; one that grew is
            // read as far as it was, and its checksum decides.
            if (readWhole(descriptor, bytes.data, size, size - trailerBytes, sumNow ? &sums : nullptr,
                          sumNow ? &sumBytes : nullptr)) {
                file.reset(new RTreeFileMapping);
                file->m_bytes = bytes.data;
                file->m_data = std::move(bytes);
                file->m_size = size;
                file->m_bodyBytes = size;
                file->m_identity = identity;
                file->m_readSums = std::move(sums);
                file->m_readSumBytes = std::move(sumBytes);
            }
        }
    }
    // Neither a lease (its mapping keeps the open file) nor a copy needs it.
    ::close(descriptor);
    return file;
}

std::shared_ptr<RTreeFileMapping> RTreeFileMapping::openIndex(const QString& path, const RTreeIndexHeader& expected,
                                                               const RTreeFileChecks& checks)
{
    const auto acceptHead = [&](const unsigned char* head, qint64 headBytes, qint64 fileBytes, qint64 heldBytes) {
        RTreeSpatialIndex::MappedReader reader(head, headBytes);
        qint32 shapeCount = 0;
        return FileBytes::readMatchingHeader(reader, expected, shapeCount)
            && (!checks.acceptHead || checks.acceptHead(reader.position, FileBytes::remaining(reader), fileBytes, heldBytes));
    };
    std::shared_ptr<RTreeFileMapping> file =
        open(path, checks.maxFileBytes, FileBytes::headerBytes + std::max<qint64>(checks.headBytes, 0), acceptHead,
             expected.checksummed());
    if (file && expected.checksummed() && !file->startChecksum())
        return nullptr;
    return file;
}

std::shared_ptr<const void> RTreeFileMapping::sumAhead(const QString& path, qint64 maxBytes)
{
    const std::shared_ptr<RTreeFileMapping> file = open(path, maxBytes, 0, {}, true, true);
    if (!file || !settled(file->m_identity) || !file->startChecksum() || !file->checksumMatches()
        || !verified(file->m_identity))
        return nullptr;
    // Every page was read once, by the sum or by the threads that map a
    // remembered file's pages: the load that takes them has none to map.
    file->m_pagesMapped = true;
    std::lock_guard<std::mutex> guard(summedAheadMutex());
    summedAheadSlot() = file;
    return file;
}

bool RTreeFileMapping::intact() const
{
    return !m_leased || m_leased->intact();
}

bool RTreeFileMapping::intact(const std::shared_ptr<const void>& mapping)
{
    return !mapping || static_cast<const RTreeFileMapping*>(mapping.get())->intact();
}

quint32 RTreeFileMapping::checksum(quint32 running, const unsigned char* data, qint64 size)
{
    // zlib's CRC-32, worked out with the carry-less multiply of the core.
    return quint32(libdeflate_crc32(running, data, size_t(size)));
}

RTreeFileMapping::~RTreeFileMapping()
{
    // No part may still read the bytes when they go.
    waitForParts();
}

bool RTreeFileMapping::startChecksum()
{
    if (m_size < trailerBytes)
        return false;
    const unsigned char* trailer = m_bytes + m_size - trailerBytes;
    if (qFromLittleEndian<quint32>(trailer + 4) != trailerMarker)
        return false;
    m_bodyBytes = m_size - trailerBytes;
    if (verified(m_identity)) {
        // Not summed, so nothing else maps the leased pages before the
        // caller's pass over them: they are mapped in parts meanwhile.
        if (m_leased && !m_pagesMapped && m_size >= kConcurrentBytes) {
            const long page = ::sysconf(_SC_PAGESIZE);
            for (const std::pair<qint64, qint64>& part : partsOf(m_size)) {
                const unsigned char* begin = m_bytes + part.first;
                const qint64 length = part.second;
                m_touching.push_back(launchedOrDeferred([begin, length, page] {
                    unsigned char seen = 0;
                    for (qint64 at = 0; at < length; at += page)
                        seen |= *static_cast<const volatile unsigned char*>(begin + at);
                    return seen;
                }));
            }
        }
        return true;
    }
    m_summing = true;
    m_stored = qFromLittleEndian<quint32>(trailer);
    if (!m_readSums.empty()) {
        // Summed while it was read.
        for (std::size_t i = 0; i < m_readSums.size(); ++i) {
            const quint32 sum = m_readSums[i];
            m_parts.push_back(std::async(std::launch::deferred, [sum] { return sum; }));
            m_partBytes.push_back(m_readSumBytes[i]);
        }
        return true;
    }
    const unsigned char* body = m_bytes;
    const qint64 size = m_bodyBytes;
    if (size < kConcurrentBytes) {
        m_parts.push_back(std::async(std::launch::deferred, [body, size] { return checksum(0, body, size); }));
        m_partBytes.push_back(size);
        return true;
    }
    for (const std::pair<qint64, qint64>& part : partsOf(size)) {
        const unsigned char* begin = body + part.first;
        const qint64 length = part.second;
        m_parts.push_back(launchedOrDeferred([begin, length] { return checksum(0, begin, length); }));
        m_partBytes.push_back(length);
    }
    return true;
}

bool RTreeFileMapping::checksumMatches()
{
    if (!m_summing)
        return true;
    if (!m_matched) {
        quint32 crc = 0;
        for (std::size_t i = 0; i < m_parts.size(); ++i) {
            const quint32 part = m_parts[i].get();
            crc = i == 0 ? part : quint32(crc32_combine(crc, part, z_off_t(m_partBytes[i])));
        }
        m_parts.clear();
        m_matched = crc == m_stored;
        if (*m_matched && settled(m_identity))
            remember(m_identity);
    }
    return *m_matched;
}

void RTreeFileMapping::waitForParts()
{
    // Parts left to this thread are never run just to be dropped.
    for (std::future<quint32>& part : m_parts)
        waitUnlessDeferred(part);
    for (std::future<unsigned char>& part : m_touching)
        waitUnlessDeferred(part);
}

} // namespace Vantrel::Core::Spatial::RTree
