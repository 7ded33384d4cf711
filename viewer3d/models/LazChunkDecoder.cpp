#include "viewer3d/models/LazChunkDecoder.h"

#include "viewer3d/models/LazByteStream.h"

#include <src/lasreadpoint.hpp>
#include <src/laszip.hpp>
#include <src/laszip_decompress_selective_v3.hpp>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vantrel3D {
namespace {

// LASzip's decoded LAS 1.4 point keeps the record's own values in its
// "extended" fields (bit fields low bit first): X, Y, Z, intensity at 0..13;
// legacy returns with the scan-direction and edge bits at 14; user data 17;
// point source 18; scan angle 20; channel (bits 2-3) and classification
// flags (4-7) at 22; classification 23; return number and count 24; GPS
// time 32. Only the legacy copies are lossy, so they are not used.
void packPoint14(const U8* item, char* record)
{
    U8* out = reinterpret_cast<U8*>(record);
    std::memcpy(out, item, 14);
    const U8 bits = item[22];
    out[14] = item[24];
    out[15] = static_cast<U8>((bits >> 4) | (((bits >> 2) & 0x3) << 4) | (item[14] & 0xC0));
    out[16] = item[23];
    out[17] = item[17];
    std::memcpy(out + 18, item + 20, 2);
    std::memcpy(out + 20, item + 18, 2);
    std::memcpy(out + 22, item + 32, 8);
}

// LASzip throws plain integers on damaged data (EOF past a layer's end, 4711
// for a decoding error) from paths its reader does not catch itself.
[[noreturn]] void rethrowDecodeFailure(bool layered)
{
    try {
        throw;
    } catch (const std::runtime_error&) {
        throw;
    } catch (int code) {
        if (code == EOF && layered)
            throw std::runtime_error("Truncated LAZ layer");
        throw std::runtime_error("Corrupt LAZ point data.");
    } catch (...) {
        throw std::runtime_error("Corrupt LAZ point data.");
    }
}

} // namespace

struct LazChunkDecoder::State {
    State(const QByteArray& chunkBytes, const std::atomic<bool>& cancel)
        : stream(chunkBytes.constData(), static_cast<std::uint64_t>(chunkBytes.size()), cancel,
                 "Truncated LAZ chunk.")
    {
    }
    LASzip laszip;
    LASreadPoint reader{LASZIP_DECOMPRESS_SELECTIVE_ALL};
    LazByteStream stream;
    std::vector<U16> itemOffsets;
    std::vector<U8*> items;
    char* itemsRecord = nullptr;
    // LASzip decodes the LAS 1.4 point item into its own wider in-memory
    // point, which is turned back into the 30 record bytes.
    bool point14 = false;
    alignas(8) U8 point14Item[128] = {};
};

LazChunkDecoder::LazChunkDecoder(const QByteArray& laszipRecord, std::uint32_t chunkPointCount,
                                 std::uint16_t recordLength, const QByteArray& chunkBytes,
                                 const std::atomic<bool>& cancel)
    : m_state(std::make_unique<State>(chunkBytes, cancel))
{
    State& s = *m_state;
    if (!s.laszip.unpack(reinterpret_cast<const U8*>(laszipRecord.constData()),
                         static_cast<I32>(laszipRecord.size())))
        throw std::runtime_error("Unsupported LAZ decoder.");
    // A chunk-table pointer that points at itself: LASzip then reads the one
    // chunk that follows with the given point count.
    s.laszip.chunk_size = chunkPointCount;
    s.stream.setPrefix({}, 8);
    bool ready = false;
    try {
        ready = s.reader.setup(s.laszip.num_items, s.laszip.items, &s.laszip) && s.reader.init(&s.stream);
    } catch (...) {
        rethrowDecodeFailure(false);
    }
    if (!ready)
        throw std::runtime_error("Unsupported LAZ decoder.");
    U16 offset = 0;
    for (U16 i = 0; i < s.laszip.num_items; ++i) {
        s.itemOffsets.push_back(offset);
        offset = static_cast<U16>(offset + s.laszip.items[i].size);
    }
    if (offset != recordLength)
        throw std::runtime_error("Unsupported LAZ decoder.");
    s.point14 = s.laszip.num_items > 0 && s.laszip.items[0].type == LASitem::POINT14;
}

LazChunkDecoder::~LazChunkDecoder() = default;

void LazChunkDecoder::readNext(char* record)
{
    State& s = *m_state;
    if (record != s.itemsRecord) {
        s.items.resize(s.itemOffsets.size());
        for (std::size_t i = 0; i < s.items.size(); ++i)
            s.items[i] = reinterpret_cast<U8*>(record) + s.itemOffsets[i];
        if (s.point14)
            s.items[0] = s.point14Item;
        s.itemsRecord = record;
    }
    const bool layered = s.point14;
    bool read = false;
    try {
        read = s.reader.read(s.items.data());
    } catch (...) {
        rethrowDecodeFailure(layered);
    }
    if (!read) {
        if (s.stream.exhausted())
            throw std::runtime_error("Truncated LAZ chunk.");
        // The reader catches LASzip's own integer throws and keeps only a text.
        const char* error = s.reader.error();
        if (layered && error && std::strncmp(error, "end-of-file", 11) == 0)
            throw std::runtime_error("Truncated LAZ layer");
        throw std::runtime_error("Corrupt LAZ point data.");
    }
    if (s.point14)
        packPoint14(s.point14Item, record);
}

std::uint64_t LazChunkDecoder::cursor() const
{
    return m_state->stream.dataPosition();
}

} // namespace Vantrel3D
