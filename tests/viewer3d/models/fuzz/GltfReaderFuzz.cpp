// Bytes written to a temporary model file and read with small limits.
#include "viewer3d/models/GltfModelReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("model.glb"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    Vantrel3D::DetailedModelImportLimits limits;
    limits.maxFileBytes = 1 << 20;
    limits.maxBufferBytes = 1 << 20;
    limits.maxGeometryBytes = 72 * 30000;
    limits.maxTextures = 2;
    limits.maxTextureSize = 64;
    limits.atlasSize = 256;
    limits.detailedMaterials = size % 2 == 1;
    const std::atomic<bool> cancel{false};
    try {
        (void)Vantrel3D::readDetailedGltfModel(path, cancel, limits, {}, Vantrel3D::DegenerateTrianglePolicy::Skip);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
