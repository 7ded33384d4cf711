// Fetched GLB/glTF bytes through the staging document rewrite; every
// external resource is "staged" under a fixed name without a download.
#include "viewer3d/tiles/RemoteModelDocument.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        (void)Vantrel3D::rewriteRemoteModel(
            QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
            [](const QString&) { return QStringLiteral("0000.bin"); });
    } catch (const std::runtime_error&) {
    }
    return 0;
}
