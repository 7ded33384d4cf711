#include "viewer3d/models/LazByteStream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Vantrel3D {

LazByteStream::LazByteStream(const char* data, std::uint64_t size, const std::atomic<bool>& cancel,
                             const char* truncatedMessage)
    : m_data(data), m_size(size), m_cancel(&cancel), m_truncatedMessage(truncatedMessage)
{
}

void LazByteStream::setPrefix(const std::array<char, 8>& bytes, std::uint32_t count)
{
    m_prefix = bytes;
    m_prefixCount = std::min<std::uint32_t>(count, 8);
    m_position = 0;
}

void LazByteStream::require(std::uint64_t count)
{
    if (m_cancel->load(std::memory_order_relaxed))
        throw std::runtime_error("Point cloud load cancelled.");
    const std::uint64_t total = m_prefixCount + m_size;
    if (count > total - m_position) {
        m_exhausted = true;
        throw std::runtime_error(m_truncatedMessage);
    }
}

U32 LazByteStream::getByte()
{
    U8 byte = 0;
    getBytes(&byte, 1);
    return byte;
}

void LazByteStream::getBytes(U8* bytes, const U32 count)
{
    require(count);
    U32 done = 0;
    while (done < count && m_position < m_prefixCount) {
        bytes[done++] = static_cast<U8>(m_prefix[m_position++]);
    }
    if (done < count) {
        std::memcpy(bytes + done, m_data + (m_position - m_prefixCount), count - done);
        m_position += count - done;
    }
}

void LazByteStream::get16bitsLE(U8* bytes) { getBytes(bytes, 2); }
void LazByteStream::get32bitsLE(U8* bytes) { getBytes(bytes, 4); }
void LazByteStream::get64bitsLE(U8* bytes) { getBytes(bytes, 8); }

void LazByteStream::getReversed(U8* bytes, U32 count)
{
    getBytes(bytes, count);
    std::reverse(bytes, bytes + count);
}

void LazByteStream::get16bitsBE(U8* bytes) { getReversed(bytes, 2); }
void LazByteStream::get32bitsBE(U8* bytes) { getReversed(bytes, 4); }
void LazByteStream::get64bitsBE(U8* bytes) { getReversed(bytes, 8); }

BOOL LazByteStream::isSeekable() const { return TRUE; }

I64 LazByteStream::tell() const { return static_cast<I64>(m_position); }

BOOL LazByteStream::seek(const I64 position)
{
    if (position < 0 || static_cast<std::uint64_t>(position) > m_prefixCount + m_size)
        return FALSE;
    m_position = static_cast<std::uint64_t>(position);
    return TRUE;
}

BOOL LazByteStream::seekEnd(const I64 distance)
{
    if (distance < 0 || static_cast<std::uint64_t>(distance) > m_prefixCount + m_size)
        return FALSE;
    m_position = m_prefixCount + m_size - static_cast<std::uint64_t>(distance);
    return TRUE;
}

std::uint64_t LazByteStream::dataPosition() const
{
    return m_position > m_prefixCount ? m_position - m_prefixCount : 0;
}

} // namespace Vantrel3D
