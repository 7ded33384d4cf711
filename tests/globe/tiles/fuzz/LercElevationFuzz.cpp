// Tile bytes from an elevation server straight into the LERC decoder. Each
// input is decoded as it came and again under a recomputed checksum, so that
// mutations of liblerc-encoded tiles reach the inner decoders of every data
// type instead of stopping at the checksum.
#include "globe/tiles/LercElevation.h"

#include "support/LercTestWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void decodeOnce(const QByteArray& bytes)
{
    QString error;
    const QImage image = Vantrel3D::GlobeRuntime::decodeLercElevation(bytes, error);
    // Exactly one of a tile and an error text.
    if (image.isNull() == error.isEmpty())
        std::abort();
    if (!image.isNull() && (image.width() != 256 || image.height() != 256 || image.format() != QImage::Format_RGBA8888))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Sizes above the decoder's limit are refused before any parsing.
    if (size > 9u * 1024 * 1024)
        return 0;
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    decodeOnce(bytes);
    const QByteArray resealed = LercTestWriter::withFreshChecksum(QByteArray(bytes.constData(), bytes.size()));
    if (resealed != bytes)
        decodeOnce(resealed);
    return 0;
}
