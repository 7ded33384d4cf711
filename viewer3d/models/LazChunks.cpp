#include "viewer3d/models/LazChunks.h"

#include "viewer3d/models/LasFileCutShort.h"
#include "viewer3d/models/LazByteStream.h"
#include "viewer3d/models/LazChunkDecoder.h"

#include <src/arithmeticdecoder.hpp>
#include <src/integercompressor.hpp>

#include <QFile>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace Vantrel3D {
namespace {

constexpr std::uint64_t maxPoints = 20000000;
constexpr std::uint32_t maxExtraBytes = 64;
constexpr std::uint32_t maxChunks = 100000;
constexpr std::uint64_t maxChunkTableBytes = 8ull * 1024 * 1024;
constexpr std::uint64_t maxChunkPoints = 1000000;
constexpr std::uint64_t maxChunkBytes = 64ull * 1024 * 1024;
constexpr std::uint32_t variableChunkSize = 0xFFFFFFFFu;

struct Item {
    std::uint16_t type;
    std::uint16_t size;
    std::uint16_t version;
};

template <typename T>
T readLe(const char* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

std::vector<Item> expectedItems(int format, std::uint32_t extra)
{
    std::vector<Item> items;
    const bool layered = format >= 6;
    if (layered)
        items.push_back({10, 30, 3});
    else
        items.push_back({6, 20, 2});
    if (format == 1 || format == 3)
        items.push_back({7, 8, 2});
    if (format == 2 || format == 3)
        items.push_back({8, 6, 2});
    if (format == 7)
        items.push_back({11, 6, 3});
    if (format == 8)
        items.push_back({12, 8, 3});
    if (extra > 0)
        items.push_back(layered ? Item{14, static_cast<std::uint16_t>(extra), 3}
                                : Item{0, static_cast<std::uint16_t>(extra), 2});
    return items;
}

void checkCancel(const std::atomic<bool>& cancel)
{
    if (cancel.load(std::memory_order_relaxed))
        throw std::runtime_error("Point cloud load cancelled.");
}

} // namespace

std::uint16_t LazChunks::minimumRecordLength(int format)
{
    switch (format) {
    case 0: return 20;
    case 1: return 28;
    case 2: return 26;
    case 3: return 34;
    case 6: return 30;
    case 7: return 36;
    case 8: return 38;
    default: return 0;
    }
}

QByteArray LazChunks::readFileRange(QFile& file, std::uint64_t offset, std::uint64_t length)
{
    const qint64 size = file.size();
    if (size < 0 || offset > static_cast<std::uint64_t>(size)
        || length > static_cast<std::uint64_t>(size) - offset
        || offset > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
        || !file.seek(static_cast<qint64>(offset)))
        throw std::runtime_error("Compressed range outside file.");
    QByteArray bytes = file.read(static_cast<qint64>(length));
    if (static_cast<std::uint64_t>(bytes.size()) != length)
        throw std::runtime_error("Truncated compressed data.");
    return bytes;
}

LazChunks::LazChunks(QFile& file_, std::uint64_t pointDataOffset, std::uint64_t pointCount,
                     int pointFormat_, std::uint16_t recordLength_, const QByteArray& laszipRecord,
                     const std::atomic<bool>& cancel_)
    : file(&file_), cancel(&cancel_), pointFormat(pointFormat_), recordLength(recordLength_),
      m_laszipRecord(laszipRecord)
{
    const std::uint16_t minimum = minimumRecordLength(pointFormat);
    if (minimum == 0)
        throw std::runtime_error("Unsupported LAZ compressor/coder.");
    if (recordLength < minimum || pointCount > maxPoints
        || static_cast<std::uint32_t>(recordLength - minimum) > maxExtraBytes)
        throw std::runtime_error(
            "LAZ preview supports at most 20 million source points and 64 extra bytes per point.");
    extraBytes = static_cast<std::uint32_t>(recordLength - minimum);
    validateRecord(laszipRecord);
    readChunkTable(pointDataOffset, pointCount, readLe<std::uint32_t>(laszipRecord.constData() + 12));
    pointBuffer = QByteArray(recordLength, '\0');
}

LazChunks::LazChunks(const LazChunks& other)
    : file(other.file), cancel(other.cancel), pointFormat(other.pointFormat),
      extraBytes(other.extraBytes), recordLength(other.recordLength), chunks(other.chunks),
      chunkTableEnd(other.chunkTableEnd), m_laszipRecord(other.m_laszipRecord)
{
    pointBuffer = QByteArray(recordLength, '\0');
}

LazChunks::LazChunks(LazChunks&& other) noexcept
    : file(other.file), cancel(other.cancel), pointFormat(other.pointFormat),
      extraBytes(other.extraBytes), recordLength(other.recordLength),
      currentChunk(other.currentChunk), chunkCursor(other.chunkCursor),
      decodedInChunk(other.decodedInChunk), chunkBytes(std::move(other.chunkBytes)),
      pointBuffer(std::move(other.pointBuffer)), decoder(std::move(other.decoder)),
      chunks(std::move(other.chunks)), chunkTableEnd(other.chunkTableEnd),
      m_laszipRecord(std::move(other.m_laszipRecord))
{
    other.currentChunk = -1;
    other.decodedInChunk = 0;
    other.chunkCursor = 0;
    other.chunks.clear();
    other.decoder.reset();
}

LazChunks::~LazChunks() = default;

void LazChunks::validateRecord(const QByteArray& record) const
{
    const bool layered = pointFormat >= 6;
    if (record.size() < 34 || readLe<std::uint16_t>(record.constData() + 2) != 0
        || readLe<std::uint16_t>(record.constData()) != (layered ? 3 : 2))
        throw std::runtime_error("Unsupported LAZ compressor/coder.");
    const std::uint16_t count = readLe<std::uint16_t>(record.constData() + 32);
    if (count == 0 || record.size() != 34 + 6 * static_cast<qsizetype>(count))
        throw std::runtime_error("Invalid LASzip item list.");
    const std::vector<Item> expected = expectedItems(pointFormat, extraBytes);
    if (expected.size() != count)
        throw std::runtime_error("LAZ items do not match point format.");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const char* p = record.constData() + 34 + 6 * i;
        if (readLe<std::uint16_t>(p) != expected[i].type || readLe<std::uint16_t>(p + 2) != expected[i].size
            || readLe<std::uint16_t>(p + 4) != expected[i].version)
            throw std::runtime_error("Unsupported LAZ item layout/version.");
    }
    if (readLe<std::uint32_t>(record.constData() + 12) == 0)
        throw std::runtime_error("Invalid LAZ chunk size.");
}

void LazChunks::readChunkTable(std::uint64_t pointDataOffset, std::uint64_t pointCount,
                               std::uint32_t chunkSize)
{
    const QByteArray pointer = readFileRange(*file, pointDataOffset, 8);
    const std::int64_t tableOffset = readLe<std::int64_t>(pointer.constData());
    const std::uint64_t fileSize = static_cast<std::uint64_t>(file->size());
    if (tableOffset < 0 || static_cast<std::uint64_t>(tableOffset) < pointDataOffset + 8)
        throw std::runtime_error("Invalid LAZ chunk table offset (streaming offset -1 unsupported).");
    // A table past the end is what a cut copy of the file looks like.
    if (fileSize < 8 || static_cast<std::uint64_t>(tableOffset) > fileSize - 8)
        throw lasFileCutShort(fileSize, static_cast<std::uint64_t>(tableOffset) + 8);
    const std::uint64_t table = static_cast<std::uint64_t>(tableOffset);

    const QByteArray header = readFileRange(*file, table, 8);
    const std::uint32_t version = readLe<std::uint32_t>(header.constData());
    const std::uint32_t chunkCount = readLe<std::uint32_t>(header.constData() + 4);
    if (version != 0 || chunkCount < 1 || chunkCount > maxChunks)
        throw std::runtime_error("Invalid/excessive LAZ chunk table.");

    const std::uint64_t tableLength = std::min(fileSize - table - 8, maxChunkTableBytes);
    const QByteArray tableBytes = readFileRange(*file, table + 8, tableLength);
    const bool variable = chunkSize == variableChunkSize;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    entries.reserve(chunkCount);
    LazByteStream stream(tableBytes.constData(), static_cast<std::uint64_t>(tableBytes.size()), *cancel,
                         "Truncated LAZ chunk table.");
    // LASzip throws plain integers where damaged table bytes decode to
    // nonsense; the stream's own truncation and cancellation errors pass.
    try {
        ArithmeticDecoder dec;
        dec.init(&stream);
        IntegerCompressor ic(&dec, 32, 2);
        ic.initDecompressor();
        std::uint32_t previousCount = 0;
        std::uint32_t previousSize = 0;
        for (std::uint32_t i = 0; i < chunkCount; ++i) {
            std::uint32_t count = 0;
            if (variable) {
                count = static_cast<std::uint32_t>(ic.decompress(static_cast<I32>(previousCount), 0));
                previousCount = count;
            }
            const std::uint32_t size = static_cast<std::uint32_t>(ic.decompress(static_cast<I32>(previousSize), 1));
            previousSize = size;
            entries.emplace_back(count, size);
        }
        dec.done();
    } catch (const std::runtime_error&) {
        throw;
    } catch (...) {
        throw std::runtime_error("Corrupt LAZ chunk table.");
    }
    chunkTableEnd = table + 8 + stream.dataPosition();

    std::uint64_t bytePosition = pointDataOffset + 8;
    std::uint64_t pointPosition = 0;
    chunks.reserve(entries.size());
    for (const auto& [decodedCount, size] : entries) {
        const std::uint64_t remaining = pointCount - pointPosition;
        const std::uint64_t count = variable ? decodedCount : std::min<std::uint64_t>(remaining, chunkSize);
        if (count == 0 || count > remaining || count > maxChunkPoints || size == 0 || size > maxChunkBytes
            || size > table - bytePosition)
            throw std::runtime_error("Invalid/excessive LAZ chunk range or point count.");
        chunks.push_back({bytePosition, size, pointPosition, count});
        bytePosition += size;
        pointPosition += count;
    }
    if (pointPosition != pointCount || bytePosition != table)
        throw std::runtime_error("LAZ chunk totals disagree with file header/table.");
}

void LazChunks::loadChunk(std::int64_t chunkIndex)
{
    decoder.reset();
    currentChunk = -1;
    chunkBytes.clear();
    const LazChunk& chunk = chunks[static_cast<std::size_t>(chunkIndex)];
    chunkBytes = readFileRange(*file, chunk.offset, chunk.byteSize);
    chunkCursor = 0;
    decodedInChunk = 0;
    if (pointFormat >= 6) {
        const std::uint64_t size = static_cast<std::uint64_t>(chunkBytes.size());
        if (size < static_cast<std::uint64_t>(recordLength) + 4
            || readLe<std::uint32_t>(chunkBytes.constData() + recordLength) != chunk.pointCount)
            throw std::runtime_error("LAZ layered chunk count mismatch.");
        // LASzip allocates every layer from its declared size: check the
        // sizes against the chunk before handing it the bytes.
        const std::uint64_t layerCount = 9 + (pointFormat == 7 ? 1 : 0) + (pointFormat == 8 ? 2 : 0) + extraBytes;
        std::uint64_t position = static_cast<std::uint64_t>(recordLength) + 4;
        if (layerCount * 4 > size - position)
            throw std::runtime_error("Truncated LAZ layer");
        std::uint64_t total = 0;
        for (std::uint64_t i = 0; i < layerCount; ++i) {
            const std::uint32_t layer = readLe<std::uint32_t>(chunkBytes.constData() + position + 4 * i);
            if (layer > maxChunkBytes)
                throw std::runtime_error("LAZ layer exceeds 64 MiB");
            total += layer;
        }
        position += layerCount * 4;
        if (total > size - position)
            throw std::runtime_error("Truncated LAZ layer");
    }
    decoder = std::make_shared<LazChunkDecoder>(m_laszipRecord, static_cast<std::uint32_t>(chunk.pointCount),
                                                recordLength, chunkBytes, *cancel);
    currentChunk = chunkIndex;
}

std::int64_t LazChunks::chunkOf(std::uint64_t index) const
{
    auto after = std::upper_bound(chunks.begin(), chunks.end(), index,
                                  [](std::uint64_t value, const LazChunk& c) { return value < c.firstPoint; });
    return static_cast<std::int64_t>(after - chunks.begin()) - 1;
}

QByteArray LazChunks::point(std::uint64_t index)
{
    const std::int64_t chunkIndex = chunkOf(index);
    if (chunkIndex < 0)
        throw std::runtime_error("LAZ point index outside chunks.");
    const LazChunk& chunk = chunks[static_cast<std::size_t>(chunkIndex)];
    const std::uint64_t target = index - chunk.firstPoint;
    if (target >= chunk.pointCount)
        throw std::runtime_error("LAZ point index outside chunk.");

    if (chunkIndex != currentChunk || !decoder)
        loadChunk(chunkIndex);
    if (decodedInChunk > target) {
        if (decodedInChunk == target + 1)
            return pointBuffer;
        throw std::runtime_error("LAZ preview indices must be ordered.");
    }
    try {
        while (decodedInChunk <= target) {
            if (decodedInChunk % 256 == 0)
                checkCancel(*cancel);
            decoder->readNext(pointBuffer.data());
            ++decodedInChunk;
        }
        chunkCursor = decoder->cursor();
    } catch (...) {
        // The decoder's state is unknown after a failure: the next request
        // reloads the chunk from its start.
        decoder.reset();
        currentChunk = -1;
        throw;
    }
    return pointBuffer;
}

} // namespace Vantrel3D
