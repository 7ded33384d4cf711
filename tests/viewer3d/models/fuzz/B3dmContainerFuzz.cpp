// Bytes through the b3dm container reader.
#include "viewer3d/models/B3dmContainer.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        (void)Vantrel3D::readB3dmContainer(
            QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    } catch (const std::runtime_error&) {
    }
    return 0;
}
