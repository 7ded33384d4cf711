// Root manifest bytes from the fuzzer in a folder of fixed content stubs
// (a model, a b3dm, a point cloud, a glTF JSON and an external manifest).
#include "viewer3d/tiles/LocalTilesetResolver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace {

void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QTemporaryDir& stubFolder()
{
    static QTemporaryDir folder;
    static const bool ready = [] {
        put(folder.filePath(QStringLiteral("a.glb")), "glTF\x02\0\0\0");
        put(folder.filePath(QStringLiteral("b.b3dm")), "b3dm\x01\0\0\0");
        put(folder.filePath(QStringLiteral("c.pnts")), "pnts\x01\0\0\0");
        put(folder.filePath(QStringLiteral("d.gltf")), R"({"asset":{"version":"2.0"}})");
        put(folder.filePath(QStringLiteral("ext.json")),
            R"({"asset":{"version":"1.0"},"geometricError":1,"root":{"refine":"ADD","boundingVolume":{"sphere":[0,0,0,1]},"geometricError":0,"content":{"uri":"a.glb"}}})");
        return true;
    }();
    (void)ready;
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = stubFolder().filePath(QStringLiteral("tileset.json"));
    put(path, QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const std::atomic<bool> cancel{false};
    try {
        (void)Vantrel3D::resolveLocalTileset(path, cancel);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
