// Bytes written to a temporary manifest file and read as a tileset.
#include "viewer3d/tiles/TilesetReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tileset.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const std::atomic<bool> cancel{false};
    try {
        (void)Vantrel3D::readTileset(path, cancel);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
