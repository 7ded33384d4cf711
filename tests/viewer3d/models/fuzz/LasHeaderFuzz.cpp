// Bytes written to a temporary file and read as a point cloud of 16 points.
#include "viewer3d/models/LasPointReading.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("points.las"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const std::atomic<bool> cancel{false};
    try {
        (void)Vantrel3D::readLasPoints(path, cancel, 16, {});
    } catch (const std::runtime_error&) {
    }
    return 0;
}
