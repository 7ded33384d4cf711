// Capabilities bytes resolved for a fixed WMTS source, then read through the
// globe's WMTS reader at levels 0, 12 and 24, offline over an empty cache.
#include "globe/tiles/GlobeWebImageryReaders.h"
#include "viewer3d/imagery/WmtsCapabilities.h"

#include <QTemporaryDir>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Vantrel3D::WmtsImagery source = [] {
        Vantrel3D::WmtsImagery s;
        s.endpoint = QUrl(QStringLiteral("https://maps.example.com/wmts"));
        s.layer = QStringLiteral("roads");
        s.style = QStringLiteral("default");
        s.matrixSet = QStringLiteral("gm");
        s.offline = true;
        return s;
    }();
    static const QTemporaryDir cache;
    Vantrel3D::WmtsImagery resolved;
    try {
        resolved = Vantrel3D::resolveWmtsCapabilities(
            QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), source);
    } catch (const std::exception&) {
        return 0;
    }
    resolved.offline = true;
    TileReader reader;
    try {
        reader = Vantrel3D::globeWmtsReader(resolved, cache.path());
    } catch (const std::exception&) {
        return 0;
    }
    const std::atomic<bool> cancelled{false};
    const TileKey keys[] = {{0, 0, 0}, {12, 1234, 2345}, {24, 16777215, 9999999}};
    for (const TileKey& key : keys) {
        try {
            const DecodedTile tile = reader(key, cancelled);
            if (tile.bytes.size() != 262144u || !(tile.key == key))
                __builtin_trap();
        } catch (const std::exception&) {
        }
    }
    return 0;
}
