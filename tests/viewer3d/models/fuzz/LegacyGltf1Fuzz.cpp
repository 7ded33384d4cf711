// Bytes through the b3dm container reader and the legacy glTF 1 adapter.
#include "viewer3d/models/LegacyGltf1Adapter.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const auto container = Vantrel3D::readB3dmContainer(
            QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
        (void)Vantrel3D::adaptLegacyGltf1(container);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
