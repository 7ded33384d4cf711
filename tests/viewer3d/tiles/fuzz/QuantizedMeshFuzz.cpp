// Tile bytes decoded as a quantized-mesh payload.
#include "viewer3d/tiles/QuantizedMeshDecoding.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::atomic<bool> cancel{false};
    try {
        (void)Vantrel3D::decodeQuantizedMesh(
            QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), cancel);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
