// Bytes written as the entry file of a fixed URL and read with get.
#include "viewer3d/tiles/PersistentTileCache.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    static const Vantrel3D::PersistentTileCache cache(folder.path());
    const QUrl url(QStringLiteral("https://tiles.example.com/0/0/0.terrain"));
    {
        QFile file(cache.entryPath(url));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const std::atomic<bool> cancel{false};
    try {
        (void)cache.get(url, 1 << 20, cancel);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
