// Arbitrary bytes as the first bytes of a TIFF stream.
#include "cloud/access/CogTiffHeader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto header = Vantrel::Cloud::CogTiffHeader::parse(bytes);
    if (header.valid && header.firstIfdOffset < 8)
        __builtin_trap();
    return 0;
}
