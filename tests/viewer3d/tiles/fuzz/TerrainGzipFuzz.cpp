// Fetched terrain bytes unwrapped (gzip or plain), then decoded.
#include "viewer3d/tiles/QuantizedMeshDecoding.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::atomic<bool> cancel{false};
    try {
        const QByteArray payload = Vantrel3D::quantizedMeshPayload(
            QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), cancel);
        (void)Vantrel3D::decodeQuantizedMesh(payload, cancel);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
