// Owner-tile metadata JSON recorded on a dynamic source, then queried.
#include "viewer3d/tiles/QuantizedMeshSource.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QUrl url(QStringLiteral("https://terrain.example.com/layers/top/layer.json"));
    static const QByteArray manifest =
        R"({"tiles":["{z}/{x}/{y}.terrain"],"maxzoom":20,"metadataAvailability":10,"extensions":["metadata"]})";
    const Vantrel3D::QuantizedMeshSource source = Vantrel3D::QuantizedMeshSource::parse(manifest, url, url);
    const std::atomic<bool> cancel{false};
    const QJsonObject metadata =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)))
            .object();
    try {
        source.applyMetadata(Vantrel3D::QuantizedMeshGeodeticTile{0, 1, 0}, metadata, cancel);
        for (int z = 1; z <= 10; ++z)
            (void)source.ownAvailability(Vantrel3D::QuantizedMeshGeodeticTile{z, (1 << (z + 1)) - 1, 0});
    } catch (const std::runtime_error&) {
    }
    return 0;
}
