// Tile bytes from an elevation server straight into the LERC decoder.
#include "globe/tiles/LercElevation.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Sizes above the decoder's limit are refused before any parsing.
    if (size > 9u * 1024 * 1024)
        return 0;
    QString error;
    const QImage image = Vantrel3D::GlobeRuntime::decodeLercElevation(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), error);
    // Exactly one of a tile and an error text.
    if (image.isNull() == error.isEmpty())
        std::abort();
    if (!image.isNull() && (image.width() != 256 || image.height() != 256 || image.format() != QImage::Format_RGBA8888))
        std::abort();
    return 0;
}
