#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/LazChunk.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class QFile;

namespace Vantrel3D {

class LazChunkDecoder;

// Random access by point index to the records of a LAZ-compressed LAS file:
// validates the LASzip record, reads the chunk table and decodes only the
// chunk that holds a requested point, only as far as needed. Not thread-safe.
class VANTREL_VIEWER3D_EXPORT LazChunks {
public:
    LazChunks(QFile& file, std::uint64_t pointDataOffset, std::uint64_t pointCount, int pointFormat,
              std::uint16_t recordLength, const QByteArray& laszipRecord,
              const std::atomic<bool>& cancel);
    // A copy has its own chunk table and buffers and starts without a
    // decoder, so two copies never share decoding state.
    LazChunks(const LazChunks& other);
    LazChunks(LazChunks&& other) noexcept;
    LazChunks& operator=(const LazChunks&) = delete;
    LazChunks& operator=(LazChunks&&) = delete;
    ~LazChunks();

    // The uncompressed record of point `index` (recordLength bytes).
    QByteArray point(std::uint64_t index);

    // Index in `chunks` of the last chunk whose first point is not above
    // `index`; -1 when there is none.
    std::int64_t chunkOf(std::uint64_t index) const;

    // `length` bytes at `offset` of the file, checked against its size.
    static QByteArray readFileRange(QFile& file, std::uint64_t offset, std::uint64_t length);

    // Minimum record length of a LAS point format, 0 for formats not read.
    static std::uint16_t minimumRecordLength(int pointFormat);

    QFile* file;
    const std::atomic<bool>* cancel;
    std::int32_t pointFormat = 0;
    std::uint32_t extraBytes = 0;
    std::uint16_t recordLength = 0;
    std::int64_t currentChunk = -1;
    std::uint64_t chunkCursor = 0;
    std::uint64_t decodedInChunk = 0;
    QByteArray chunkBytes;
    QByteArray pointBuffer;
    std::shared_ptr<LazChunkDecoder> decoder;
    std::vector<LazChunk> chunks;
    std::uint64_t chunkTableEnd = 0;

private:
    void validateRecord(const QByteArray& record) const;
    void readChunkTable(std::uint64_t pointDataOffset, std::uint64_t pointCount, std::uint32_t chunkSize);
    void loadChunk(std::int64_t chunkIndex);

    QByteArray m_laszipRecord;
};

} // namespace Vantrel3D
