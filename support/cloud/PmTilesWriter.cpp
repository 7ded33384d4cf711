#include "PmTilesWriter.h"

#include <QtEndian>

namespace Vantrel::Cloud::Testing {

namespace {

void varint(QByteArray& out, quint64 value)
{
    while (value >= 0x80) {
        out.append(char((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
}

bool readVarint(const QByteArray& in, qsizetype& pos, quint64& value)
{
    value = 0;
    for (int shift = 0; shift < 64 && pos < in.size(); shift += 7) {
        const quint8 byte = quint8(in[pos++]);
        value |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

void put64(QByteArray& h, int at, quint64 v)
{
    qToLittleEndian(v, h.data() + at);
}

} // namespace

QByteArray PmTilesWriter::write(const QList<Tile>& tiles, const QByteArray& metadataJson, const Options& options)
{
    QByteArray directory;
    varint(directory, quint64(tiles.size()));
    quint64 last = 0;
    for (const Tile& t : tiles) {
        varint(directory, t.tileId - last);
        last = t.tileId;
    }
    for (qsizetype i = 0; i < tiles.size(); ++i)
        varint(directory, 1); // run lengths
    for (const Tile& t : tiles)
        varint(directory, quint64(t.data.size()));
    QByteArray tileData;
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        varint(directory, i == 0 ? 1 : 0); // offset + 1 for the first, then contiguous
        tileData += tiles[i].data;
    }

    QByteArray header(127, '\0');
    header.replace(0, qMin<qsizetype>(options.magic.size(), 7), options.magic.left(7));
    header[7] = char(options.version);
    const quint64 rootOffset = 127;
    const quint64 metadataOffset = rootOffset + quint64(directory.size());
    const quint64 tileOffset = metadataOffset + quint64(metadataJson.size());
    put64(header, 8, rootOffset);
    put64(header, 16, quint64(directory.size()));
    put64(header, 24, metadataOffset);
    put64(header, 32, quint64(metadataJson.size()));
    put64(header, 56, tileOffset);
    put64(header, 64, quint64(qint64(tileData.size()) + options.tileDataLengthDelta));
    put64(header, 72, quint64(tiles.size()));
    put64(header, 80, quint64(tiles.size()));
    put64(header, 88, quint64(tiles.size()));
    header[96] = 1;  // clustered
    header[97] = 1;  // internal compression: none
    header[98] = 1;  // tile compression: none
    header[99] = char(options.tileType);
    header[100] = char(options.minimumZoom);
    header[101] = char(options.maximumZoom);
    return header + directory + metadataJson + tileData;
}

std::optional<PmTilesWriter::Located> PmTilesWriter::find(const QByteArray& header, const QByteArray& directory,
                                                          quint64 tileId)
{
    qsizetype pos = 0;
    quint64 count = 0;
    if (!readVarint(directory, pos, count) || count > quint64(directory.size()))
        return std::nullopt;
    QList<quint64> ids(count), lengths(count), offsets(count);
    quint64 id = 0;
    quint64 skip = 0;
    for (quint64 i = 0; i < count; ++i) {
        quint64 delta = 0;
        if (!readVarint(directory, pos, delta))
            return std::nullopt;
        id += delta;
        ids[i] = id;
    }
    for (quint64 i = 0; i < count; ++i)
        readVarint(directory, pos, skip);
    for (quint64 i = 0; i < count; ++i)
        readVarint(directory, pos, lengths[i]);
    for (quint64 i = 0; i < count; ++i) {
        quint64 value = 0;
        readVarint(directory, pos, value);
        offsets[i] = value == 0 && i > 0 ? offsets[i - 1] + lengths[i - 1] : value - 1;
    }
    const quint64 tileDataOffset = qFromLittleEndian<quint64>(header.constData() + 56);
    for (quint64 i = 0; i < count; ++i) {
        if (ids[i] == tileId)
            return Located{tileDataOffset + offsets[i], lengths[i]};
    }
    return std::nullopt;
}

} // namespace Vantrel::Cloud::Testing
