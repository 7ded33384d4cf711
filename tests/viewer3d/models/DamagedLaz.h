#pragma once

// Damage written into one chunk of a valid LAZ file: the bytes change, the
// file's sizes, offsets and chunk table stay consistent.
#include "viewer3d/models/LazChunks.h"

#include "support/LasTestWriter.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

namespace Vantrel3DTest {

enum class LazDamage {
    // The arithmetic-coded bytes of the chunk set to 0xFF.
    CodedOnes,
    // The arithmetic-coded bytes replaced by seeded noise.
    CodedNoise,
    // Layered formats: the first two layer sizes exchanged (same total).
    SwappedLayers,
    // Layered formats: the first layer claims more bytes than the chunk holds.
    OversizedLayer,
};

inline int lazLayerCount(int format, std::uint32_t extraBytes)
{
    return 9 + (format == 7 ? 1 : 0) + (format == 8 ? 2 : 0) + static_cast<int>(extraBytes);
}

// Damages chunk `chunk` of the LAZ file at `path`; false when the file has no
// such chunk or the damage does not apply to its format.
inline bool damageLazChunk(const QString& path, std::size_t chunk, LazDamage damage)
{
    const VantrelTest::LasFileFacts facts = VantrelTest::readLasFileFacts(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    std::uint64_t offset = 0, size = 0, extra = 0;
    {
        const std::atomic<bool> cancel{false};
        const Vantrel3D::LazChunks chunks(file, facts.pointDataOffset, facts.pointCount, facts.format,
                                          facts.recordLength, facts.laszipRecord, cancel);
        if (chunk >= chunks.chunks.size())
            return false;
        offset = chunks.chunks[chunk].offset;
        size = chunks.chunks[chunk].byteSize;
        extra = chunks.extraBytes;
    }
    if (!file.seek(static_cast<qint64>(offset)))
        return false;
    QByteArray bytes = file.read(static_cast<qint64>(size));
    const bool layered = facts.format >= 6;
    const std::uint64_t sizesAt = facts.recordLength + 4u;
    const std::uint64_t codedAt =
        layered ? sizesAt + 4u * static_cast<std::uint64_t>(lazLayerCount(facts.format, static_cast<std::uint32_t>(extra)))
                : facts.recordLength;
    if (codedAt >= size)
        return false;
    char* data = bytes.data();
    switch (damage) {
    case LazDamage::CodedOnes:
        std::memset(data + codedAt, 0xFF, size - codedAt);
        break;
    case LazDamage::CodedNoise: {
        std::uint32_t state = 0x9E3779B9u;
        for (std::uint64_t i = codedAt; i < size; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            data[i] = static_cast<char>(state);
        }
        break;
    }
    case LazDamage::SwappedLayers: {
        if (!layered)
            return false;
        std::uint32_t first = 0, second = 0;
        std::memcpy(&first, data + sizesAt, 4);
        std::memcpy(&second, data + sizesAt + 4, 4);
        std::swap(first, second);
        std::memcpy(data + sizesAt, &first, 4);
        std::memcpy(data + sizesAt + 4, &second, 4);
        break;
    }
    case LazDamage::OversizedLayer: {
        if (!layered)
            return false;
        const std::uint32_t claimed = static_cast<std::uint32_t>(size);
        std::memcpy(data + sizesAt, &claimed, 4);
        break;
    }
    }
    return file.seek(static_cast<qint64>(offset)) && file.write(bytes) == bytes.size();
}

} // namespace Vantrel3DTest
