#pragma once

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <memory>

namespace Vantrel3D {

// Decodes the records of one LAZ chunk, in order, with LASzip's point reader.
// LASzip sees only the chunk's own bytes (behind an empty chunk-table
// pointer, its "no table written" case), never the file's header or table.
// `chunkBytes` must stay alive and unchanged while the decoder is used.
class LazChunkDecoder {
public:
    LazChunkDecoder(const QByteArray& laszipRecord, std::uint32_t chunkPointCount,
                    std::uint16_t recordLength, const QByteArray& chunkBytes,
                    const std::atomic<bool>& cancel);
    ~LazChunkDecoder();
    LazChunkDecoder(const LazChunkDecoder&) = delete;
    LazChunkDecoder& operator=(const LazChunkDecoder&) = delete;

    // Decodes the next record into `record` (recordLength bytes).
    void readNext(char* record);
    // Bytes of the chunk consumed so far.
    std::uint64_t cursor() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Vantrel3D
