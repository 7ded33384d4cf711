#include "cloud/access/PmTilesHeader.h"

#include <QtEndian>

namespace Vantrel::Cloud {

namespace {

quint64 u64(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint64>(bytes.constData() + at);
}

int u8(const QByteArray& bytes, int at)
{
    return quint8(bytes.at(at));
}

// Unsigned comparisons only, so no sum can overflow.
bool sectionInside(quint64 offset, quint64 length, quint64 total)
{
    return offset <= total && length <= total - offset;
}

} // namespace

QString PmTilesHeader::tileKind(int tileType)
{
    if (tileType == 1)
        return QStringLiteral("vector");
    if (tileType >= 2 && tileType <= 5)
        return QStringLiteral("raster");
    return QStringLiteral("unknown");
}

void PmTilesHeader::apply(const QByteArray& raw, qint64 effectiveLength, PmTilesProbeResult& result)
{
    const QByteArray header = raw.left(Size).leftJustified(Size, '\0');
    result.specificationVersion = u8(header, 7);
    result.headerValid = raw.size() >= Size && header.startsWith("PMTiles") && result.specificationVersion == 3;
    if (!result.headerValid)
        return;
    result.rootDirectoryOffset = u64(header, 8);
    result.rootDirectoryLength = u64(header, 16);
    result.metadataOffset = u64(header, 24);
    result.metadataLength = u64(header, 32);
    result.tileDataOffset = u64(header, 56);
    result.tileDataLength = u64(header, 64);
    result.tileType = u8(header, 99);
    result.minimumZoom = u8(header, 100);
    result.maximumZoom = u8(header, 101);
    result.tileKind = tileKind(result.tileType);
    const quint64 total = effectiveLength < 0 ? 0 : quint64(effectiveLength);
    result.headerValid = sectionInside(result.rootDirectoryOffset, result.rootDirectoryLength, total)
        && sectionInside(result.metadataOffset, result.metadataLength, total)
        && sectionInside(result.tileDataOffset, result.tileDataLength, total)
        && result.minimumZoom <= result.maximumZoom;
}

} // namespace Vantrel::Cloud
