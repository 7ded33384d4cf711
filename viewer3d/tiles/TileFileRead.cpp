#include "viewer3d/tiles/TileFileRead.h"

#include "viewer3d/tiles/TilesetJsonChecks.h"

namespace Vantrel3D {

QByteArray readFileChunks(QFile& file, const std::atomic<bool>& cancel, qint64 maxBytes, const QString& readFailed,
                          const QString& tooLarge)
{
    QByteArray bytes;
    bytes.reserve(std::min(file.size(), maxBytes));
    while (!file.atEnd()) {
        require(!cancel.load(), QStringLiteral("Tileset loading cancelled"));
        const QByteArray chunk = file.read(65536);
        require(!chunk.isEmpty(), readFailed);
        bytes.append(chunk);
        require(bytes.size() <= maxBytes, tooLarge);
    }
    return bytes;
}

} // namespace Vantrel3D
