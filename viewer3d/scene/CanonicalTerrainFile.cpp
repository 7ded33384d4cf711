#include "viewer3d/scene/CanonicalTerrainFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cstdint>
#include <stdexcept>

namespace Vantrel3D {

std::shared_ptr<CanonicalTerrainFile> writeCanonicalTerrainFile(const QSize& size, const QList<float>& samples,
                                                                const std::function<void()>& tick)
{
    const std::int64_t width = size.width();
    const std::int64_t height = size.height();
    if (width < 2 || height < 2 || std::int64_t(samples.size()) != width * height)
        throw std::runtime_error("Invalid canonical terrain samples");

    // QTemporaryFile creates the name exclusively with owner-only permissions
    // and removes the file on every early exit until auto-removal is dropped.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/vantrel-terrain-XXXXXX.bin"));
    if (!file.open())
        throw std::runtime_error("Cannot create canonical terrain file");

    const qint64 rowBytes = qint64(width) * qint64(sizeof(float));
    const char* data = reinterpret_cast<const char*>(samples.constData());
    for (std::int64_t row = 0; row < height; ++row) {
        if (tick)
            tick();
        if (file.write(data + row * rowBytes, rowBytes) != rowBytes)
            throw std::runtime_error("Cannot write canonical terrain samples");
    }
    if (!file.flush())
        throw std::runtime_error("Cannot flush canonical terrain file");
    if (tick)
        tick();

    std::shared_ptr<CanonicalTerrainFile> owner(new CanonicalTerrainFile{file.fileName(), size},
                                                [](CanonicalTerrainFile* record) {
                                                    QFile::remove(record->path);
                                                    delete record;
                                                });
    file.setAutoRemove(false);
    file.close();
    return owner;
}

} // namespace Vantrel3D
