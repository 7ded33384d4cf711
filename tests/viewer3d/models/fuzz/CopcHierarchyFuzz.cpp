// Hierarchy page bytes walked against a fixed chunk table.
#include "viewer3d/models/CopcHierarchy.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("hierarchy.bin"));
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.flush();
    // The root page is the whole input; two chunks lie behind it.
    QByteArray info(160, '\0');
    const double values[] = {0.0, 0.0, 0.0, 16.0, 1.0};
    std::memcpy(info.data(), values, sizeof(values));
    const std::uint64_t root[] = {0, static_cast<std::uint64_t>(size)};
    std::memcpy(info.data() + 40, root, sizeof(root));
    const std::vector<Vantrel3D::LazChunk> chunks = {{4096, 100, 0, 10}, {4196, 50, 10, 5}};
    const std::atomic<bool> cancel{false};
    try {
        (void)Vantrel3D::readCopcHierarchy(file, info, {{0, static_cast<std::uint64_t>(size)}}, chunks, cancel);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
