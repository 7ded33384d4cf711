#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <optional>

namespace Vantrel::Cloud::Testing {

// A small PMTiles v3 archive writer for tests: header, one root directory of varint
// entries (internal compression none, no leaves), JSON metadata and tile data.
class PmTilesWriter
{
public:
    struct Tile
    {
        quint64 tileId = 0;
        QByteArray data;
    };
    struct Options
    {
        QByteArray magic = "PMTiles";
        int version = 3;
        int tileType = 1; // vector
        int minimumZoom = 0;
        int maximumZoom = 1;
        qint64 tileDataLengthDelta = 0; // added to the real tile data length in the header
    };

    static QByteArray write(const QList<Tile>& tiles, const QByteArray& metadataJson, const Options& options);

    struct Located
    {
        quint64 offset = 0; // absolute in the archive
        quint64 length = 0;
    };
    // Finds a tile's range by decoding the root directory (header and directory bytes).
    static std::optional<Located> find(const QByteArray& header, const QByteArray& rootDirectory, quint64 tileId);
};

} // namespace Vantrel::Cloud::Testing
