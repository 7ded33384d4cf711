#include "cloud/access/CogTiffHeader.h"

namespace Vantrel::Cloud {

namespace {

quint64 readUnsigned(const QByteArray& bytes, int at, int width, bool little)
{
    quint64 value = 0;
    for (int i = 0; i < width; ++i) {
        const quint64 byte = quint8(bytes.at(at + i));
        value |= little ? byte << (8 * i) : byte << (8 * (width - 1 - i));
    }
    return value;
}

} // namespace

CogTiffHeader CogTiffHeader::parse(const QByteArray& raw)
{
    CogTiffHeader header;
    const QByteArray bytes = raw.left(16).leftJustified(16, '\0');
    const QByteArray marker = raw.left(2);
    if (marker != "II" && marker != "MM") {
        header.rejection = QStringLiteral("Not a TIFF stream: invalid byte-order marker.");
        return header;
    }
    header.byteOrder = marker;
    const bool little = marker == "II";
    const quint64 version = readUnsigned(bytes, 2, 2, little);
    header.bigTiff = version == 43;
    quint64 offset = 0;
    if (version == 42 && raw.size() >= 8) {
        offset = readUnsigned(bytes, 4, 4, little);
        header.firstIfdOffset = qint64(offset);
        header.valid = offset >= 8;
    } else if (version == 43 && raw.size() >= 16 && readUnsigned(bytes, 4, 2, little) == 8
               && readUnsigned(bytes, 6, 2, little) == 0) {
        offset = readUnsigned(bytes, 8, 8, little);
        header.firstIfdOffset = offset >= (quint64(1) << 63) ? -1 : qint64(offset);
        header.valid = header.firstIfdOffset >= 16;
    } else {
        header.rejection = QStringLiteral("Not a supported TIFF or BigTIFF stream.");
        return header;
    }
    header.nearStart = offset <= 16384;
    return header;
}

} // namespace Vantrel::Cloud
