// Arbitrary bytes as a PMTiles header: the first 8 bytes give the effective length,
// the rest is the header as read.
#include "cloud/access/PmTilesHeader.h"

#include <QtEndian>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    const qint64 length = qFromLittleEndian<qint64>(data);
    const QByteArray header(reinterpret_cast<const char*>(data + 8), qsizetype(size - 8));
    Vantrel::Cloud::PmTilesProbeResult result;
    Vantrel::Cloud::PmTilesHeader::apply(header, length, result);
    if (result.headerValid && (length < 0 || result.tileDataOffset > quint64(length)))
        __builtin_trap();
    return 0;
}
