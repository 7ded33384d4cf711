// Manifest bytes parsed as a terrain layer against a fixed URL.
#include "viewer3d/tiles/QuantizedMeshSource.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QUrl url(QStringLiteral("https://terrain.example.com/layers/top/layer.json"));
    try {
        const Vantrel3D::QuantizedMeshSource source = Vantrel3D::QuantizedMeshSource::parse(
            QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), url, url);
        (void)source.ownAvailability(Vantrel3D::QuantizedMeshGeodeticTile{source.maxzoom, 0, 0});
        (void)source.tileUrl(Vantrel3D::QuantizedMeshGeodeticTile{0, 0, 0});
    } catch (const std::runtime_error&) {
    }
    return 0;
}
