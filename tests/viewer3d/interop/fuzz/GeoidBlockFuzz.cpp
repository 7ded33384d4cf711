// Feeds arbitrary bytes to the regional geoid data-block parser (the version
// check is bypassed): only std::runtime_error may come out.
#include "viewer3d/interop/RegionalGeoidGrid.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        (void)Vantrel3D::regionalGeoidGridText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const std::runtime_error&) {
    }
    return 0;
}
