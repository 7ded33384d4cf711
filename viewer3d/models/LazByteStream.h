#pragma once

// LASzip's byte source over bytes held in memory; internal to the library
// (LASzip's own headers are private to it).
#include <src/bytestreamin.hpp>

#include <array>
#include <atomic>
#include <cstdint>

namespace Vantrel3D {

// Serves a few leading bytes and then one memory block to LASzip's decoders.
// Every request checks the cancel flag, and asking for bytes past the end
// throws `truncatedMessage` instead of reading on, so a damaged chunk or
// table can never make the decoder read outside what the file paid for.
class LazByteStream final : public ByteStreamIn {
public:
    LazByteStream(const char* data, std::uint64_t size, const std::atomic<bool>& cancel,
                  const char* truncatedMessage);

    // Up to 8 bytes served before `data` (LASzip's chunk-table pointer).
    void setPrefix(const std::array<char, 8>& bytes, std::uint32_t count);

    U32 getByte() override;
    void getBytes(U8* bytes, const U32 count) override;
    void get16bitsLE(U8* bytes) override;
    void get32bitsLE(U8* bytes) override;
    void get64bitsLE(U8* bytes) override;
    void get16bitsBE(U8* bytes) override;
    void get32bitsBE(U8* bytes) override;
    void get64bitsBE(U8* bytes) override;
    BOOL isSeekable() const override;
    I64 tell() const override;
    BOOL seek(const I64 position) override;
    BOOL seekEnd(const I64 distance = 0) override;

    // Position inside `data` (prefix bytes not counted).
    std::uint64_t dataPosition() const;
    bool exhausted() const { return m_exhausted; }

private:
    void require(std::uint64_t count);
    void getReversed(U8* bytes, U32 count);

    const char* m_data;
    std::uint64_t m_size;
    const std::atomic<bool>* m_cancel;
    const char* m_truncatedMessage;
    std::array<char, 8> m_prefix{};
    std::uint32_t m_prefixCount = 0;
    std::uint64_t m_position = 0;
    bool m_exhausted = false;
};

} // namespace Vantrel3D
